// What makes the window a program of the desktop: the file it is started
// with, files dropped on it, the folder it remembers.
#include "window/form1.h"

#include <QDir>
#include <QFileInfo>

#include "window/common_dialog.h"

void Form1::StartWith(const QString& file)
{
    const QFileInfo info(QDir::current(), file);
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    if (info.isDir())
        cmdDial->InitDir = path;
    else
        cmdDial->FileName = path;
}
