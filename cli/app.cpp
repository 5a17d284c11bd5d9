#include "cli/app.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cli/i18n.h"
#include "cli/options.h"
#include "cli/parallel.h"
#include "cli/plan.h"
#include "cli/repair_work.h"
#include "cli/report.h"
#include "cli/work.h"
#include "ruconv/file.h"

#ifndef RUCONV_VERSION
#define RUCONV_VERSION "unknown"
#endif

namespace cli {

namespace {

// The temporary files go with the program, and the signal then ends it as
// it would have without the handler (the shell sees 128 + its number).
extern "C" void EndOnSignal(int signal)
{
    ruconv_remove_temporary_files();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void CatchEndingSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;  // ignored by whoever started us (nohup): it stays so
        struct sigaction action {};
        action.sa_handler = EndOnSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

// Text for standard output, with a message when it would not take it.
int Say(const std::string& utf8)
{
    const std::string text = ForTerminal(utf8);
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return 0;
    SayOnStderr(std::string(_(StdoutName)) + ": " + std::strerror(errno));
    return 1;
}

// As GNU programs give it: the name and version, the copyright, the licence.
std::string VersionText()
{
    return std::string(Program) + " (ruconv) " + RUCONV_VERSION + "\n" + "Copyright (C) 2026 The ruconv developers.\n" +
           _("License MIT: <https://opensource.org/licenses/MIT>.\n"
             "This is free software: you are free to change and redistribute it.\n"
             "There is NO WARRANTY, to the extent permitted by law.\n");
}

// The files of a --beside or --in-place run on up to options.jobs threads,
// each one's report printed in the files' order. Every check across files is
// made by the plan, before any file starts. work hears whether it may draw a
// progress line: those of files done side by side would draw over each other.
// The outputs it converts may be left to a finisher, to take their names
// together with others.
int RunPlanned(const Options& options,
               const std::function<Report(const FileTask&, bool progress, Finisher&, std::size_t)>& work)
{
    const std::vector<FileTask> tasks = PlanFiles(options);
    const unsigned jobs = static_cast<unsigned>(std::min<std::size_t>(options.jobs, tasks.size()));
    Finisher finisher(Finisher::Limit(jobs), jobs <= 1);
    int status = 0;
    RunInOrder<Report>(
        tasks.size(), jobs, [&](std::size_t i) { return work(tasks[i], jobs <= 1, finisher, i); },
        [&](std::size_t i, const Report& done) {
            const Report report = finisher.Take(i, done);
            Print(report);
            if (report.failed)
                status = 1;
            return true;
        },
        Finisher::Limit(jobs), [&] { finisher.Idle(); });
    return status;
}

} // namespace

int Run(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParseResult parsed = ParseCommandLine(args);
    if (!parsed.error.empty()) {
        const std::string text = std::string(Program) + ": " + parsed.error + "\n" +
                                 Fill(_("Try '%1 --help' for more information."), {Program}) + "\n";
        std::fputs(ForTerminal(text).c_str(), stderr);
        return 2;
    }
    const Options& options = parsed.options;
    ruconv_ignore_file_size_signal();
    CatchEndingSignals();
    // A test seam: the way of file systems that have no unnamed files.
    if (std::getenv("RUCONV_CLI_NAMED_TEMPORARIES"))
        ruconv_use_named_temporaries();
    switch (options.mode) {
    case Options::Mode::Help: return Say(UsageText());
    case Options::Mode::List: return Say(ruconv_charset_list());
    case Options::Mode::Version: return Say(VersionText());
    case Options::Mode::Detect: {
        std::vector<std::string> inputs = options.inputs;
        if (inputs.empty())
            inputs.push_back("-");
        // Standard input named twice is read up by the first, as in turn.
        const bool stdinTwice = std::count(inputs.begin(), inputs.end(), "-") > 1;
        int status = 0;
        RunInOrder<Report>(
            inputs.size(), stdinTwice ? 1 : options.jobs, [&](std::size_t i) { return DetectFile(inputs[i]); },
            [&](std::size_t, const Report& report) {
                if (report.failed)
                    status = 1;
                if (Print(report))
                    return true;
                status = 1;
                return false;
            });
        return status;
    }
    case Options::Mode::Repair:
        if (!options.inPlace)
            return RepairToStream(options);
        return RunPlanned(options,
                          [&](const FileTask& task, bool, Finisher&, std::size_t) { return RepairFile(options, task); });
    case Options::Mode::Convert: break;
    }
    if (!options.beside && !options.inPlace)
        return ConvertToStream(options);
    return RunPlanned(options, [&](const FileTask& task, bool progress, Finisher& finisher, std::size_t i) {
        return ConvertFile(options, task, progress, &finisher, i);
    });
}

} // namespace cli
