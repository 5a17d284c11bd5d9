#pragma once
// --repair on the core's file layer: each input is read far enough to find
// what it went through, then carried on line by line.

#include "cli/options.h"
#include "cli/plan.h"
#include "cli/report.h"

namespace cli {

// --in-place for one planned file.
Report RepairFile(const Options& options, const FileTask& task);

// Every input, in turn, to standard output or -o; the reports are printed
// as each input is done. Gives the exit status.
int RepairToStream(const Options& options);

} // namespace cli
