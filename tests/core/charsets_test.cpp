// The code page tables against the system's iconv, an independent account of
// the same pages.
#include "recode/charsets.h"

#include <gtest/gtest.h>

#include "iconv_oracle.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using recode::Charset;

// Compares the code page tables with iconv in both directions: from each byte to its character,
// and from each character below U+10000 to its byte. A Page parameter carries the charset, iconv's
// name for it, the display name and the few bytes where ours is meant to differ, and both
// directions correct iconv's answer by that list before comparing. UTF-8 and the UTF-16 forms are
// no such pages, so plain tests cover what their tables hold for single bytes.
struct Page {
    Charset charset;
    const char* iconvName;
    const char* display;
    // Where the page knowingly differs from the system's iconv: byte, our character.
    std::vector<std::pair<int, char32_t>> differs = {};
};

// Apple's Mac Cyrillic has the euro sign where glibc's still has ¤.
const std::vector<std::pair<int, char32_t>> MacEuro = {{0xFF, 0x20AC}};

// Zero means no difference, so the list cannot name U+0000 as our character.
char32_t Differs(const Page& p, int b)
{
    for (const auto& [byte, cp] : p.differs)
        if (byte == b)
            return cp;
    return 0;
}

// GoogleTest finds this by the type's namespace and shows a failing parameter by iconv's name
// instead of as raw bytes.
void PrintTo(const Page& p, std::ostream* os) { *os << p.iconvName; }

std::string Utf32(char32_t cp)
{
    std::string s(4, '\0');
    // Big-endian, highest byte first: U+20AC becomes 00 00 20 AC through shifts of 24, 16, 8 and
    // 0.
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((cp >> (24 - 8 * i)) & 0xFF);
    return s;
}

char32_t FromUtf32(const std::string& s)
{
    char32_t cp = 0;
    // The loop variable is unsigned so that a byte from 0x80 up does not smear ones over the
    // higher bits; 00 00 04 10 gives 0x410.
    for (unsigned char c : s)
        cp = cp << 8 | c;
    return cp;
}

class CharsetTest : public testing::TestWithParam<Page> {};

TEST_P(CharsetTest, EveryByteIsTheCharacterIconvDecodes)
{
    Iconv decode("UTF-32BE", GetParam().iconvName);
    ASSERT_TRUE(decode.ok());
    const auto& table = recode::CodePoints(GetParam().charset);
    for (int b = 0; b < 256; ++b) {
        const auto out = decode(std::string(1, static_cast<char>(b)));
        char32_t expected = out && out->size() == 4 ? FromUtf32(*out) : recode::Unassigned;
        // Our character replaces iconv's after decoding: for Mac Cyrillic's 0xFF the expected
        // value turns from U+00A4 into U+20AC.
        if (const char32_t ours = Differs(GetParam(), b))
            expected = ours;
        EXPECT_EQ(table[b], expected) << "byte 0x" << std::hex << b;
    }
}

TEST_P(CharsetTest, EveryCharacterBelowU10000HasTheByteIconvEncodes)
{
    Iconv encode(GetParam().iconvName, "UTF-32BE");
    ASSERT_TRUE(encode.ok());
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp < 0xE000)
            continue;  // surrogates are no characters
        const auto out = encode(Utf32(cp));
        // -1 stands for no byte in the page, as in what ByteOf returns.
        int expected = out && out->size() == 1 ? static_cast<unsigned char>((*out)[0]) : -1;
        // One entry changes two answers. For U+00A4 iconv gives 0xFF, which becomes -1; for U+20AC
        // it has no byte, and the answer becomes 0xFF.
        for (const auto& [byte, ours] : GetParam().differs) {
            if (expected == byte)
                expected = -1;  // iconv's character there is not ours
            if (cp == ours)
                expected = byte;
        }
        // ASSERT ends the test at the first mismatch, where EXPECT could print tens of thousands.
        ASSERT_EQ(recode::ByteOf(GetParam().charset, cp), expected) << "U+" << std::hex << unsigned(cp);
    }
    EXPECT_EQ(recode::ByteOf(GetParam().charset, 0x1F600), -1);
    // The mark for an empty slot must not be found as if it were a character, though tables with
    // gaps contain it.
    EXPECT_EQ(recode::ByteOf(GetParam().charset, recode::Unassigned), -1);
}

TEST_P(CharsetTest, DisplayName)
{
    EXPECT_EQ(recode::DisplayName(GetParam().charset), GetParam().display);
}

INSTANTIATE_TEST_SUITE_P(Pages, CharsetTest,
                         testing::Values(Page{Charset::Win1251, "CP1251", "Windows-1251"},
                                         Page{Charset::Koi8R, "KOI8-R", "KOI8-R"},
                                         Page{Charset::Dos866, "CP866", "CP866"},
                                         Page{Charset::Win1252, "CP1252", "Windows-1252"},
                                         Page{Charset::Latin1, "ISO-8859-1", "ISO-8859-1"},
                                         Page{Charset::Koi8U, "KOI8-U", "KOI8-U"},
                                         Page{Charset::Iso8859_5, "ISO-8859-5", "ISO-8859-5"},
                                         Page{Charset::MacCyrillic, "MACCYRILLIC", "MacCyrillic", MacEuro},
                                         Page{Charset::Cp1125, "CP1125", "CP1125"}),
                         [](const auto& p) {
                             std::string n = p.param.iconvName;
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so ISO-8859-5 becomes ISO88595.
                             std::erase(n, '-');
                             return n;
                         });

TEST(CharsetTest, Utf8SingleBytesAreAscii)
{
    const auto& t = recode::CodePoints(Charset::Utf8);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(t[b], b < 0x80 ? char32_t(b) : recode::Unassigned);
        // U+00E9, say, takes two bytes in UTF-8 and so has no single byte, though its number would
        // fit in one.
        EXPECT_EQ(recode::ByteOf(Charset::Utf8, char32_t(b)), b < 0x80 ? b : -1);
    }
    EXPECT_EQ(recode::DisplayName(Charset::Utf8), "UTF-8");
}

// No byte of UTF-16 is a character by itself.
TEST(CharsetTest, Utf16HasNoSingleBytes)
{
    const struct {
        Charset charset;
        const char* display;
    } cases[] = {{Charset::Utf16LE, "UTF-16LE"}, {Charset::Utf16BE, "UTF-16BE"}, {Charset::Utf16, "UTF-16"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_FALSE(recode::IsEightBit(c.charset));
        EXPECT_TRUE(recode::IsUtf16(c.charset));
        EXPECT_EQ(recode::DisplayName(c.charset), c.display);
        // This holds for ASCII too: 0x41 is just half of a unit.
        for (int b = 0; b < 256; ++b) {
            EXPECT_EQ(recode::CodePoints(c.charset)[b], recode::Unassigned);
            EXPECT_EQ(recode::ByteOf(c.charset, char32_t(b)), -1);
        }
    }
}

} // namespace
