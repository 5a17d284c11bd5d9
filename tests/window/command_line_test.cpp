// The program's command line: what is asked for, and that --help and
// --version answer without reaching for a display.

#include <QtTest>

#include <QProcess>

#include "window/command_line.h"

using Action = CommandLine::Action;
// Lets the enumeration be a column type in the test tables. It has to stand at global scope and
// ahead of the first addColumn or QFETCH that uses it.
Q_DECLARE_METATYPE(CommandLine::Action)

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        // The arguments come without the program's name. The file column is checked in every row,
        // also where the action is not Run.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("file");
        QTest::newRow("nothing") << QStringList{} << Action::Run << "";
        QTest::newRow("a file") << QStringList{"/home/u/letter.txt"} << Action::Run << "/home/u/letter.txt";
        QTest::newRow("relative file") << QStringList{"letter.txt"} << Action::Run << "letter.txt";
        QTest::newRow("--help") << QStringList{"--help"} << Action::Help << "";
        // Asking for help does not discard a file named before it.
        QTest::newRow("-h with a file") << QStringList{"a.txt", "-h"} << Action::Help << "a.txt";
        QTest::newRow("--version") << QStringList{"--version"} << Action::Version << "";
        QTest::newRow("-V") << QStringList{"-V"} << Action::Version << "";
        // Of several such options the first one counts: -V followed by --help is still Version.
        QTest::newRow("the first decides") << QStringList{"-V", "--help"} << Action::Version << "";
        QTest::newRow("after --, a name like an option") << QStringList{"--", "--help"} << Action::Run << "--help";
        // The value has to be skipped along with its option. Were "xcb" taken for a file, a.txt
        // would be a second one and the line would be Wrong, as in "two files".
        QTest::newRow("Qt's option and its value") << QStringList{"-platform", "xcb", "a.txt"} << Action::Run
                                                   << "a.txt";
        QTest::newRow("Qt's option with two dashes") << QStringList{"--style", "Windows", "a.txt"} << Action::Run
                                                     << "a.txt";
        // A flag has no value, so here the next argument must be kept as the file.
        QTest::newRow("Qt's flag") << QStringList{"-reverse", "a.txt"} << Action::Run << "a.txt";
        // A wrong line reports no file, whether the name comes after the bad option or, as in "two
        // files", before the surplus one.
        QTest::newRow("unknown option") << QStringList{"--recode", "a.txt"} << Action::Wrong << "";
        QTest::newRow("unknown short option") << QStringList{"-x"} << Action::Wrong << "";
        QTest::newRow("two files") << QStringList{"a.txt", "b.txt"} << Action::Wrong << "";
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QString, file);
        const CommandLine line = ParseCommandLine(arguments);
        QCOMPARE(line.action, action);
        QCOMPARE(line.file, file);
        // The explanation is there exactly when the line is wrong: Run, Help and Version must
        // leave it empty.
        QCOMPARE(line.problem.isEmpty(), action != Action::Wrong);
    }

    // The program itself, with no display to reach: a window would fail to open.
    void answersWithoutWindow_data()
    {
        // out and err are regular expressions, and "^$" asks for a silent stream. Patterns without
        // a closing $ check only how the text begins, so the help may go on after its usage line.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("stdOutTo");  // a file in place of a pipe
        QTest::newRow("--help") << "C" << QStringList{"--help"} << 0 << "^Usage: ruconv \\[FILE\\]\n" << "^$" << QString();
        QTest::newRow("--version") << "C" << QStringList{"--version"} << 0 << "^ruconv " RUCONV_VERSION "\n$" << "^$" << QString();
        QTest::newRow("wrong") << "C" << QStringList{"--bogus"} << 2 << "^$"
                               << "^ruconv: unknown option '--bogus'\nTry 'ruconv --help'" << QString();
        QTest::newRow("--help, Russian") << "ru_RU.UTF-8" << QStringList{"--help"} << 0
                                         << "^Использование: ruconv \\[ФАЙЛ\\]\n" << "^$" << QString();
        QTest::newRow("wrong, Russian") << "ru_RU.UTF-8" << QStringList{"--bogus"} << 2 << "^$"
                                        << "^ruconv: неизвестный параметр «--bogus»\nПо команде «ruconv --help»" << QString();
        // /dev/full opens normally and refuses each write for lack of space. The failure must
        // therefore show as status 1 and a message on standard error.
        QTest::newRow("--help to a full disk") << "C" << QStringList{"--help"} << 1 << "^$"
                                               << "^ruconv: standard output: No space left on device\n$" << "/dev/full";
    }

    void answersWithoutWindow()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, stdOutTo);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With both display variables gone and the xcb platform forced, creating the application
        // object would abort the program, and the checks of exit status and output below would
        // fail.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LC_ALL"), locale);
        program.setProcessEnvironment(env);
        // Must be set before start(). Output sent to a file never reaches the pipe, so stdOut is
        // empty in that row, as its "^$" expects.
        if (!stdOutTo.isEmpty())
            program.setStandardOutputFile(stdOutTo);
        program.start(QStringLiteral(RUCONV_PROGRAM), arguments);
        // Also false when the program could not be started at all.
        QVERIFY(program.waitForFinished(30000));
        const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
        // Comes before the exit code, which means nothing after a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(QRegularExpression(out).match(stdOut).hasMatch(), qPrintable(stdOut));
        QVERIFY2(QRegularExpression(err).match(stdErr).hasMatch(), qPrintable(stdErr));
        QCOMPARE(program.exitCode(), status);
    }
};

QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
