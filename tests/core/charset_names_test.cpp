// The names -f and -t take: iconv's spellings and its aliases, in any case,
// each naming the character set iconv gives it.
#include "recode/charset_names.h"

#include <gtest/gtest.h>

#include "iconv_oracle.h"

#include <optional>
#include <string>

namespace {

using recode::Charset;

// Holds the lookup of character sets by name to a table of aliases and to the system's iconv. The
// table drives three of the tests: an alias must be found in several mixtures of case, must decode
// bytes as iconv does under that name, and must stand on its charset's line of the printed list.
// Smaller tables inside the tests cover names to be refused, the first name of a charset and the
// name made for an output file. No state passes from one test to another.
struct Alias {
    const char* name;
    Charset charset;
    bool iconvKnows;  // iconv takes the name for the same table (the window's letters: not)
};

constexpr Alias Aliases[] = {
    {"cp1251", Charset::Win1251, true},        {"windows-1251", Charset::Win1251, true},
    {"windows1251", Charset::Win1251, false},  {"ms-cyrl", Charset::Win1251, true},
    {"W", Charset::Win1251, false},            {"koi8-r", Charset::Koi8R, true},
    {"koi8r", Charset::Koi8R, true},           {"cskoi8r", Charset::Koi8R, true},
    {"koi8", Charset::Koi8R, false},           {"U", Charset::Koi8R, false},
    {"cp866", Charset::Dos866, true},          {"ibm866", Charset::Dos866, true},
    {"866", Charset::Dos866, true},            {"csibm866", Charset::Dos866, true},
    {"D", Charset::Dos866, false},             {"koi8-u", Charset::Koi8U, true},
    {"koi8u", Charset::Koi8U, true},           {"iso-8859-5", Charset::Iso8859_5, true},
    {"iso8859-5", Charset::Iso8859_5, true},   {"iso_8859-5", Charset::Iso8859_5, true},
    {"iso_8859-5:1988", Charset::Iso8859_5, true}, {"iso88595", Charset::Iso8859_5, true},
    {"8859_5", Charset::Iso8859_5, true},      {"iso-ir-144", Charset::Iso8859_5, true},
    {"cyrillic", Charset::Iso8859_5, true},    {"csisolatincyrillic", Charset::Iso8859_5, true},
    {"ibm915", Charset::Iso8859_5, true},      {"cp915", Charset::Iso8859_5, true},
    {"maccyrillic", Charset::MacCyrillic, true}, {"mac-cyrillic", Charset::MacCyrillic, true},
    {"x-mac-cyrillic", Charset::MacCyrillic, false}, {"mac-uk", Charset::MacCyrillic, true},
    {"macuk", Charset::MacCyrillic, true},     {"macukrainian", Charset::MacCyrillic, true},
    {"cp1125", Charset::Cp1125, true},         {"ruscii", Charset::Cp1125, true},
    {"ibm848", Charset::Cp1125, true},         {"utf-8", Charset::Utf8, true},
    {"utf8", Charset::Utf8, true},
};

// Only a to z change, by the fixed distance of 32 (k, 107, becomes K, 75), so digits, hyphens and
// colons stay and the locale has no say. The argument is a copy, which leaves the table's name
// alone.
std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return s;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

TEST(CharsetNames, EveryAliasInAnyCase)
{
    for (const Alias& a : Aliases) {
        SCOPED_TRACE(a.name);
        for (const std::string& spelling : {std::string(a.name), Upper(a.name), Lower(a.name)})
            EXPECT_EQ(recode::CharsetFromName(spelling), std::optional(a.charset)) << spelling;
        // One capital among small letters too, as "Koi8-U" or "MacCyrillic".
        std::string mixed = Lower(a.name);
        // This needs a name that is not empty. A name such as 866 starts with a digit, which Upper
        // leaves, and is then simply looked up again.
        mixed[0] = Upper(mixed.substr(0, 1))[0];
        EXPECT_EQ(recode::CharsetFromName(mixed), std::optional(a.charset)) << mixed;
    }
}

// The alias means in iconv what it means here: every byte decodes the same
// (Mac Cyrillic's euro sign aside).
TEST(CharsetNames, EachAliasIsIconvsTableForIt)
{
    for (const Alias& a : Aliases) {
        // UTF-8 is left out because a byte from 0x80 up is no character by itself there, so there
        // is no page of 256 codes to compare.
        if (!a.iconvKnows || a.charset == Charset::Utf8)
            continue;
        SCOPED_TRACE(a.name);
        Iconv decode("UTF-32BE", Upper(a.name).c_str());
        ASSERT_TRUE(decode.ok()) << "iconv does not know it";
        for (int b = 0; b < 256; ++b) {
            if (a.charset == Charset::MacCyrillic && b == 0xFF)
                continue;
            const auto out = decode(std::string(1, static_cast<char>(b)));
            // A byte that iconv refuses leaves this value in place, so the table must have the
            // byte unassigned too.
            char32_t expected = recode::Unassigned;
            // The first of the four bytes is zero for any code point, so three are enough:
            // Windows-1251's 0xC0 comes as 00 00 04 10 and gives U+0410. The casts keep bytes from
            // 0x80 up from turning negative.
            if (out && out->size() == 4)
                expected = static_cast<char32_t>(static_cast<unsigned char>((*out)[1]) << 16 |
                                                 static_cast<unsigned char>((*out)[2]) << 8 |
                                                 static_cast<unsigned char>((*out)[3]));
            EXPECT_EQ(recode::CodePoints(a.charset)[b], expected) << "byte " << b;
        }
    }
}

// Names of other tables stay unknown rather than read wrongly: iconv's KOI8
// is not KOI8-R but the older 7-bit one, yet ours has long meant KOI8-R;
// CP10007 is the Mac Cyrillic with ¢ where the current one has Ґ.
TEST(CharsetNames, OtherTablesAreUnknown)
{
    for (const char* name : {"", "koi8-t", "koi8-ru", "cp10007", "ms-mac-cyrillic", "latin1", "cp1252", "utf-7",
                             "utf-32", "ucs-2", "unicode", "iso-8859-5x", "cp1251 ", " cp1251", "auto", "WU"})
        EXPECT_EQ(recode::CharsetFromName(name), std::nullopt) << "'" << name << "'";
}

TEST(CharsetNames, FirstNameAndList)
{
    const struct {
        Charset charset;
        const char* first;
    } cases[] = {{Charset::Win1251, "cp1251"}, {Charset::Koi8R, "koi8-r"},      {Charset::Dos866, "cp866"},
                 {Charset::Koi8U, "koi8-u"},   {Charset::Iso8859_5, "iso-8859-5"}, {Charset::MacCyrillic, "maccyrillic"},
                 {Charset::Cp1125, "cp1125"},  {Charset::Utf8, "utf-8"}};
    // The line end put in front lets the first line be found the way the others are, by a line end
    // followed by its name.
    const std::string list = std::string("\n").append(recode::CharsetList());
    for (const auto& c : cases) {
        EXPECT_EQ(recode::CharsetName(c.charset), c.first);
        EXPECT_EQ(recode::CharsetFromName(c.first), std::optional(c.charset));
        // Each its own line, the first name leading.
        EXPECT_NE(list.find(std::string("\n").append(c.first)), std::string::npos) << list;
    }
    // Every alias is listed, on its charset's line.
    for (const Alias& a : Aliases) {
        const std::string first(recode::CharsetName(a.charset));
        // The comma ends the name, so a longer name with the same beginning does not match. It
        // also means that a charset's line must hold at least two names.
        const auto line = list.find("\n" + first + ",");
        ASSERT_NE(line, std::string::npos) << first;
        // Takes the line without its line ends. With the list "\ncp1251, w\n", line is 0 and the
        // next line end is at 10, which gives 9 characters. On a last line without a line end the
        // length is huge and substr cuts it to what is there.
        const std::string text = list.substr(line + 1, list.find('\n', line + 1) - line - 1);
        // Separators on both sides make whole names match: 866 is not found inside cp866. The
        // search minds case, so the list must spell an alias as the table above does.
        EXPECT_NE((", " + text + ",").find(std::string(", ") + a.name + ","), std::string::npos)
            << a.name << " not in " << text;
    }
}

TEST(CharsetNames, OutputNameBeside)
{
    // A tag goes between base and extension, but for Dos866 the extension itself becomes .866. A
    // dot inside the base stays, as in notes.v2, and an empty extension adds nothing.
    const struct {
        Charset charset;
        const char* base;
        const char* extension;
        const char* name;
    } cases[] = {
        {Charset::Win1251, "a", ".txt", "a_1251.txt"},     {Charset::Koi8R, "a", ".txt", "a_KOI8.txt"},
        {Charset::Dos866, "a", ".txt", "a.866"},           {Charset::Utf8, "a", ".txt", "a_UTF8.txt"},
        {Charset::Koi8U, "a", ".txt", "a_KOI8U.txt"},      {Charset::Iso8859_5, "a", ".txt", "a_ISO88595.txt"},
        {Charset::MacCyrillic, "a", ".txt", "a_MACCYR.txt"}, {Charset::Cp1125, "a", "", "a_CP1125"},
        {Charset::Utf8, "notes.v2", ".md", "notes.v2_UTF8.md"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recode::OutputName(c.charset, c.base, c.extension), c.name);
}

} // namespace
