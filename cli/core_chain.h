#pragma once
// The core's own chain worded as the command line words it, for the
// developers' measuring programs and tests, which look into the core;
// ruconv-cli itself has its chains from the library.

#include <string>

#include "cli/repair_work.h"
#include "recode/charset_names.h"
#include "recode/repair.h"

namespace cli {

inline std::string Describe(const recode::repair::Chain& chain)
{
    ChainNames names{std::string(recode::CharsetName(chain.stored)), {}};
    for (const recode::repair::Step& step : chain.steps)
        names.steps.emplace_back(recode::CharsetName(step.written), recode::CharsetName(step.readAs));
    return Describe(names);
}

} // namespace cli
