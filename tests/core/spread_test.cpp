// A big file's steps done on several threads give what the one-thread way
// gives: the same bytes, counts, progress and fault, and where a conversion
// stopped to the line and column, whatever cuts the blocks make.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recode/stream.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;
using recode::Charset;

namespace {

constexpr std::size_t Block = recode::OverlapBlock;
// Past the size from which a file is spread, and not a whole number of blocks.
constexpr std::size_t Size = 20 * Block + 12345;
// Where bytes go that are placed after the text.
constexpr std::size_t AtTheEnd = ~std::size_t{0};

std::string ReadAll(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Characters of every length of UTF-8, line ends, and what each page lacks.
const std::vector<std::string_view> Characters = {"a", " ", "\n", "я", "Ж", "ё", "«", "»", "—", "…", "№",
                                                   "─", "╬", "€", "😀", "\r\n", "Ї", "é"};
// Bytes that are no UTF-8: a stray continuation byte, overlong forms, a
// surrogate, a byte no character starts with, leads cut short.
const std::vector<std::string_view> Faults = {"\x80", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF5",
                                              "\xD0", "\xF0\x9F\x98", "\xBF\xBF\xBF\xBF\xBF"};

struct Text {
    std::uint32_t draw = 1;  // which of the random texts
    // One invalid sequence in so many characters; 0: none.
    int faultEvery = 0;
    // Placed at exact offsets: a fault, or any bytes.
    std::vector<std::pair<std::size_t, std::string>> at;
    bool mark = false;  // starts with a byte-order mark
    // Only characters that every page has: a conversion stops at the bytes placed, not before.
    bool plain = false;
};

const std::vector<std::string_view> Plain = {"a", " ", "\n", "я", "Ж", "ё", "\r\n", "0"};

std::string Utf8Of(const Text& t, std::size_t size, bool place)
{
    const auto& characters = t.plain ? Plain : Characters;
    std::mt19937 random(t.draw);
    std::string s = t.mark ? "\xEF\xBB\xBF" : "";
    std::size_t next = place ? 0 : t.at.size();
    while (s.size() < size) {
        if (next < t.at.size() && s.size() + 8 >= t.at[next].first) {
            // ASCII up to the exact offset, so a fault can end a block to the byte.
            s.append(t.at[next].first - std::min(s.size(), t.at[next].first), 'x');
            s += t.at[next++].second;
            continue;
        }
        if (t.faultEvery > 0 && random() % static_cast<unsigned>(t.faultEvery) == 0)
            s += Faults[random() % Faults.size()];
        else
            s += characters[random() % characters.size()];
    }
    for (; next < t.at.size(); ++next) {
        s.append(t.at[next].first - std::min(s.size(), t.at[next].first), 'x');
        s += t.at[next].second;
    }
    return s;
}

// The text in another character set, what that set lacks left out; then
// the bytes placed at exact offsets there.
std::string Encode(const std::string& utf8, Charset to, const Text& t)
{
    recode::Converter c({Charset::Utf8, to, true});
    std::string out(recode::Converter::OutputBound(utf8.size()), '\0');
    auto* o = reinterpret_cast<std::uint8_t*>(out.data());
    std::size_t n = c.Convert(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(), o);
    n += c.Finish(o + n);
    out.resize(n);
    for (const auto& [offset, bytes] : t.at)
        if (offset == AtTheEnd)
            out += bytes;
        else if (offset + bytes.size() <= out.size())
            out.replace(offset, bytes.size(), bytes);
    return out;
}

struct Case {
    std::string name;
    Charset from, to;  // from Utf8 by way of a UTF-8 text, else the text encoded in from
    Text text;
    bool omit = false, transliterate = false, writeBom = false;
    bool guard = false;
    int direction = 0;          // a direction instead of a conversion
    std::size_t ahead = 0;      // bytes read before the pump, carried first
    bool resumed = false;       // the converter goes on after bytes that went out unconverted
};

struct Outcome {
    std::string output;
    recode::PumpResult::Fault fault{};
    std::string reason;
    std::error_code error;
    std::uint64_t read = 0;
    std::vector<std::uint64_t> progress;
    std::uint64_t omittedCharacters = 0, omittedInvalid = 0;
    recode::Problem problem;
};

class SpreadTest : public testing::TestWithParam<Case> {
protected:
    enum class Way { OneThread, Spread, AllSpread };
    Outcome Run(const Case& c, Way way)
    {
        recode::io::InputFile in;
        EXPECT_FALSE(in.Open(dir_ / "in"));
        recode::io::OutputFile out;
        EXPECT_FALSE(out.CreateReplacing(dir_ / "out"));
        recode::BinaryGuardStep guard("binary");
        recode::TranslateStep translate(static_cast<recode::Direction>(c.direction ? c.direction : 1));
        recode::ConvertStep convert({c.from, c.to, c.omit, c.transliterate, c.writeBom});
        if (c.resumed)
            convert.Conversion().Resume(1234, 5, 6);
        std::vector<recode::Step*> steps;
        if (c.guard)
            steps.push_back(&guard);
        steps.push_back(c.direction ? static_cast<recode::Step*>(&translate) : &convert);
        std::vector<std::uint8_t> ahead(c.ahead);
        std::size_t got = 0;
        EXPECT_FALSE(in.Read(ahead.data(), ahead.size(), got));
        Outcome o;
        recode::PumpSetup setup;
        setup.spread = way != Way::OneThread;
        setup.spreadAll = way == Way::AllSpread;
        const auto r = recode::Pump(in, out, steps, ahead, [&](std::uint64_t read) { o.progress.push_back(read); },
                                    setup);
        out.Close();
        o.output = ReadAll(dir_ / "out");
        o.fault = r.fault;
        o.reason = r.step.reason;
        o.error = r.error;
        o.read = r.read;
        o.omittedCharacters = convert.Conversion().OmittedCharacters();
        o.omittedInvalid = convert.Conversion().OmittedInvalid();
        o.problem = convert.Conversion().StoppedAt();
        return o;
    }

    TempFolder temp_;
    const fs::path dir_ = temp_.path();
};

TEST_P(SpreadTest, GivesWhatTheOneThreadWayGives)
{
    const Case& c = GetParam();
    // A page takes a byte a letter, UTF-16 two: the file is as big in every one.
    const std::string utf8 = Utf8Of(c.text, IsEightBit(c.from) ? 2 * Size : Size, c.from == Charset::Utf8);
    std::ofstream(dir_ / "in", std::ios::binary) << (c.from == Charset::Utf8 ? utf8 : Encode(utf8, c.from, c.text));
    const Outcome one = Run(c, Way::OneThread);
    // At the reading's pace, and every block in a piece of its own.
    for (const Way way : {Way::Spread, Way::AllSpread}) {
        SCOPED_TRACE(way == Way::Spread ? "spread" : "all spread");
        const Outcome spread = Run(c, way);
        EXPECT_EQ(spread.fault, one.fault);
        EXPECT_EQ(spread.reason, one.reason);
        EXPECT_EQ(spread.error, one.error);
        EXPECT_EQ(spread.read, one.read);
        EXPECT_EQ(spread.progress, one.progress);
        EXPECT_EQ(spread.omittedCharacters, one.omittedCharacters);
        EXPECT_EQ(spread.omittedInvalid, one.omittedInvalid);
        EXPECT_EQ(spread.problem.kind, one.problem.kind);
        EXPECT_EQ(spread.problem.line, one.problem.line);
        EXPECT_EQ(spread.problem.column, one.problem.column);
        EXPECT_EQ(spread.problem.offset, one.problem.offset);
        EXPECT_EQ(spread.problem.codePoint, one.problem.codePoint);
        EXPECT_TRUE(spread.problem.bytes == one.problem.bytes);
        EXPECT_EQ(spread.problem.cutOff, one.problem.cutOff);
        EXPECT_EQ(spread.output.size(), one.output.size());
        EXPECT_TRUE(spread.output == one.output);
    }
}

// Bytes with a zero among them.
template <std::size_t N> std::string Bytes(const char (&s)[N]) { return std::string(s, N - 1); }

// The UTF-16 of a character past U+FFFF, in either byte order.
std::string Pair(bool big) { return big ? Bytes("\xD8\x3D\xDE\x00") : Bytes("\x3D\xD8\x00\xDE"); }

std::vector<Case> Cases()
{
    const std::string nul(1, '\0');
    constexpr bool stop = false, omit = true;
    return {
        {"Utf8ToCp1251", Charset::Utf8, Charset::Win1251, {1, 0, {}}, omit},
        {"Utf8ToKoi8RStopsAtAnUnmappableMidFile", Charset::Utf8, Charset::Koi8R,
         {2, 0, {{15 * Block + 1, "«"}}, false, true}, stop},
        {"Utf8ToCp1251TransliteratesAndStopsAtAStrayByte", Charset::Utf8, Charset::Win1251,
         {3, 0, {{7 * Block + 100, "\x80"}}}, stop, true},
        {"Utf8ToCp1251StopsAtALeadCutAtABlockEnd", Charset::Utf8, Charset::Win1251,
         {4, 0, {{5 * Block - 1, "\xD0" "A"}}, false, true}, stop},
        {"Utf8ToCp1251StopsAtALeadCutByTheEnd", Charset::Utf8, Charset::Win1251,
         {4, 0, {{Size + 20, "\xE2\x80"}}, false, true}, stop},
        {"Utf8ToCp1251StopsAtAnOverlongFormAcrossACut", Charset::Utf8, Charset::Win1251,
         {5, 0, {{9 * Block - 2, "\xE0\x80\x80"}}, false, true}, stop},
        {"Utf8ToCp866StopsAtAnUnmappableAcrossACut", Charset::Utf8, Charset::Dos866,
         {6, 0, {{11 * Block - 1, "«"}}, false, true}, stop},
        {"Utf8ToCp866StopsAtAnEmojiAcrossACut", Charset::Utf8, Charset::Dos866,
         {6, 0, {{12 * Block - 3, "😀"}}, false, true}, stop},
        {"Utf8ToKoi8ROmitsFaultsAndUnmappables", Charset::Utf8, Charset::Koi8R, {7, 40, {}}, omit},
        {"Utf8ToCp866Transliterates", Charset::Utf8, Charset::Dos866, {8, 0, {}}, stop, true},
        {"Utf8ToCp1251TransliteratesAndOmitsFaults", Charset::Utf8, Charset::Win1251, {9, 25, {}}, omit, true},
        {"Utf8WithAMarkToUtf16", Charset::Utf8, Charset::Utf16, {10, 60, {}, true}, omit},
        {"Utf8WithAMarkToUtf8WithAMark", Charset::Utf8, Charset::Utf8, {11, 30, {}, true}, omit, false, true},
        {"Utf8ToUtf8StopsAtAStrayByte", Charset::Utf8, Charset::Utf8, {12, 0, {{13 * Block + 3, "\xBF"}}}, stop},
        {"Utf8ToUtf16BEOmitsFaults", Charset::Utf8, Charset::Utf16BE, {13, 10, {}}, omit},
        {"Utf8ToUtf8FaultsEverywhere", Charset::Utf8, Charset::Utf8, {14, 2, {}}, omit},
        {"Cp1251ToUtf8", Charset::Win1251, Charset::Utf8, {15, 0, {}}, stop},
        {"Cp1251ToUtf8StopsAtTheUnassignedByte", Charset::Win1251, Charset::Utf8,
         {16, 0, {{10 * Block - 1, "\x98"}}}, stop},
        {"Koi8RToUtf16WithAMark", Charset::Koi8R, Charset::Utf16LE, {17, 0, {}}, stop, false, true},
        {"Cp1251ToKoi8ROmitsWhatItLacks", Charset::Win1251, Charset::Koi8R, {18, 0, {}}, omit},
        {"Cp1251ToCp866StopsAtAnUnmappableMidFile", Charset::Win1251, Charset::Dos866,
         {19, 0, {{14 * Block + 7, "\xAB"}}, false, true}, stop},
        {"Utf16LEToUtf8PairsAcrossCuts", Charset::Utf16LE, Charset::Utf8,
         {20, 0, {{3 * Block - 2, Pair(false)}, {6 * Block - 2, Pair(false)}, {9 * Block - 2, Pair(false)}}},
         stop},
        {"Utf16BEToCp1251OmitsALoneHighAtABlockEnd", Charset::Utf16BE, Charset::Win1251,
         {21, 0, {{8 * Block - 2, Bytes("\xD8\x3D\x00\x41")}}}, omit},
        {"Utf16BEToCp1251StopsAtALoneHighAtABlockEnd", Charset::Utf16BE, Charset::Win1251,
         {21, 0, {{8 * Block - 2, Bytes("\xD8\x3D\x00\x41")}}, false, true}, stop},
        {"Utf16LEToUtf16BEStopsAtALoneLowAfterACut", Charset::Utf16LE, Charset::Utf16BE,
         {22, 0, {{4 * Block, Bytes("\x00\xDC")}}}, stop},
        {"Utf16WithABigEndianMarkToKoi8R", Charset::Utf16, Charset::Koi8R,
         {23, 0, {{0, "\xFE\xFF"}, {5 * Block - 2, Pair(true)}}}, omit},
        {"Utf16LEOddAheadToUtf8", Charset::Utf16LE, Charset::Utf8, {24, 0, {{7 * Block - 2, Pair(false)}}}, omit,
         false, false, false, 0, 777},
        {"Utf16LEToUtf8StopsAtAnOddEnd", Charset::Utf16LE, Charset::Utf8, {24, 0, {{AtTheEnd, "\x41"}}}, stop},
        {"Utf8ToCp1251ResumedStopsWhereTheFileSays", Charset::Utf8, Charset::Win1251,
         {25, 0, {{12 * Block + 17, "\xF5"}}, false, true}, stop, false, false, false, 0, 0, true},
        {"Utf8ToCp1251GuardStopsAtABinaryBlock", Charset::Utf8, Charset::Win1251,
         {26, 0, {{9 * Block - 1, "\xD0"}, {9 * Block + 5, nul}}}, omit, false, false, true},
        {"Cp1251ToUtf8GuardStopsAtABinaryBlock", Charset::Win1251, Charset::Utf8, {27, 0, {{6 * Block + 5, nul}}},
         stop, false, false, true},
        {"Utf8ToCp1251GuardPassesText", Charset::Utf8, Charset::Win1251, {28, 20, {}}, omit, false, false, true},
        {"DirectionWithAGuard", Charset::Win1251, Charset::Koi8R, {29, 0, {{8 * Block + 9, nul}}}, stop, false,
         false, true, 1},
        {"Direction", Charset::Dos866, Charset::Dos866, {30, 0, {}}, stop, false, false, false, 5},
    };
}

INSTANTIATE_TEST_SUITE_P(Rows, SpreadTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

// A write that fails part way is the fault, however far the threads got.
TEST(SpreadWriteTest, ReportsAFailedWrite)
{
    TempFolder temp;
    const fs::path dir = temp.path();
    std::ofstream(dir / "in", std::ios::binary) << std::string(Size, '\xE0');
    recode::io::IgnoreFileSizeSignal();
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = 3 * Block + 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    recode::io::InputFile in;
    EXPECT_FALSE(in.Open(dir / "in"));
    recode::io::OutputFile out;
    EXPECT_FALSE(out.CreateReplacing(dir / "out"));
    recode::ConvertStep convert({Charset::Win1251, Charset::Utf8});
    recode::Step* steps[] = {&convert};
    const auto r = recode::Pump(in, out, steps);
    ::setrlimit(RLIMIT_FSIZE, &old);
    out.Close();
    EXPECT_EQ(r.fault, recode::PumpResult::Fault::Write);
    EXPECT_EQ(r.error, std::errc::file_too_large);
}

} // namespace
