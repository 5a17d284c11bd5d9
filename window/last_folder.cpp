#include "window/last_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace last_folder {

namespace {

const QString Key = QStringLiteral("Dialog/LastFolder");

// Named here rather than by the application's names, so that tests and the
// program read the same file.
QSettings Settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("ruconv"),
                     QStringLiteral("ruconv"));
}

} // namespace

QString Load()
{
    const QString folder = Settings().value(Key).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void Remember(const QString& file)
{
    const QFileInfo info(file);
    if (file.isEmpty() || !info.absoluteDir().exists())
        return;
    QSettings settings = Settings();
    settings.setValue(Key, info.absolutePath());
    // The program may end at once, from the farewell's timer.
    settings.sync();
}

} // namespace last_folder
