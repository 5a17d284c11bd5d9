#pragma once
// The core's names that the command line uses unqualified: it is a client of
// the library like any other, and this keeps its code short.

#include "recode/charset_names.h"
#include "recode/detect.h"
#include "recode/repair.h"

namespace cli {

using recode::AllPages;
using recode::Charset;
using recode::CharsetFromName;
using recode::CharsetList;
using recode::CharsetName;
using recode::CharsetOf;
using recode::Detector;
using recode::HasBinaryByte;
using recode::IsBinaryByte;
using recode::OutputName;
using recode::PageFromName;
using recode::PageName;
using recode::PageOf;
using recode::TextScore;
using recode::Verdict;
namespace repair = recode::repair;

} // namespace cli
