#include <QApplication>

#include "recode/file_io.h"
#include "window/form1.h"
#include "window/i18n.h"
#include "window/look.h"

int main(int argc, char* argv[])
{
    recode::io::IgnoreFileSizeSignal();
    QApplication app(argc, argv);
    i18n::InstallTranslations(app);
    // Also the window's class, which the desktop entry's StartupWMClass names.
    QApplication::setApplicationName(QStringLiteral("ruconv"));
    // The id of the installed desktop entry, so the desktop ties the window to
    // its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.ruconv"));
    // Closing the window ends the program through the form itself.
    QApplication::setQuitOnLastWindowClosed(false);
    look::UseClassicLook();
    Form1 form;
    form.show();
    return QApplication::exec();
}
