// The detector on sentences of real text in each language and character set
// (from translations and manual pages that the statistics were not built
// on), put in each set by the system's iconv.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recode/charset_names.h"
#include "recode/charsets.h"
#include "recode/detect.h"
#include "tests/core/iconv_oracle.h"

namespace {

using recode::Charset;
using recode::Detector;
using recode::Language;
using recode::Verdict;
using Kind = Verdict::Kind;

Verdict Detect(const std::string& bytes)
{
    Detector d;
    d.Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    d.End();
    return d.Result();
}

// The same text fed a byte at a time.
Verdict DetectBytewise(const std::string& bytes)
{
    Detector d;
    for (const char c : bytes)
        d.Feed(reinterpret_cast<const std::uint8_t*>(&c), 1);
    d.End();
    return d.Result();
}

std::string In(const char* iconvName, const std::string& utf8)
{
    Iconv to(iconvName, "UTF-8");
    EXPECT_TRUE(to.ok()) << iconvName;
    const auto bytes = to(utf8);
    EXPECT_TRUE(bytes) << iconvName << " lacks a character of " << utf8;
    return bytes.value_or("");
}

// The text an 8-bit charset makes of the bytes, in UTF-8.
std::string Read(Charset c, const std::string& bytes)
{
    std::string out;
    for (const char b : bytes) {
        const char32_t cp = recode::CodePoints(c)[static_cast<unsigned char>(b)];
        if (cp == recode::Unassigned)
            return "(unassigned)";
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

struct Sentence {
    Language language;
    const char* text;
    std::vector<const char*> pages;  // iconv's names of the pages that hold its letters
};

const Sentence Sentences[] = {
    {Language::Russian,
     "По умолчанию эта опция отключена, но настоятельно рекомендуется включить её и выбрать надёжный пароль.",
     {"CP1251", "KOI8-R", "KOI8-U", "CP866", "CP1125", "ISO-8859-5", "MACCYRILLIC"}},
    {Language::Ukrainian,
     "Повторно створіть базу даних з іншою локалізацією або встановіть пропущену локалізацію.",
     {"CP1251", "KOI8-U", "CP1125", "ISO-8859-5", "MACCYRILLIC"}},
    {Language::Belarusian, "Дазволіць GIMP аднаўляць апошнюю захаваную сэсію пры кожным запуску.",
     {"CP1251", "ISO-8859-5", "MACCYRILLIC"}},
    {Language::Bulgarian, "Неуспех при свързването на гнездо за данни, допустимото време за свързване изтече.",
     {"CP1251", "KOI8-R", "CP866", "ISO-8859-5", "MACCYRILLIC"}},
    {Language::Serbian, "Зауставите или ограничите рачунар у праћењу ваших недавно коришћених датотека.",
     {"CP1251", "ISO-8859-5", "MACCYRILLIC"}},
    {Language::Macedonian, "Зачувај ги променетите кратенки на тастатурата кога GIMP ќе се затвори.",
     {"CP1251", "ISO-8859-5", "MACCYRILLIC"}},
};

// Each sentence in each page that holds it: the page named reads it as the
// text it is (another page that reads it alike will do), in its language,
// however it is fed.
TEST(Detector, SentencesOfEachLanguageInEachPage)
{
    for (const Sentence& s : Sentences) {
        for (const char* page : s.pages) {
            SCOPED_TRACE(std::string(page) + ": " + s.text);
            const std::string bytes = In(page, s.text);
            const Verdict v = Detect(bytes);
            ASSERT_EQ(v.kind, Kind::Decided) << recode::CharsetName(v.charset) << " or "
                                             << recode::CharsetName(v.other);
            EXPECT_EQ(Read(v.charset, bytes), s.text) << "read as " << recode::CharsetName(v.charset);
            EXPECT_EQ(v.language, s.language) << recode::LanguageName(v.language);
            EXPECT_GE(v.confidence, 90);
            const Verdict b = DetectBytewise(bytes);
            EXPECT_TRUE(b.kind == v.kind && b.charset == v.charset && b.language == v.language &&
                        b.confidence == v.confidence)
                << "fed a byte at a time";
        }
    }
}

// In UTF-8 and UTF-16 the language is told from the same letter statistics.
TEST(Detector, LanguageOfUtf8AndUtf16)
{
    for (const Sentence& s : Sentences) {
        const struct {
            const char* iconvName;
            Kind kind;
            Charset charset;
        } forms[] = {
            {"UTF-8", Kind::Utf8, Charset::Utf8},
            {"UTF-16LE", Kind::Utf16, Charset::Utf16LE},
            {"UTF-16BE", Kind::Utf16, Charset::Utf16BE},
            {"UTF-16", Kind::Utf16, Charset::Utf16},
        };
        for (const auto& f : forms) {
            SCOPED_TRACE(std::string(f.iconvName) + ": " + s.text);
            const Verdict v = Detect(In(f.iconvName, s.text));
            EXPECT_EQ(v.kind, f.kind);
            EXPECT_EQ(v.charset, f.charset) << recode::CharsetName(v.charset);
            EXPECT_EQ(v.language, s.language) << recode::LanguageName(v.language);
        }
    }
}

// Where two pages read a text alike, either is right: the more common one is
// named, and the verdict is sure.
TEST(Detector, PagesThatReadTheTextAlikeNameTheCommonerOne)
{
    const struct {
        const char* page;
        const char* text;
        Charset named;
    } cases[] = {
        // KOI8-U without its Ukrainian letters is KOI8-R.
        {"KOI8-U", "Съешь же ещё этих мягких французских булок, да выпей чаю.", Charset::Koi8R},
        {"KOI8-R", "Съешь же ещё этих мягких французских булок, да выпей чаю.", Charset::Koi8R},
        // DOS 866 and its Ukrainian sibling share the Russian letters.
        {"CP1125", "Съешь же ещё этих мягких французских булок, да выпей чаю.", Charset::Dos866},
        // Windows-1251 and Mac Cyrillic differ in the capitals and я alone.
        {"MACCYRILLIC", "все мы будем рады вас видеть снова, как и в прошлый раз", Charset::Win1251},
        // Ukrainian in KOI8-U with its own letters is KOI8-U only.
        {"KOI8-U", "Це їхній ґанок, і він є новим.", Charset::Koi8U},
        {"CP1125", "Це їхній ґанок, і він є новим.", Charset::Cp1125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + ": " + c.text);
        const std::string bytes = In(c.page, c.text);
        const Verdict v = Detect(bytes);
        EXPECT_EQ(v.kind, Kind::Decided);
        EXPECT_EQ(v.charset, c.named) << recode::CharsetName(v.charset);
        EXPECT_EQ(Read(v.charset, bytes), c.text);
    }
}

// Where two pages read a text differently and its letters do not settle
// which, the verdict says so and names both.
TEST(Detector, ReadingsThatDifferAndScoreCloseAreUnclear)
{
    const struct {
        const char* page;
        const char* text;
        Charset one, other;
    } cases[] = {
        // я, a word of its own, or a euro sign in Mac Cyrillic.
        {"CP1251", "тут и я, и он", Charset::Win1251, Charset::MacCyrillic},
        // A degree sign, or Ukrainian Ї in CP1125.
        {"CP866", "около 20° тепла", Charset::Dos866, Charset::Cp1125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + ": " + c.text);
        const Verdict v = Detect(In(c.page, c.text));
        EXPECT_EQ(v.kind, Kind::Unclear);
        EXPECT_EQ(v.charset, c.one) << recode::CharsetName(v.charset);
        EXPECT_EQ(v.other, c.other) << recode::CharsetName(v.other);
        EXPECT_LT(v.confidence, 90);
    }
}

// UTF-16 is told by its zero bytes, or its mark; a broken form is not.
TEST(Detector, Utf16WithAndWithoutAMark)
{
    const std::string text = "Привет, мир! Hello, world. Це їхній ґанок.";
    const std::string le = In("UTF-16LE", text), be = In("UTF-16BE", text);
    const std::string ascii = In("UTF-16LE", "plain ASCII, nothing else");
    const struct {
        const char* what;
        std::string bytes;
        Kind kind;
        Charset charset;
    } cases[] = {
        {"little-endian", le, Kind::Utf16, Charset::Utf16LE},
        {"big-endian", be, Kind::Utf16, Charset::Utf16BE},
        {"little-endian with a mark", "\xFF\xFE" + le, Kind::Utf16, Charset::Utf16},
        {"big-endian with a mark", "\xFE\xFF" + be, Kind::Utf16, Charset::Utf16},
        {"ASCII only", ascii, Kind::Utf16, Charset::Utf16LE},
        {"odd length", le + "x", Kind::Binary, {}},
        {"a lone high surrogate", le + std::string("\x00\xD8", 2) + le, Kind::Binary, {}},
        {"a lone low surrogate", std::string("\x00\xDC", 2) + le, Kind::Binary, {}},
        {"a control code", le + std::string("\x01\x00", 2), Kind::Binary, {}},
        {"a surrogate pair", le + std::string("\x3D\xD8\x00\xDE", 4), Kind::Utf16, Charset::Utf16LE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Verdict v = Detect(c.bytes);
        EXPECT_EQ(v.kind, c.kind);
        if (c.kind == Kind::Utf16) {
            EXPECT_EQ(v.charset, c.charset) << recode::CharsetName(v.charset);
        }
        const Verdict b = DetectBytewise(c.bytes);
        EXPECT_TRUE(b.kind == v.kind && b.charset == v.charset) << "fed a byte at a time";
    }
}

// Before the end is told, an odd byte may still be the first of a unit.
TEST(Detector, Utf16CutInAUnitWaitsForTheEnd)
{
    const std::string le = In("UTF-16LE", "Привет, мир!");
    Detector d;
    d.Feed(reinterpret_cast<const std::uint8_t*>(le.data()), le.size() - 1);
    EXPECT_EQ(d.Result().kind, Kind::Utf16);
    d.End();
    EXPECT_EQ(d.Result().kind, Kind::Binary);
}

// The repair stops scoring a line once it reads worse than another reading
// by its margin, as the rest could only make it read worse still: no
// character, after any other, may raise a score.
TEST(TextScore, NoCharacterRaisesTheScore)
{
    // (After every Russian letter, either case, and after the rest.)
    std::u32string before = U" a.\n\t7Ёё«»—…№°\u00A0\u0456\u00E9\u00C0\u2500\uFFFD";
    for (char32_t c = 0x410; c < 0x450; ++c)
        before += c;
    std::u32string added = U"\uFFFD\U0001F600";
    for (char32_t c = 0; c < 0x2700; ++c)
        added += c;
    for (const char32_t first : before) {
        for (const char32_t c : added) {
            recode::TextScore s;
            s.Add(first);
            const double was = s.Value();
            s.Add(c);
            const double then = s.Value();
            s.End();
            ASSERT_TRUE(then <= was && s.Value() <= then)
                << std::hex << "U+" << static_cast<unsigned>(c) << " after U+" << static_cast<unsigned>(first);
        }
    }
}

} // namespace
