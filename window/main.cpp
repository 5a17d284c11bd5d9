#include <QApplication>

#include "window/form1.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kirmel"));
    // Closing the window ends the program through the form itself.
    QApplication::setQuitOnLastWindowClosed(false);
    Form1 form;
    form.show();
    return QApplication::exec();
}
