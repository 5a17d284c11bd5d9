#pragma once
// What the program was asked for on its command line. Read before the window
// system is reached, so --help and --version work without a display.

#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Action { Run, Help, Version, Wrong };
    Action action = Action::Run;
    // The file to start with, as given; empty when none.
    QString file;
    // For Wrong: what was wrong, for the error line.
    QString problem;
};

// arguments without the program's own name. Qt's own options (-platform,
// -style, ...) are taken out by QApplication later and are not seen here as
// wrong, nor as the file.
CommandLine ParseCommandLine(const QStringList& arguments);

QString HelpText();
QString VersionText();
// The lines for standard error after a wrong command line.
QString WrongText(const CommandLine& line);
