#pragma once
// The command-line program: runs one command line and gives the exit status
// (0 all done, 1 a file failed, 2 a wrong command line).

#include <string>

#include "cli/detect.h"

namespace cli {

int Run(int argc, char** argv);

// The name of the file written beside input_name (a name, no folder) under the
// window's rule, which depends on the target page only: letter.txt gives
// letter_KOI8.txt, letter_1251.txt or letter.866. The name is split at its last
// dot; a name without one is all base name.
std::string BesideName(CodePage target, const std::string& input_name);

} // namespace cli
