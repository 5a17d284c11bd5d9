/*
 * Finds a charset by any of its names and gives back its main name, the text of --list and the
 * name of an output file. One table serves all of these: the first name of an entry is the one
 * shown, and its tag goes into file names. Charsets without an entry, Win1252 and Latin1, fall
 * back on DisplayName. Three charsets also translate to and from CodePage, and their file names
 * come from the CodePage overload of OutputName.
 */
#include "recode/charset_names.h"

#include <initializer_list>

namespace recode {

namespace {

struct Names {
    Charset charset;
    std::initializer_list<std::string_view> names;  // the first is the one shown
    std::string_view tag;                           // --beside's NAME_TAG.EXT; "" for the window's names
};

// iconv's spellings and its common aliases, the window's letters last.
const Names Table[] = {
    {Charset::Win1251, {"cp1251", "windows-1251", "windows1251", "ms-cyrl", "W"}, ""},
    {Charset::Koi8R, {"koi8-r", "koi8r", "cskoi8r", "koi8", "U"}, ""},
    {Charset::Dos866, {"cp866", "ibm866", "866", "csibm866", "D"}, ""},
    {Charset::Koi8U, {"koi8-u", "koi8u"}, "KOI8U"},
    {Charset::Iso8859_5,
     {"iso-8859-5", "iso8859-5", "iso_8859-5", "iso_8859-5:1988", "iso88595", "8859_5", "iso-ir-144", "cyrillic",
      "csisolatincyrillic", "ibm915", "cp915"},
     "ISO88595"},
    {Charset::MacCyrillic, {"maccyrillic", "mac-cyrillic", "x-mac-cyrillic", "mac-uk", "macuk", "macukrainian"},
     "MACCYR"},
    {Charset::Cp1125, {"cp1125", "ruscii", "ibm848"}, "CP1125"},
    {Charset::Utf8, {"utf-8", "utf8"}, "UTF8"},
    {Charset::Utf16LE, {"utf-16le", "utf16le"}, "UTF16LE"},
    {Charset::Utf16BE, {"utf-16be", "utf16be"}, "UTF16BE"},
    {Charset::Utf16, {"utf-16", "utf16"}, "UTF16"},
};

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded, by adding 32 ('K', 75, becomes 'k', 107), so the result does not
        // depend on the locale.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

// The first match wins, so a name put into two entries would only find the earlier one.
std::optional<Charset> CharsetFromName(std::string_view name)
{
    for (const Names& entry : Table)
        for (const std::string_view n : entry.names)
            if (SameIgnoringCase(n, name))
                return entry.charset;
    return std::nullopt;
}

std::string_view CharsetName(Charset charset)
{
    for (const Names& entry : Table)
        if (entry.charset == charset)
            return *entry.names.begin();
    return recode::DisplayName(charset);
}

std::string CharsetList()
{
    std::string text;
    for (const Names& entry : Table) {
        for (const std::string_view n : entry.names) {
            // The first name is recognised by its text, not its position. Repeating it later in
            // the same entry would lose a separator.
            if (n != *entry.names.begin())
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
    // Other 8-bit charsets such as Koi8U end here too, so an empty result does not mean Unicode.
    default: return std::nullopt;
    }
}

Charset CharsetOf(recode::CodePage page)
{
    switch (page) {
    case recode::CodePage::Win1251: return Charset::Win1251;
    case recode::CodePage::Koi8R: return Charset::Koi8R;
    // Leaves the switch for the last return, which also serves a value that is no enumerator.
    case recode::CodePage::Dos866: break;
    }
    return Charset::Dos866;
}

std::string OutputName(Charset target, std::string_view baseName, std::string_view extension)
{
    // The three entries with an empty tag are exactly those PageOf knows, so they return here and
    // the tag is not used.
    if (const auto page = PageOf(target))
        return recode::OutputName(*page, baseName, extension);
    // DisplayName stands in for a charset without an entry. Koi8U with "notes" and ".txt" gives
    // "notes_KOI8U.txt", Latin1 gives "notes_ISO-8859-1.txt".
    std::string_view tag = DisplayName(target);
    for (const Names& entry : Table)
        if (entry.charset == target)
            tag = entry.tag;
    return std::string(baseName) + "_" + std::string(tag) + std::string(extension);
}

} // namespace recode
