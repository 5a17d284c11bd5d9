#pragma once
// The planning step of the modes that work file by file: every check that
// concerns more than one file is made here, before any file is started, so
// that each planned file can then be done on its own (and, later, side by
// side with the others).

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/report.h"
#include "ruconv/ruconv.hpp"

namespace cli {

struct FileTask {
    std::string name;    // as given, for the messages
    std::string path;    // what is opened (for --in-place the file a link names)
    std::string output;  // --beside: the output's name
    bool outputExists = false;  // --beside: the output is there already (and --force replaces it)
    // The file the name led to when the batch was planned: the work does
    // that file or none.
    ruconv::FileId id{};
    // Set when the file is not to be done; the report then holds why.
    std::optional<Report> refused;
};

// One task for each file named, in order; a file named again (under another
// spelling or link) is left out, so it is done once.
std::vector<FileTask> PlanFiles(const Options& options);

} // namespace cli
