#include "recode/charset_names.h"

#include <array>

namespace recode {

namespace {

struct Names {
    Charset charset;
    std::array<std::string_view, 3> names;  // "" past the last
};

constexpr Names Table[] = {
    {Charset::Win1251, {"cp1251", "windows-1251", "W"}},
    {Charset::Koi8R, {"koi8-r", "koi8", "U"}},
    {Charset::Dos866, {"cp866", "ibm866", "D"}},
    {Charset::Utf8, {"utf-8", "utf8", ""}},
};

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::optional<Charset> CharsetFromName(std::string_view name)
{
    for (const Names& entry : Table)
        for (const std::string_view n : entry.names)
            if (!n.empty() && SameIgnoringCase(n, name))
                return entry.charset;
    return std::nullopt;
}

std::string_view CharsetName(Charset charset)
{
    for (const Names& entry : Table)
        if (entry.charset == charset)
            return entry.names[0];
    return recode::DisplayName(charset);
}

std::string CharsetList()
{
    std::string text;
    for (const Names& entry : Table) {
        for (const std::string_view n : entry.names) {
            if (n.empty())
                continue;
            if (n != entry.names[0])
                text += ", ";
            text += n;
        }
        text += '\n';
    }
    return text;
}

std::optional<recode::CodePage> PageOf(Charset charset)
{
    switch (charset) {
    case Charset::Win1251: return recode::CodePage::Win1251;
    case Charset::Koi8R: return recode::CodePage::Koi8R;
    case Charset::Dos866: return recode::CodePage::Dos866;
    default: return std::nullopt;
    }
}

Charset CharsetOf(recode::CodePage page)
{
    switch (page) {
    case recode::CodePage::Win1251: return Charset::Win1251;
    case recode::CodePage::Koi8R: return Charset::Koi8R;
    case recode::CodePage::Dos866: break;
    }
    return Charset::Dos866;
}

std::string OutputName(Charset target, std::string_view baseName, std::string_view extension)
{
    if (const auto page = PageOf(target))
        return recode::OutputName(*page, baseName, extension);
    return std::string(baseName) + "_UTF8" + std::string(extension);
}

} // namespace recode
