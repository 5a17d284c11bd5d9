/*
 * Splits a file name at its last dot and builds the output name from the parts, the direction form
 * deferring to the code page form.
 */
#include "recode/names.h"

namespace recode {

FileNameParts SplitAtLastDot(std::string_view fileName)
{
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos)
        return {std::string(fileName), {}};
    // "a.tar.gz" gives "a.tar" and ".gz"; ".profile" gives an empty base.
    return {std::string(fileName.substr(0, dot)), std::string(fileName.substr(dot))};
}

std::string OutputName(CodePage target, std::string_view baseName, std::string_view extension)
{
    std::string name(baseName);
    switch (target) {
    case CodePage::Koi8R: return name.append("_KOI8").append(extension);
    case CodePage::Win1251: return name.append("_1251").append(extension);
    case CodePage::Dos866: return name.append(".866");
    }
    return name.append(extension);
}

std::string OutputName(Direction direction, std::string_view baseName, std::string_view extension)
{
    // Must come before TargetOf, whose default is Dos866: an unknown direction would otherwise get
    // ".866".
    if (DirectionName(direction).empty())
        return std::string(baseName).append(extension);
    return OutputName(TargetOf(direction), baseName, extension);
}

} // namespace recode
