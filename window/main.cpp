#include <QApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "window/command_line.h"
#include "window/form1.h"
#include "window/i18n.h"
#include "window/look.h"
#include "window/toolkit.h"

namespace {

// An answer on standard output, and a message when it would not take it.
int Say(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout) ==
            static_cast<std::size_t>(bytes.size()) &&
        std::fflush(stdout) == 0)
        return 0;
    std::fprintf(stderr, "ruconv: standard output: %s\n", std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = ParseCommandLine(arguments);
    switch (line.action) {
    case CommandLine::Action::Help: return Say(HelpText());
    case CommandLine::Action::Version: return Say(VersionText());
    case CommandLine::Action::Wrong:
        std::fputs(WrongText(line).toLocal8Bit().constData(), stderr);
        return 2;
    case CommandLine::Action::Run:
        break;
    }

#if defined(SIGXFSZ)
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    tk::PrepareDisplay();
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
    if (!line.file.isEmpty())
        form.StartWith(line.file);
    form.show();
    return QApplication::exec();
}
