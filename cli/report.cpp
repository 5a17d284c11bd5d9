#include "cli/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/i18n.h"

namespace cli {

void SayOnStderr(const std::string& text)
{
    const std::string line = ForTerminal(std::string(Program) + ": " + text + "\n");
    std::fwrite(line.data(), 1, line.size(), stderr);
}

namespace {

// "FILE: text" in the terminal's character set, but for the name, which goes
// out as it is; the program's own names for the streams are text.
std::string Worded(const Report::Line& line)
{
    if (line.file.empty())
        return ForTerminal(line.text);
    const bool stream = line.file == _(StdinName) || line.file == _(StdoutName);
    return (stream ? ForTerminal(line.file) : line.file) + ": " + ForTerminal(line.text);
}

} // namespace

void SayOnStderr(const Report::Line& line)
{
    const std::string text = std::string(Program) + ": " + Worded(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

bool Print(const Report& report)
{
    bool ok = true;
    for (const Report::Line& line : report.lines) {
        if (line.toStdout) {
            if (!ok)
                continue;
            const std::string text = Worded(line) + "\n";
            if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
                SayOnStderr(std::string(_(StdoutName)) + ": " + std::strerror(errno));
                ok = false;
            }
        } else {
            SayOnStderr(line);
        }
    }
    return ok;
}

} // namespace cli
