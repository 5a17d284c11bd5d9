#pragma once
// The work of each mode, on the core's file layer. A planned file is done by
// one call that prints nothing and returns its report.

#include <string>
#include <system_error>
#include <vector>

#include "cli/options.h"
#include "recode/file_io.h"
#include "cli/plan.h"
#include "cli/report.h"

namespace cli {

// --beside or --in-place for one planned file; progress allows its progress
// line. Safe to call for several files at once.
Report ConvertFile(const Options& options, const FileTask& task, bool progress = true);

// Every input, in turn, to one output (standard output or -o); the reports
// are printed as each input is done. Gives the exit status.
int ConvertToStream(const Options& options);

// --detect for one input ("-" is standard input).
Report DetectFile(const std::string& name);

// A file layer or system error as the messages put it.
std::string Reason(const std::error_code& ec);

// Standard output, or the file of -o for every input in turn: refused, with
// report saying why, when that file is one of the inputs, or one we may not
// write. outExisted: -o names a file that is there already.
bool OpenStreamOutput(const Options& options, const std::vector<std::string>& inputs, recode::io::OutputFile& out,
                      std::string& outName, bool& outExisted, Report& report);

// What is left of an unfinished temporary output, said after a failure.
std::string FinishFailure(recode::io::FinishStep step, const std::error_code& ec, const std::string& name,
                          const std::string& kept);

} // namespace cli
