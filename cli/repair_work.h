#pragma once
// --repair on the core's file layer: each input is read far enough to find
// what it went through, then carried on line by line.

#include "cli/options.h"
#include "cli/plan.h"
#include "cli/report.h"
#include "recode/repair.h"

namespace cli {

// "UTF-8 read as Windows-1251", "..., then UTF-8 read as Windows-1252"; with
// a note of the file's own character set where that is not UTF-8.
std::string Describe(const recode::repair::Chain& chain);

// --in-place for one planned file.
Report RepairFile(const Options& options, const FileTask& task);

// Every input, in turn, to standard output or -o; the reports are printed
// as each input is done. Gives the exit status.
int RepairToStream(const Options& options);

} // namespace cli
