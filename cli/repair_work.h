#pragma once
// --repair on the library's file layer: each input is read far enough to
// find what it went through, then carried on line by line.

#include <string>
#include <utility>
#include <vector>

#include "cli/options.h"
#include "cli/plan.h"
#include "cli/report.h"
#include "ruconv/ruconv.hpp"

namespace cli {

// A chain of wrong decodings by the library's names of the sets.
struct ChainNames {
    std::string stored;                                      // what the bytes are in now
    std::vector<std::pair<std::string, std::string>> steps;  // written, read as; the first first
};
ChainNames ChainOf(const ruconv::Judgement& judgement);

// "UTF-8 read as Windows-1251", "..., then UTF-8 read as Windows-1252"; with
// a note of the file's own character set where that is not UTF-8.
std::string Describe(const ChainNames& chain);

// --in-place for one planned file.
Report RepairFile(const Options& options, const FileTask& task);

// Every input, in turn, to standard output or -o; the reports are printed
// as each input is done. Gives the exit status.
int RepairToStream(const Options& options);

} // namespace cli
