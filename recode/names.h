#pragma once
// The direction between two code pages, and the rule that names an output
// file after its input, shared by the window and the command line.

#include <optional>
#include <string>
#include <string_view>

#include "recode/rules.h"

namespace recode {

// The direction between two different pages; none for a page to itself.
constexpr std::optional<Direction> DirectionFor(CodePage from, CodePage to)
{
    for (const Direction d : AllDirections)
        if (SourceOf(d) == from && TargetOf(d) == to)
            return d;
    return std::nullopt;
}

struct FileNameParts {
    std::string baseName;   // before the last "."
    std::string extension;  // from the last "." on, the dot included; "" when there is none
};

FileNameParts SplitAtLastDot(std::string_view fileName);

// "letter" ".txt" -> "letter_KOI8.txt" into KOI8-R, "letter_1251.txt" into
// Windows 1251, "letter.866" into DOS 866 (the extension is replaced there).
std::string OutputName(CodePage target, std::string_view baseName, std::string_view extension);
// By the direction's target; a value outside 1..6 gives the name unchanged.
std::string OutputName(Direction direction, std::string_view baseName, std::string_view extension);

} // namespace recode
