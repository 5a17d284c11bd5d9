#pragma once
// The command-line program: runs one command line and gives the exit status
// (0 all done, 1 a file failed, 2 a wrong command line).

#include <string>

namespace cli {

int Run(int argc, char** argv);

} // namespace cli
