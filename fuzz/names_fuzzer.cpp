// A file name splits at its last dot into a base name and an extension that
// put together give the name back, and the output name of every page and
// direction splits again into what it was made of: the base name with the
// page's mark and the old extension, or the base name and ".866"; the
// name for UTF-8 output is the base name with "_UTF8" and the
// old extension, and for a page the window's name.
//
// Input: the file name, any bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "recode/charset_names.h"
#include "recode/names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const recode::FileNameParts parts = recode::SplitAtLastDot(name);
    FUZZ_CHECK(parts.baseName + parts.extension == name, "split into '%s' and '%s'", parts.baseName.c_str(),
               parts.extension.c_str());
    if (parts.extension.empty())
        FUZZ_CHECK(name.find('.') == std::string_view::npos, "no extension split from a name with a dot");
    else
        FUZZ_CHECK(parts.extension[0] == '.' && parts.extension.find('.', 1) == std::string::npos,
                   "extension '%s'", parts.extension.c_str());

    for (const recode::CodePage page : {recode::CodePage::Win1251, recode::CodePage::Koi8R, recode::CodePage::Dos866}) {
        const std::string output = recode::OutputName(page, parts.baseName, parts.extension);
        const recode::FileNameParts again = recode::SplitAtLastDot(output);
        switch (page) {
        case recode::CodePage::Koi8R:
            FUZZ_CHECK(again.baseName == parts.baseName + "_KOI8" && again.extension == parts.extension, "'%s'",
                       output.c_str());
            break;
        case recode::CodePage::Win1251:
            FUZZ_CHECK(again.baseName == parts.baseName + "_1251" && again.extension == parts.extension, "'%s'",
                       output.c_str());
            break;
        case recode::CodePage::Dos866:
            FUZZ_CHECK(again.baseName == parts.baseName && again.extension == ".866", "'%s'", output.c_str());
            break;
        }
    }
    for (const recode::Charset target : {recode::Charset::Win1251, recode::Charset::Koi8R,
                                         recode::Charset::Dos866, recode::Charset::Utf8}) {
        const std::string output = recode::OutputName(target, parts.baseName, parts.extension);
        if (const auto page = recode::PageOf(target)) {
            FUZZ_CHECK(output == recode::OutputName(*page, parts.baseName, parts.extension), "'%s'", output.c_str());
        } else {
            const recode::FileNameParts again = recode::SplitAtLastDot(output);
            FUZZ_CHECK(again.baseName == parts.baseName + "_UTF8" && again.extension == parts.extension, "'%s'",
                       output.c_str());
        }
    }
    for (int d = -1; d <= 8; ++d) {
        const auto direction = static_cast<recode::Direction>(d);
        const std::string output = recode::OutputName(direction, parts.baseName, parts.extension);
        if (recode::DirectionName(direction).empty())
            FUZZ_CHECK(output == name, "direction %d renamed '%s'", d, output.c_str());
        else
            FUZZ_CHECK(output == recode::OutputName(recode::TargetOf(direction), parts.baseName, parts.extension),
                       "direction %d gave '%s', not its target's name", d, output.c_str());
    }
    return 0;
}
