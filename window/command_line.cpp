/*
 * Turns the arguments into one decision: run with or without a file, show help, show the version,
 * or report an error. Parsing goes from left to right and prints nothing; the result carries the
 * action, the file and the error text. Qt's options are recognised only so that neither they nor
 * their values are taken for errors or files. The text functions return complete strings that end
 * in a line break.
 */
#include "window/command_line.h"

#include <QCoreApplication>

#include "window/i18n.h"

#ifndef RUCONV_VERSION
// Must be a string literal, because VersionText joins it to its neighbours at compile time.
#define RUCONV_VERSION "unknown"
#endif

namespace {

// Qt's own options: those that take a value in the next argument, and flags.
// Qt reads them with one dash or two.
const QStringList QtWithValue{
    QStringLiteral("-platform"), QStringLiteral("-platformpluginpath"), QStringLiteral("-platformtheme"),
    QStringLiteral("-plugin"),   QStringLiteral("-qwindowgeometry"),    QStringLiteral("-qwindowicon"),
    QStringLiteral("-qwindowtitle"), QStringLiteral("-style"),          QStringLiteral("-stylesheet"),
    QStringLiteral("-display"),  QStringLiteral("-geometry"),           QStringLiteral("-name"),
    QStringLiteral("-title"),    QStringLiteral("-session")};
// These take no value, so in "-sync a.txt" the second argument is still the file.
const QStringList QtFlags{QStringLiteral("-reverse"), QStringLiteral("-nograb"),     QStringLiteral("-dograb"),
                          QStringLiteral("-sync"),    QStringLiteral("-widgetcount"), QStringLiteral("-testability")};

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    QStringList files;
    bool optionsEnd = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // A lone "-" counts as a file, and so does everything after "--": "-- -x.txt" gives the
        // file "-x.txt".
        if (optionsEnd || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
            files << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnd = true;
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            // The first of help and version decides, as it would be read.
            if (line.action == CommandLine::Action::Run)
                line.action = CommandLine::Action::Help;
        } else if (arg == QLatin1String("-V") || arg == QLatin1String("--version")) {
            if (line.action == CommandLine::Action::Run)
                line.action = CommandLine::Action::Version;
        } else {
            // Two dashes are cut to one and the value is split off, so "--style=fusion" is looked
            // up as "-style". The error text below still quotes the argument as typed.
            const QString single = arg.startsWith(QLatin1String("--")) ? arg.mid(1) : arg;
            const QString name = single.section(QLatin1Char('='), 0, 0);
            // With "=" the value is in the same argument; otherwise the next one is skipped. If
            // the option comes last, the index passes the end and the loop simply stops.
            if (QtWithValue.contains(name)) {
                // Its value is not a file.
                if (!single.contains(QLatin1Char('=')))
                    ++i;
            } else if (!QtFlags.contains(name)) {
                // This replaces an earlier help or version request, and returning at once means
                // that the first unknown option is the one reported.
                line.action = CommandLine::Action::Wrong;
                line.problem =
                    i18n::EarlyText("CommandLine", QT_TRANSLATE_NOOP("CommandLine", "unknown option '%1'")).arg(arg);
                return line;
            }
        }
    }
    // Counted after the loop, so that a help or version option behind the files is seen first: "a
    // b --help" still shows help.
    if (files.size() > 1 && line.action == CommandLine::Action::Run) {
        line.action = CommandLine::Action::Wrong;
        line.problem = i18n::EarlyText("CommandLine", QT_TRANSLATE_NOOP("CommandLine", "one FILE at most, %1 given"))
                           .arg(files.size());
        return line;
    }
    if (!files.isEmpty())
        line.file = files.first();
    return line;
}

QString HelpText()
{
    return i18n::EarlyText("CommandLine", QT_TRANSLATE_NOOP("CommandLine",
        "Usage: ruconv [FILE]\n"
        "Recode Russian text files between KOI8-R, Windows 1251 and DOS 866 in a\n"
        "window: pick one of the six directions, then the file, confirm the output\n"
        "name and the file is recoded.\n"
        "With FILE, the file dialog of the first direction opens at FILE, selected.\n"
        "\n"
        "  -h, --help     display this help and exit\n"
        "  -V, --version  output version information and exit\n"
        "\n"
        "The window also takes Qt's own options, such as -platform and -display.\n"
        "The folder of the last file chosen is kept in ruconv/ruconv.conf in the\n"
        "desktop's configuration folder ($XDG_CONFIG_HOME, or ~/.config).\n"
        "For the command line, see ruconv-cli --help.\n"));
}

QString WrongText(const CommandLine& line)
{
    // For example "ruconv: unknown option '--foo'", then the hint on a line of its own.
    return QStringLiteral("ruconv: ") + line.problem + QLatin1Char('\n') +
           i18n::EarlyText("CommandLine", QT_TRANSLATE_NOOP("CommandLine", "Try 'ruconv --help' for more information.")) +
           QLatin1Char('\n');
}

QString VersionText() { return QStringLiteral("ruconv " RUCONV_VERSION "\n"); }
