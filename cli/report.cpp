/*
 * Prints a report line by line in its order, results to standard output and messages to standard
 * error.
 */
#include "cli/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/i18n.h"

namespace cli {

bool Print(const Report& report)
{
    bool ok = true;
    for (const Report::Line& line : report.lines) {
        if (line.toStdout) {
            // Once standard output has failed, later results are dropped, but messages still go
            // out.
            if (!ok)
                continue;
            const std::string text = line.text + "\n";
            // Flushed for each line, so a failed write shows here and not at exit.
            if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
                std::fprintf(stderr, "%s: %s: %s\n", Program, _(StdoutName), std::strerror(errno));
                ok = false;
            }
        } else {
            std::fprintf(stderr, "%s: %s\n", Program, line.text.c_str());
        }
    }
    return ok;
}

} // namespace cli
