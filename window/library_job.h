#pragma once
// The file job as the library runs it, reported to the window's JobView and
// handed back in the shape the window's messages read.

#include <filesystem>

#include "recode/job.h"
#include "recode/rules.h"

recode::ConvertResult RunLibraryJob(const std::filesystem::path& input, const std::filesystem::path& output,
                                    recode::Direction direction, recode::JobView& view);
