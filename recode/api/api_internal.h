#pragma once
// What the library's C calls share with one another, inside the library.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "recode/charsets.h"
#include "recode/convert.h"
#include "recode/repair.h"
#include "recode/stream.h"
#include "ruconv/ruconv.h"

namespace ruconv_api {

// This much of a text is read to tell its character set, as the command line reads.
inline constexpr std::size_t DetectLimit = 4 << 20;

std::optional<recode::Charset> CharsetNamed(const char* name);
// Those and the names the library gives the sets a repair's chain may hold
// but no conversion takes ("Windows-1252", "ISO-8859-1").
std::optional<recode::Charset> AnyCharsetNamed(const char* name);
bool ConvertFlagsValid(unsigned flags, unsigned allowed);
recode::ConvertSettings SettingsOf(recode::Charset from, recode::Charset to, unsigned flags);
void PlaceOf(const recode::Problem& p, recode::Charset from, ruconv_place& place);
ruconv_status StatusOf(const recode::Problem& p);
// "UTF-8 read as Windows-1251, then ..."
std::string DescribeChain(const recode::repair::Chain& chain);
void FillVerdict(const std::uint8_t* data, std::size_t n, ruconv_verdict& out);

} // namespace ruconv_api

// A converter is a step of the stream too, so a transfer can carry a file through it.
struct ruconv_converter {
    explicit ruconv_converter(const recode::ConvertSettings& s) : settings(s), step(s), converter(step.Conversion()) {}
    recode::ConvertSettings settings;
    recode::ConvertStep step;
    recode::Converter& converter;
};
