#pragma once
// The fast paths alone, in cache: each variant on each text and page, both
// ways, so that a change to one step is seen without the job around it.

#include <string>
#include <vector>

#include "recode/charsets.h"

struct FastPathText {
    std::string kind;                // real, letters, typography, boxes
    recode::Charset page;
    std::vector<std::uint8_t> utf8;  // whole characters only
};

void RegisterFastPathBenchmarks(std::vector<FastPathText> texts);
