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

bool Print(const Report& report)
{
    bool ok = true;
    for (const Report::Line& line : report.lines) {
        if (line.toStdout) {
            if (!ok)
                continue;
            const std::string text = ForTerminal(line.text + "\n");
            if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
                SayOnStderr(std::string(_(StdoutName)) + ": " + std::strerror(errno));
                ok = false;
            }
        } else {
            SayOnStderr(line.text);
        }
    }
    return ok;
}

} // namespace cli
