// Conversion between the character sets, held to the system's iconv.
#include "recode/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "iconv_oracle.h"
#include "recode/fast_paths.h"
#include "recode/utf8.h"

namespace {

using namespace std::string_literals;
using recode::Charset;
using recode::Converter;
using recode::ConvertSettings;
using recode::Problem;

// Runs the converter and the fast paths below it over whole pages, made-up texts and hand-written
// cases. ConvertAll feeds one converter in chunks and gathers output, counts and message in an
// Outcome, which the tests compare with iconv, through PageOracle for the 8-bit pages, or with a
// written answer. The fast paths are also called directly: first against iconv, then against the
// plain path over many starts and ends of one text. Chunk sizes run through nearly everything,
// since a character cut between two calls must come out as if it had arrived whole.
std::string Name(Charset c)
{
    std::string n = IconvName(c);
    std::erase(n, '-');
    return n;
}

// iconv's account of a page, with Mac Cyrillic's euro sign at 0xFF where
// glibc has ¤ (the one character there is the one ¤ in the page).
class PageOracle {
public:
    // Opens both directions at once, target name first: page to UTF-8 for decode_, UTF-8 to page
    // for encode_. A name iconv lacks shows in ok(), to be asked before an answer is dereferenced.
    explicit PageOracle(Charset page)
        : mac_(page == Charset::MacCyrillic), decode_("UTF-8", IconvName(page)), encode_(IconvName(page), "UTF-8")
    {
    }
    bool ok() const { return decode_.ok() && encode_.ok(); }
    std::optional<std::string> operator()(const std::string& bytes) { return ToUtf8(bytes); }
    std::optional<std::string> ToUtf8(const std::string& bytes)
    {
        auto text = decode_(bytes);
        // Decoding gives C2 A4 for the byte 0xFF, and the three bytes of the euro sign take its
        // place. In valid UTF-8 those two bytes cannot turn up inside another character, so a
        // plain search is enough.
        if (text && mac_)
            Replace(*text, "\xC2\xA4", "\xE2\x82\xAC");
        return text;
    }
    std::optional<std::string> FromUtf8(std::string text)
    {
        // The order matters. Our page has no ¤, so text with one is refused first; then € is
        // written as ¤, which iconv encodes as 0xFF. Done the other way round, a real ¤ could not
        // be told from a rewritten €. The text is taken by value because it is changed here.
        if (mac_) {
            if (text.find("\xC2\xA4") != std::string::npos)
                return std::nullopt;
            Replace(text, "\xE2\x82\xAC", "\xC2\xA4");
        }
        return encode_(text);
    }

private:
    static void Replace(std::string& s, const std::string& what, const std::string& with)
    {
        // The search goes on behind what was put in, so replaced text is not looked at again, and
        // the two strings may differ in length, as here with two bytes against three. An empty
        // what would match everywhere and not end.
        for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
            s.replace(at, what.size(), with);
    }
    bool mac_;
    Iconv decode_, encode_;
};

// The 8-bit Cyrillic pages.
const auto CyrillicPages = testing::Values(Charset::Win1251, Charset::Koi8R, Charset::Dos866, Charset::Koi8U,
                                           Charset::Iso8859_5, Charset::MacCyrillic, Charset::Cp1125);

struct Outcome {
    std::string output;
    Problem problem;
    std::uint64_t omittedCharacters = 0, omittedInvalid = 0;
    // Stays empty when the conversion ran to its end.
    std::string message;
};

// The whole input through one converter, chunk bytes at a time (0: at once).
Outcome ConvertAll(const ConvertSettings& settings, const std::string& input, std::size_t chunk = 0)
{
    // One converter serves the whole input, as it has to remember the start of a character cut by
    // a chunk's end, the line and column reached, and whether the text has begun.
    Converter converter(settings);
    Outcome run;
    const auto* in = reinterpret_cast<const std::uint8_t*>(input.data());
    // An empty input still gives a step of 1, so that the buffer has a real bound. The loop is
    // then skipped and Finish alone writes.
    const std::size_t step = chunk ? chunk : std::max<std::size_t>(input.size(), 1);
    std::vector<std::uint8_t> out(Converter::OutputBound(step));
    for (std::size_t at = 0; at < input.size(); at += step) {
        const std::size_t n = std::min(step, input.size() - at);
        // A stop does not end the loop. Later chunks are still handed over, so the expected output
        // of a stopped case also says that nothing more is written after the stop.
        const std::size_t w = converter.Convert(in + at, n, out.data());
        run.output.append(reinterpret_cast<const char*>(out.data()), w);
    }
    // Finish comes after the last chunk because just then is it known that an unfinished character
    // will not be completed. It can write as well: with a mark asked for and no input at all, the
    // mark comes from here.
    const std::size_t w = converter.Finish(out.data());
    run.output.append(reinterpret_cast<const char*>(out.data()), w);
    run.problem = converter.StoppedAt();
    run.omittedCharacters = converter.OmittedCharacters();
    run.omittedInvalid = converter.OmittedInvalid();
    // Describe needs both charsets, as a message about invalid input names the source and one
    // about a missing code names the target.
    if (converter.Stopped())
        run.message = recode::Describe(run.problem, settings.from, settings.to);
    return run;
}

// Takes 0 to 255. The count makes a string of length one even for byte 0, which a C string would
// lose.
std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

// Text as UTF-16 code units, little- or big-endian.
std::string Units(std::u16string_view text, bool big)
{
    std::string bytes;
    for (const char16_t u : text) {
        // U+0416 gives 04 16 big-endian and 16 04 little-endian. A character above U+FFFF is
        // already two units in the text, and each is swapped by itself, the high surrogate still
        // first.
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        bytes += big ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}
std::string Le(std::u16string_view text) { return Units(text, false); }
// The piece's own type is the result type, so a std::u16string stays one and can go on to Le or
// Be.
template <class S> S Repeat(const S& piece, int times)
{
    S text;
    for (int k = 0; k < times; ++k)
        text += piece;
    return text;
}
// A literal is an array, which the template cannot return, so this overload and the next make a
// string of it. The piece then ends at its first zero unit.
std::u16string Repeat(const char16_t* piece, int times) { return Repeat(std::u16string(piece), times); }
std::string Repeat(const char* piece, int times) { return Repeat(std::string(piece), times); }
std::string Be(std::u16string_view text) { return Units(text, true); }

// ---- every code of each page, against iconv --------------------------------

class PageTest : public testing::TestWithParam<Charset> {};

TEST_P(PageTest, EveryCodeToUtf8AndBack)
{
    const Charset page = GetParam();
    PageOracle decode(page);
    ASSERT_TRUE(decode.ok());
    std::string all;
    for (int b = 0; b < 256; ++b) {
        const auto expected = decode(Byte(b));
        const Outcome there = ConvertAll({page, Charset::Utf8}, Byte(b));
        // iconv refuses the byte, so the page has no character there. The converter must call the
        // input invalid and write nothing, and the byte stays out of the text collected for the
        // whole run below.
        if (!expected) {
            EXPECT_EQ(there.problem.kind, Problem::Kind::Invalid) << "byte " << b;
            EXPECT_EQ(there.output, "");
            continue;
        }
        all += Byte(b);
        EXPECT_EQ(there.output, *expected) << "byte " << b;
        // The way back starts from iconv's UTF-8, not from our own output, so an error on the way
        // there cannot cancel itself out.
        const Outcome back = ConvertAll({Charset::Utf8, page}, *expected);
        EXPECT_EQ(back.output, Byte(b)) << "byte " << b;
        EXPECT_FALSE(back.problem.kind != Problem::Kind::None) << back.message;
    }
    // All at once, through the fast paths' blocks.
    const std::string utf8 = *decode(all + all + all);
    // Up to 768 bytes, with each assigned code three times. The single bytes above are too short
    // to fill a vector, so this is where the same codes meet the block-wise code. The text can be
    // decoded as a whole because refused bytes were left out.
    EXPECT_EQ(ConvertAll({page, Charset::Utf8}, all + all + all).output, utf8);
    EXPECT_EQ(ConvertAll({Charset::Utf8, page}, utf8).output, all + all + all);
}

// Windows-1252 and ISO-8859-1 are here beside the Cyrillic pages. The tests that build Russian
// text cannot take them, as these two have no Russian letters to draw from.
INSTANTIATE_TEST_SUITE_P(Pages, PageTest,
                         testing::Values(Charset::Win1251, Charset::Koi8R, Charset::Dos866, Charset::Win1252,
                                         Charset::Latin1, Charset::Koi8U, Charset::Iso8859_5, Charset::MacCyrillic,
                                         Charset::Cp1125),
                         [](const auto& p) { return Name(p.param); });

// ---- UTF-16 against iconv ---------------------------------------------------

// Every character below U+10000 and a few above, in a shuffled order, with
// line ends among them.
std::string EveryCharacterAsUtf8()
{
    std::vector<char32_t> all;
    // Counting starts at 1, which leaves out U+0000, and the surrogates are skipped because UTF-8
    // has no form for them.
    for (char32_t cp = 1; cp < 0x10000; ++cp)
        if (cp < 0xD800 || cp >= 0xE000)
            all.push_back(cp);
    for (const char32_t cp : {0x10000, 0x1F600, 0x1F9D0, 0x10FFFF, 0xE0001})
        all.push_back(cp);
    // The fixed seed gives the same order on each run with the same library, so a failure can be
    // repeated.
    std::mt19937 random(16);
    std::shuffle(all.begin(), all.end(), random);
    // A line end takes the place of every 70th character. As k starts at 0 the text opens with
    // one, which also keeps U+FEFF, itself among the characters, from coming first, where it would
    // be taken for a byte-order mark.
    for (std::size_t k = 0; k < all.size(); k += 70)
        all[k] = '\n';
    std::string text;
    for (const char32_t cp : all) {
        std::uint8_t bytes[4];
        // Encode fills up to four bytes and returns how many, and just that many are appended.
        text.append(reinterpret_cast<const char*>(bytes), recode::utf8::Encode(cp, bytes));
    }
    return text;
}

class Utf16Test : public testing::TestWithParam<std::tuple<Charset, std::size_t>> {};

TEST_P(Utf16Test, EveryCharacterThereAndBackAsIconv)
{
    const auto [form, chunk] = GetParam();
    // Static, so the text is built and shuffled once for all fifteen pairs of form and chunk size.
    static const std::string utf8 = EveryCharacterAsUtf8();
    const auto units = Iconv(IconvName(form), "UTF-8")(utf8);
    ASSERT_TRUE(units);
    const Outcome there = ConvertAll({Charset::Utf8, form}, utf8, chunk);
    ASSERT_EQ(there.output, *units) << there.message;
    // The input here is iconv's UTF-16, so reading is judged apart from writing.
    const Outcome back = ConvertAll({form, Charset::Utf8}, *units, chunk);
    ASSERT_EQ(back.output, utf8) << back.message;
    // Into the other byte order, and what iconv makes of it.
    const Charset other = form == Charset::Utf16BE ? Charset::Utf16LE : Charset::Utf16BE;
    // Plain UTF-16 goes to big-endian here. The mark it begins with gives the byte order and is
    // not passed on, which is why the expected text is iconv's conversion without one.
    const Outcome swapped = ConvertAll({form, other}, *units, chunk);
    ASSERT_EQ(swapped.output, *Iconv(IconvName(other), "UTF-8")(utf8)) << swapped.message;
}

// Chunks of 1 and 3 bytes cut units and surrogate pairs in two. 65537 is odd, so even with large
// chunks a unit lies across the first border, while 4096 keeps units whole but may still part a
// pair.
INSTANTIATE_TEST_SUITE_P(Chunks, Utf16Test,
                         testing::Combine(testing::Values(Charset::Utf16LE, Charset::Utf16BE, Charset::Utf16),
                                          testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{3},
                                                          std::size_t{4096}, std::size_t{65537})),
                         [](const auto& p) {
                             return Name(std::get<0>(p.param)) + "_" + std::to_string(std::get<1>(p.param));
                         });

// Plain UTF-16 from iconv's hands in either byte order, a mark first.
TEST(Utf16Test, PlainUtf16InEitherOrderByItsMark)
{
    const std::string text = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80\n";
    for (const char* order : {"UTF-16LE", "UTF-16BE"}) {
        const bool big = std::string(order) == "UTF-16BE";
        const std::string marked = (big ? "\xFE\xFF" : "\xFF\xFE") + *Iconv(order, "UTF-8")(text);
        // Checks iconv itself first: if it did not honour the mark, the comparison below would
        // have nothing to lean on.
        EXPECT_EQ(*Iconv("UTF-8", "UTF-16")(marked), text) << "the oracle";
        // One byte at a time, the mark itself arrives in two calls, so the order cannot be settled
        // in the first.
        EXPECT_EQ(ConvertAll({Charset::Utf16, Charset::Utf8}, marked, 1).output, text) << order;
    }
}

// Every code of each page into each form of UTF-16 and back.
class PageUtf16Test : public testing::TestWithParam<std::tuple<Charset, Charset>> {};

TEST_P(PageUtf16Test, EveryCodeAsIconv)
{
    const auto [page, form] = GetParam();
    PageOracle oracle(page);
    Iconv units(IconvName(form), "UTF-8");
    std::string all;
    // Gathers the bytes iconv can decode, so that the whole string can be converted in one go and
    // dereferenced without a stop.
    for (int b = 0; b < 256; ++b)
        if (oracle.ToUtf8(Byte(b)))
            all += Byte(b);
    // Doubling gives up to 512 bytes and puts the page's last codes next to its first.
    all += all;
    const std::string expected = *units(*oracle.ToUtf8(all));
    // Seven is odd, so on the way back the chunk borders fall by turns between units and inside
    // them.
    for (const std::size_t chunk : {0, 1, 7}) {
        const Outcome there = ConvertAll({page, form}, all, chunk);
        EXPECT_EQ(there.output, expected) << "chunk " << chunk << " " << there.message;
        const Outcome back = ConvertAll({form, page}, expected, chunk);
        EXPECT_EQ(back.output, all) << "chunk " << chunk << " " << back.message;
    }
    // A character the page lacks stops the way back at its place.
    const Outcome lacks = ConvertAll({form, page}, *units("\xD0\xAF\n\xE2\x9C\x93"));
    EXPECT_EQ(lacks.message, "line 2, column 1: \xE2\x9C\x93 (U+2713) has no code in " +
                                 std::string(recode::DisplayName(page)));
}

INSTANTIATE_TEST_SUITE_P(Pages, PageUtf16Test,
                         testing::Combine(CyrillicPages,
                                          testing::Values(Charset::Utf16LE, Charset::Utf16BE, Charset::Utf16)),
                         [](const auto& p) { return Name(std::get<0>(p.param)) + "_" + Name(std::get<1>(p.param)); });

// ---- each 8-bit pair in full ------------------------------------------------

class PairTest : public testing::TestWithParam<std::tuple<Charset, Charset>> {};

TEST_P(PairTest, EveryCodeAsIconvHasIt)
{
    const auto [from, to] = GetParam();
    // The expected byte goes from one page to UTF-8 and on to the other, each step by iconv. The
    // converter gets the two pages directly, so the two routes are independent.
    PageOracle source(from), target(to);
    ASSERT_TRUE(source.ok() && target.ok());
    for (int b = 0; b < 256; ++b) {
        const auto utf8 = source.ToUtf8(Byte(b));
        // Empty for two reasons that the check below tells apart. From Windows-1251, 0x98 has no
        // character and is Invalid; 0xAB is «, which KOI8-R lacks, and is Unmappable.
        const auto expected = utf8 ? target.FromUtf8(*utf8) : std::nullopt;
        const Outcome run = ConvertAll({from, to}, Byte(b));
        if (expected) {
            EXPECT_EQ(run.output, *expected) << "byte " << b;
            EXPECT_EQ(run.problem.kind, Problem::Kind::None) << "byte " << b;
        } else {
            EXPECT_EQ(run.output, "") << "byte " << b;
            EXPECT_EQ(run.problem.kind, utf8 ? Problem::Kind::Unmappable : Problem::Kind::Invalid) << "byte " << b;
        }
    }
}

// All 49 pairs, a page with itself included, where each assigned byte must come back unchanged.
INSTANTIATE_TEST_SUITE_P(Pairs, PairTest, testing::Combine(CyrillicPages, CyrillicPages),
                         [](const auto& p) { return Name(std::get<0>(p.param)) + "_" + Name(std::get<1>(p.param)); });

// ---- texts of any length in chunks of any size ------------------------------

// Text made of what page has, Russian letters and spaces most, the rest rare.
std::string RussianText(Charset page, std::size_t n, unsigned variant)
{
    // The variant is the seed: the same page, length and variant give the same text each time.
    std::mt19937 random(variant);
    const auto& cps = recode::CodePoints(page);
    std::vector<int> letters, others;
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = cps[b];
        // U+0410 to U+044F are the letters А to я. Ё and ё lie outside and land among the others,
        // as do ASCII, signs and other Cyrillic letters. Controls below 0x20 are left out except
        // the line end, and unassigned bytes too, so iconv can decode the whole text.
        if (cp >= 0x410 && cp <= 0x44F)
            letters.push_back(b);
        else if (cp != recode::Unassigned && (cp >= 0x20 || cp == '\n'))
            others.push_back(b);
    }
    std::string text;
    while (text.size() < n) {
        // Out of 100 draws about 70 are Russian letters, 15 spaces, 8 small Latin letters and 7
        // anything else. One byte is added per draw, so the text is exactly n bytes long.
        const unsigned r = random() % 100;
        if (r < 70)
            text += Byte(letters[random() % letters.size()]);
        else if (r < 85)
            text += ' ';
        else if (r < 93)
            text += Byte('a' + static_cast<int>(random() % 26));
        else
            text += Byte(others[random() % others.size()]);
    }
    return text;
}

// Text thick with what the page has beside its letters above 0x7F (quotes,
// dashes, №, box drawing, blocks, Latin-1 signs): characters of two and
// three bytes in UTF-8, in runs and alone, between letters and spaces.
std::string SignsText(Charset page, std::size_t n, unsigned variant)
{
    std::mt19937 random(variant);
    const auto& cps = recode::CodePoints(page);
    std::vector<int> letters, signs;
    // ASCII is not collected here; the space is added on its own below. The range U+0400 to U+04FF
    // is kept out of the signs, so a letter such as Ґ, outside А to я, is in neither list.
    for (int b = 0x80; b < 256; ++b)
        if (cps[b] >= 0x410 && cps[b] <= 0x44F)
            letters.push_back(b);
        else if (cps[b] != recode::Unassigned && (cps[b] < 0x400 || cps[b] > 0x4FF))
            signs.push_back(b);
    std::string text;
    // Shares of about 35 letters, 15 spaces, 40 single signs and 10 runs. A run repeats one sign 0
    // to 39 times, so the text can end up to 38 bytes longer than n.
    while (text.size() < n) {
        const unsigned r = random() % 100;
        if (r < 35)
            text += Byte(letters[random() % letters.size()]);
        else if (r < 50)
            text += ' ';
        else if (r < 90)
            text += Byte(signs[random() % signs.size()]);
        else
            text.append(random() % 40, static_cast<char>(signs[random() % signs.size()]));
    }
    return text;
}

class TextTest : public testing::TestWithParam<std::tuple<Charset, std::size_t>> {};

TEST_P(TextTest, ThereAndBackAsIconv)
{
    const auto [page, chunk] = GetParam();
    PageOracle decode(page);
    // From a single byte to 5000, so that some texts fit in one chunk and others need many. With
    // chunks of 33 bytes, the length of 64 leaves a second chunk of 31.
    for (const std::size_t length : {std::size_t{1}, std::size_t{31}, std::size_t{64}, std::size_t{5000}}) {
        for (unsigned variant = 1; variant <= 3; ++variant) {
            const std::string text = RussianText(page, length, variant);
            const std::string utf8 = *decode(text);
            const Outcome there = ConvertAll({page, Charset::Utf8}, text, chunk);
            ASSERT_EQ(there.output, utf8) << "length " << length << " variant " << variant;
            // Russian letters take two bytes here, so chunks of 1, 3 or 33 bytes cut many of them
            // in the middle.
            const Outcome back = ConvertAll({Charset::Utf8, page}, utf8, chunk);
            ASSERT_EQ(back.output, text) << "length " << length << " variant " << variant << " " << back.message;
            // UTF-8 into UTF-8 must give back the same bytes, which holds the checking of the
            // input to account where no table takes part.
            const Outcome copy = ConvertAll({Charset::Utf8, Charset::Utf8}, utf8, chunk);
            ASSERT_EQ(copy.output, utf8);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Chunks, TextTest,
                         testing::Combine(CyrillicPages,
                                          testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{3},
                                                          std::size_t{33}, std::size_t{4096})),
                         [](const auto& p) {
                             return Name(std::get<0>(p.param)) + "_" + std::to_string(std::get<1>(p.param));
                         });

// ---- each fast path against the oracle --------------------------------------

class FastPathTest : public testing::TestWithParam<std::tuple<std::size_t, Charset>> {};

// Why a path is skipped, for the summary of the test run.
std::string MissingPath(std::size_t which)
{
    std::string have;
    for (const auto& p : recode::fast::AvailablePaths())
        have += " " + std::string(p.name);
    return "no fast path " + std::to_string(which) + " on this processor, which runs" + have +
           " (avx2 needs AVX2; avx512 needs AVX-512 BW, VBMI and VBMI2)";
}

TEST_P(FastPathTest, TakesWhatItKnowsAndWritesWhatIconvWrites)
{
    const auto [which, page] = GetParam();
    const auto paths = recode::fast::AvailablePaths();
    // The instances count up to three paths, but a processor may offer fewer. GTEST_SKIP returns
    // from the test, so the index below is within the list.
    if (which >= paths.size())
        GTEST_SKIP() << MissingPath(which);
    const auto& path = paths[which];
    PageOracle decode(page);
    const auto toUtf8 = recode::fast::MakeToUtf8(page);
    const auto fromUtf8 = recode::fast::MakeFromUtf8(page);
    for (const std::size_t length : {std::size_t{7}, std::size_t{32}, std::size_t{33}, std::size_t{1000}}) {
        for (unsigned variant = 1; variant <= 8; ++variant) {
            const std::string text = RussianText(page, length, variant);
            const std::string utf8 = *decode(text);
            // More than either direction can write, since both share the buffer: the way there
            // gives utf8.size() bytes and the way back fewer or as many.
            std::vector<std::uint8_t> out(3 * utf8.size() + 16);
            std::size_t written = 0;
            const std::size_t taken = path.toUtf8(toUtf8, reinterpret_cast<const std::uint8_t*>(text.data()),
                                                  text.size(), out.data(), written);
            // A path returns how many input bytes it took and gives the bytes written through its
            // last argument. Nothing in this text is a reason to stop, so even a length of 7 or
            // 33, with its odd tail, must be taken to the end.
            EXPECT_EQ(taken, text.size());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), written), utf8);

            // Back: every character of these pages is below U+2600, within the fast path's reach.
            const std::size_t taken2 = path.fromUtf8(fromUtf8, reinterpret_cast<const std::uint8_t*>(utf8.data()),
                                                     utf8.size(), out.data(), written);
            // written still held the count of the first call, so the comparison below also demands
            // that a path sets it rather than adds to it.
            EXPECT_EQ(taken2, utf8.size());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), written), text);
        }
    }
}

TEST_P(FastPathTest, StopsBeforeWhatThePageLacksOrIsInvalid)
{
    const auto [which, page] = GetParam();
    const auto paths = recode::fast::AvailablePaths();
    if (which >= paths.size())
        GTEST_SKIP() << MissingPath(which);
    const auto fromUtf8 = recode::fast::MakeFromUtf8(page);
    const std::string letters = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ";  // "Привет "
    // Ѣ, a broken pair, a stray continuation, an overlong form, one cut off; ¿ and ‱ (no page has
    // them), a broken three-byte one, one cut off; characters just inside U+2600 and above it.
    const std::string bad[] = {"\xD1\xA2", "\xD0\x41", "\x80", "\xC0\x80", "\xD1", "\xC2\xBF",
                               "\xE2\x80\xB1", "\xE2\x80\x41", "\xE2\x41\x80", "\xE2\x80", "\xE2\x97\xBF",
                               "\xE2\x98\x80", "\xE2\x9C\x93"};
    for (const std::string& b : bad)
        for (std::size_t at = 0; at < 70; at += 1) {
            // Filler of a and Ж up to at least at bytes. Ж takes two, so the length can overshoot:
            // for at = 4 it grows 2, 3, 5.
            std::string text;
            while (text.size() < at)
                text += (text.size() % 3 ? "a" : "\xD0\x96");
            // Four words follow, 52 bytes, so the bad bytes lie inside the text and good input
            // stands right behind them that a path must not go on to.
            text += b + letters + letters + letters + letters;
            // Worked out from the end because the filler may be longer than at; with at = 4 the
            // bad bytes start at 5. The path must take exactly this many, not stop earlier at the
            // start of its block.
            const std::size_t where = text.size() - 4 * letters.size() - b.size();
            std::vector<std::uint8_t> out(text.size() + 16);
            std::size_t written = 0;
            const std::size_t taken = paths[which].fromUtf8(
                fromUtf8, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out.data(), written);
            ASSERT_EQ(taken, where) << "at " << at;
        }
}

// Every code of the page and Russian text, with what breaks a vector step
// sprinkled in: bytes the page leaves unassigned, stray and cut-off UTF-8,
// characters the page lacks. Each path must take and write exactly what the
// plain one does, from every start and to every end, so a stop falls in
// every place of a vector and a pair across every vector boundary.
TEST_P(FastPathTest, TakesAndWritesWhatThePlainPathDoesAtEveryStartAndEnd)
{
    const auto [which, page] = GetParam();
    const auto paths = recode::fast::AvailablePaths();
    if (which >= paths.size())
        GTEST_SKIP() << MissingPath(which);
    // The first path in the list is the plain one and sets the standard. For index 0 it is
    // compared with itself.
    const auto& plain = paths.front();
    const auto& path = paths[which];
    const auto toUtf8 = recode::fast::MakeToUtf8(page);
    const auto fromUtf8 = recode::fast::MakeFromUtf8(page);
    PageOracle decode(page);
    std::string everyCode;
    for (int b = 0; b < 256; ++b)
        if (recode::CodePoints(page)[static_cast<std::size_t>(b)] != recode::Unassigned)
            everyCode += Byte(b);
    const std::string breakers[] = {"\x80", "\xBF", "\xC0\x80", "\xC1", "\xD0", "\xD1", "\xD0\x41", "\xD1\xA2",
                                    "\xE2", "\xE2\x80", "\xE2\x80\xB1", "\xE2\x9C\x93", "\xF0\x9F\x98\x80",
                                    "\xFF", "\xC2\xA0", "\xD2\x90", "\xED\xA0\x80", "\xE2\x97\xBF",
                                    "\xE2\x98\x80", "\xE2\x94\x80\xE2\x95", "\xE2\x20\x84"};
    std::mt19937 random(7);
    for (unsigned variant = 0; variant < 10; ++variant) {
        // Variants 0 to 5 are Russian text followed by each assigned code once, 6 to 9 are thick
        // with signs. Neither holds an unassigned byte, so decode can answer for the whole string.
        const std::string eight =
            variant < 6 ? RussianText(page, 300, variant + 20) + everyCode : SignsText(page, 400, variant);
        // The UTF-8 is made before the raw bytes go in, since iconv would refuse those a page
        // leaves unassigned.
        std::string utf8 = *decode(eight);
        std::string bytes = eight;  // the 8-bit side: every one of the 256 codes
        for (int b = 0; b < 256; ++b)
            bytes.insert(random() % bytes.size(), Byte(b));
        // Variant 0 keeps its UTF-8 valid. The others get 2 to 12 breakers: 4 for variant 1, 12
        // for variant 5, 2 again for variant 6. A breaker goes in at any byte, so it may also
        // split a character and leave two broken halves around itself.
        if (variant > 0)
            for (unsigned k = 0; k < 2 * (variant % 6 + 1); ++k)
                utf8.insert(random() % utf8.size(), breakers[random() % std::size(breakers)]);
        for (const std::string* input : {&bytes, &utf8}) {
            const bool from8 = input == &bytes;
            const auto* data = reinterpret_cast<const std::uint8_t*>(input->data());
            // Three bytes of output for one of input is the most the 8-bit side needs, as the
            // pages' characters lie below U+10000. Coming from UTF-8 the output is no longer than
            // the input.
            std::vector<std::uint8_t> want(3 * input->size() + 16), got(3 * input->size() + 16);
            for (std::size_t start = 0; start < 70; ++start)
                for (std::size_t end = start; end <= input->size(); end += end < start + 140 ? 1 : 61) {
                    std::size_t wantWritten = 0, gotWritten = 0;
                    const std::size_t n = end - start;
                    const std::size_t wantTaken =
                        from8 ? plain.toUtf8(toUtf8, data + start, n, want.data(), wantWritten)
                              : plain.fromUtf8(fromUtf8, data + start, n, want.data(), wantWritten);
                    const std::size_t gotTaken =
                        from8 ? path.toUtf8(toUtf8, data + start, n, got.data(), gotWritten)
                              : path.fromUtf8(fromUtf8, data + start, n, got.data(), gotWritten);
                    // What is taken is compared before what is written, as a path that stops
                    // elsewhere would differ in its output anyway.
                    ASSERT_EQ(gotTaken, wantTaken) << (from8 ? "to" : "from") << " UTF-8, variant " << variant
                                                   << ", bytes " << start << ".." << end;
                    ASSERT_EQ(gotWritten, wantWritten) << start << ".." << end;
                    // Just the bytes reported as written are compared. What a path leaves in the
                    // buffer beyond them does not count.
                    ASSERT_TRUE(std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(wantWritten),
                                           got.begin()))
                        << (from8 ? "to" : "from") << " UTF-8, variant " << variant << ", bytes " << start << ".."
                        << end;
                }
        }
    }
}

// From every start below 70 to each end up to 140 bytes past it, then to
// every step bytes on: the path takes and writes what the plain one does.
void ExpectFromUtf8AsPlain(const recode::fast::Paths& plain, const recode::fast::Paths& path,
                           const recode::fast::FromUtf8Table& table, const std::string& utf8, std::size_t step,
                           const std::string& name)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(utf8.data());
    // Each byte of a page comes from at least one byte of UTF-8, so the input's length bounds the
    // output.
    std::vector<std::uint8_t> want(utf8.size() + 16), got(utf8.size() + 16);
    for (std::size_t start = 0; start < 70; ++start)
        for (std::size_t end = start; end <= utf8.size(); end += end < start + 140 ? 1 : step) {
            std::size_t wantWritten = 0, gotWritten = 0;
            const std::size_t wantTaken = plain.fromUtf8(table, data + start, end - start, want.data(), wantWritten);
            const std::size_t gotTaken = path.fromUtf8(table, data + start, end - start, got.data(), gotWritten);
            // A failed ASSERT returns from this function alone, not from the test that called it.
            // A caller with several texts has to ask whether one failed.
            ASSERT_EQ(gotTaken, wantTaken) << name << "bytes " << start << ".." << end;
            ASSERT_EQ(gotWritten, wantWritten) << name << "bytes " << start << ".." << end;
            ASSERT_TRUE(std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(wantWritten), got.begin()))
                << name << "bytes " << start << ".." << end;
        }
}

// Words between « and », a quote in every place of a step and runs of
// letters long enough for a step of their own: a step that ends on the lead
// of a quote hands it to the next, which must not read it as a letter's.
TEST_P(FastPathTest, QuotesAmongLettersAtEveryStartAndEnd)
{
    const auto [which, page] = GetParam();
    const auto paths = recode::fast::AvailablePaths();
    if (which >= paths.size())
        GTEST_SKIP() << MissingPath(which);
    const auto& plain = paths.front();
    const auto fromUtf8 = recode::fast::MakeFromUtf8(page);
    std::string utf8;
    for (unsigned k = 0; k < 60; ++k) {
        // KOI8-R has no «, so there both paths must stop in front of the quote, while in pages
        // that have it they go on. The comparison with the plain path covers both without a list
        // of which page has what.
        utf8 += k % 2 ? "\xC2\xBB" : "\xC2\xAB";  // » «
        // The number of letters is k * 37 modulo 181: 0, 37, 74, 111, 148, 4 and so on. No length
        // comes twice among the 60, so the quotes drift over all sorts of offsets.
        for (unsigned j = 0; j < k * 37 % 181; ++j)
            utf8 += j % 4 ? "\xD0\xB6" : "\xD1\x8F";  // ж я
        if (k % 3 == 0)
            utf8 += ' ';
    }
    ExpectFromUtf8AsPlain(plain, paths[which], fromUtf8, utf8, 61, "");
}

// Signs of two and three bytes among runs of letters of every length, so
// that each falls in every place of a step: a lead at a step's last byte, a
// character of three bytes cut after its first or second byte, a step that
// holds only the end of one. The typography of Windows-1251 and the box
// lines of DOS 866, each once with one character that a step must leave to
// the careful path where it is: a sign the page lacks (‱ everywhere, « » in
// KOI8-R), E2 with a middle byte past the pages' range, a broken sequence,
// one cut off at the end.
TEST_P(FastPathTest, SignsAmongLettersAtEveryStartAndEnd)
{
    const auto [which, page] = GetParam();
    const auto paths = recode::fast::AvailablePaths();
    if (which >= paths.size())
        GTEST_SKIP() << MissingPath(which);
    const auto& plain = paths.front();
    const auto fromUtf8 = recode::fast::MakeFromUtf8(page);
    // — – … № “ ” „ ‘ ’ « », the no-break space; ═ ║ ╔ ╗ ─ │ ┼ ░ ▒ ▓ █ ■.
    const std::vector<std::string> typography = {"\xE2\x80\x94", "\xE2\x80\x93", "\xE2\x80\xA6", "\xE2\x84\x96",
                                                  "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x9E", "\xE2\x80\x98",
                                                  "\xE2\x80\x99", "\xC2\xAB",     "\xC2\xBB",     "\xC2\xA0"};
    const std::vector<std::string> boxes = {"\xE2\x95\x90", "\xE2\x95\x91", "\xE2\x95\x94", "\xE2\x95\x97",
                                            "\xE2\x94\x80", "\xE2\x94\x82", "\xE2\x94\xBC", "\xE2\x96\x91",
                                            "\xE2\x96\x92", "\xE2\x96\x93", "\xE2\x96\x88", "\xE2\x96\xA0"};
    // What one text holds once, amid the others: € ™ ‰ ‱ † ₴ (some pages
    // lack them), E2 98 80 (U+2600) and E2 BF BF, a broken middle, a broken
    // end, a stray continuation, Ґ and °.
    const std::string once[] = {"",
                                "\xE2\x82\xAC",
                                "\xE2\x84\xA2",
                                "\xE2\x80\xB0",
                                "\xE2\x80\xB1",
                                "\xE2\x80\xA0",
                                "\xE2\x82\xB4",
                                "\xE2\x98\x80",
                                "\xE2\xBF\xBF",
                                "\xE2\x41\x80",
                                "\xE2\x80\x41",
                                "\x80",
                                "\xD2\x90",
                                "\xC2\xB0"};
    for (const std::vector<std::string>* signs : {&typography, &boxes})
        for (const std::string& odd : once) {
            // PrintToString writes the raw bytes as escapes, so that the name of a broken sequence
            // can be read in a failure message.
            const std::string name =
                (signs == &typography ? "typography, once " : "boxes, once ") + testing::PrintToString(odd);
            std::string utf8;
            for (unsigned k = 0; k < 90; ++k) {
                // The twelve signs are taken in turn, and each is followed by a run of 0 to 100
                // letters and spaces.
                utf8 += (*signs)[k % signs->size()];
                for (unsigned j = 0; j < k * 37 % 101; ++j)
                    utf8 += j % 5 == 4 ? " " : j % 3 ? "\xD0\xB6" : "\xD1\x8F";  // ж я
                // The sign of the next round follows directly, which makes the pair.
                if (k % 4 == 0)
                    utf8 += (*signs)[(k / 4) % signs->size()];  // two signs side by side
                // In both lists the text before this point is three signs of three bytes, 9 in
                // all, and 37 letters and spaces that make 67, so the odd bytes begin at 76. That
                // is behind every start below 70 and less than 140 bytes from the first, where
                // ends move by single bytes.
                if (k == 1)
                    utf8 += odd;  // where every end is tried
            }
            utf8 += "\xE2\x80";  // cut off at the end
            ExpectFromUtf8AsPlain(plain, paths[which], fromUtf8, utf8, 29, name + ", ");
            // The helper's ASSERT has ended just the helper. Without this return the remaining
            // texts would run as well and bury the first failure under their own.
            if (testing::Test::HasFatalFailure())
                return;
        }
}

// Index 0 is the plain path, 1 and 2 are whatever else the processor offers. With seven pages that
// makes 21 instances, and those without a path are skipped, not failed.
INSTANTIATE_TEST_SUITE_P(Paths, FastPathTest,
                         testing::Combine(testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{2}),
                                          CyrillicPages),
                         [](const auto& p) {
                             return "path" + std::to_string(std::get<0>(p.param)) + "_" + Name(std::get<1>(p.param));
                         });

// The benchmark runs the converter on each variant by name: it must then
// convert as iconv does whichever it runs, and a name this machine lacks
// changes nothing.
TEST(UsePaths, TheConverterGivesIconvsBytesOnEachVariantNamed)
{
    // The choice of paths outlasts a call, so the name in use is kept to be set again at the end.
    const std::string_view fastest = recode::fast::ChosenPaths().name;
    // An unknown name must return false and leave the choice as it was, which the next line
    // checks.
    EXPECT_FALSE(recode::fast::UsePaths("no such paths"));
    EXPECT_EQ(recode::fast::ChosenPaths().name, fastest);
    PageOracle decode(Charset::Win1251);
    // Russian text of 5000 bytes with « — № … » behind it. In chunks of 1000 these five signs come
    // as a last short chunk of their own.
    const std::string text = RussianText(Charset::Win1251, 5000, 3) + "\xAB\x97\xB9\x85\xBB";
    const std::string utf8 = *decode(text);
    for (const auto& p : recode::fast::AvailablePaths()) {
        ASSERT_TRUE(recode::fast::UsePaths(p.name));
        EXPECT_EQ(recode::fast::ChosenPaths().name, p.name);
        SCOPED_TRACE(std::string(p.name));
        EXPECT_EQ(ConvertAll({Charset::Win1251, Charset::Utf8}, text, 1000).output, utf8);
        EXPECT_EQ(ConvertAll({Charset::Utf8, Charset::Win1251}, utf8, 1000).output, text);
    }
    // Puts back the first choice, so that tests running later in this process use the paths they
    // would have had.
    EXPECT_TRUE(recode::fast::UsePaths(fastest));
}

// The UTF-16 paths of each variant against the plain ones, from every start
// to every end: Russian text with ASCII runs long enough for a vector step,
// other scripts, pairs and lone surrogates, and the UTF-8 that stops a step.
class Utf16PathTest : public testing::TestWithParam<std::tuple<std::size_t, bool>> {};

TEST_P(Utf16PathTest, TakesAndWritesWhatThePlainPathDoesAtEveryStartAndEnd)
{
    const auto [which, big] = GetParam();
    const auto paths = recode::fast::AvailablePaths();
    if (which >= paths.size())
        GTEST_SKIP() << "not on this machine";
    const auto& plain = paths.front();
    const auto& path = paths[which];
    const std::u16string pieces[] = {u"Привет, мир! ", u"                                ", u"abc",
                                     u"ЁёЇїҐґ", u"café ", u"\u2014\u2116\u4E2D", u"\U0001F600", u"\n"};
    // A lone high surrogate, a lone low one, and a proper pair for the highest code point,
    // U+10FFFF. The last is valid and must be converted, not refused.
    const std::string utf16Breakers[] = {Units(u"\xD800", big), Units(u"\xDC00", big), Units(u"\xDBFF\xDFFF", big)};
    const std::string utf8Breakers[] = {"\x80", "\xC1\x81", "\xD0", "\xE2\x80", "\xED\xA0\x80", "\xE0\x80\x80",
                                        "\xF0\x9F\x98\x80", "\xFF"};
    // The two byte orders get different seeds and so different texts.
    std::mt19937 random(1600 + static_cast<unsigned>(big));
    for (unsigned variant = 0; variant < 5; ++variant) {
        std::u16string text;
        while (text.size() < 400)
            text += pieces[random() % std::size(pieces)];
        std::string units = Units(text, big);
        // Made from the units while they are still valid; the breakers go into the two strings
        // separately afterwards, so these no longer say the same thing.
        std::string utf8 = *Iconv("UTF-8", big ? "UTF-16BE" : "UTF-16LE")(units);
        for (unsigned k = 0; k < variant; ++k) {
            // Twice a unit index is an even offset, so the units behind it stay aligned. The place
            // may still lie between the halves of a pair, which leaves each half alone. The UTF-8
            // breakers below go in at any byte.
            units.insert(2 * (random() % (units.size() / 2)), utf16Breakers[random() % std::size(utf16Breakers)]);
            utf8.insert(random() % utf8.size(), utf8Breakers[random() % std::size(utf8Breakers)]);
        }
        for (const std::string* input : {&units, &utf8}) {
            const bool from16 = input == &units;
            const auto* data = reinterpret_cast<const std::uint8_t*>(input->data());
            // Three times is enough both ways: a unit of two bytes makes at most three of UTF-8,
            // and one byte of UTF-8 makes at most two of UTF-16.
            std::vector<std::uint8_t> want(3 * input->size() + 16), got(3 * input->size() + 16);
            // Starts in UTF-16 move by two to stay on a unit, as an odd start would turn the text
            // into other characters. Ends still move by one, so inputs with half a unit at the end
            // are covered.
            for (std::size_t start = 0; start < 70; start += from16 ? 2 : 1)
                for (std::size_t end = start; end <= input->size(); end += end < start + 140 ? 1 : 61) {
                    std::size_t wantWritten = 0, gotWritten = 0;
                    const std::size_t n = end - start;
                    const std::size_t wantTaken = from16
                                                      ? plain.utf16ToUtf8(data + start, n, big, want.data(), wantWritten)
                                                      : plain.utf8ToUtf16(data + start, n, big, want.data(), wantWritten);
                    const std::size_t gotTaken = from16 ? path.utf16ToUtf8(data + start, n, big, got.data(), gotWritten)
                                                        : path.utf8ToUtf16(data + start, n, big, got.data(), gotWritten);
                    ASSERT_EQ(gotTaken, wantTaken) << (from16 ? "from" : "to") << " UTF-16, variant " << variant
                                                   << ", bytes " << start << ".." << end;
                    ASSERT_EQ(gotWritten, wantWritten) << start << ".." << end;
                    ASSERT_TRUE(std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(wantWritten),
                                           got.begin()))
                        << (from16 ? "from" : "to") << " UTF-16, variant " << variant << ", bytes " << start << ".."
                        << end;
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Utf16PathTest,
                         testing::Combine(testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{2}),
                                          testing::Bool()),
                         [](const auto& p) {
                             return "path" + std::to_string(std::get<0>(p.param)) + (std::get<1>(p.param) ? "_BE" : "_LE");
                         });

// ---- what stops a conversion, and where -------------------------------------

struct StopCase {
    Charset from, to;
    std::string input;
    std::string before;   // written before the stop
    std::string message;
};

// The message names a case better than its input, which is often not printable.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.message; }

class StopTest : public testing::TestWithParam<StopCase> {};

TEST_P(StopTest, SaysWhereInAnyChunking)
{
    const StopCase& c = GetParam();
    // With 0 the input comes in one piece. The small sizes put the stop in a late chunk, so line,
    // column and byte have to be counted over the whole input and not from the start of the
    // current call.
    for (const std::size_t chunk : {0, 1, 2, 3, 5}) {
        const Outcome run = ConvertAll({c.from, c.to}, c.input, chunk);
        EXPECT_EQ(run.message, c.message) << "chunk " << chunk;
        EXPECT_EQ(run.output, c.before) << "chunk " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopTest,
    testing::Values(
        StopCase{Charset::Win1251, Charset::Koi8R, "ab\n\xC0\xE1\xAB!", "ab\n\xE1\xC2",
                 "line 2, column 3: \xC2\xAB (U+00AB) has no code in KOI8-R"},
        StopCase{Charset::Utf8, Charset::Koi8R, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xC2\xAB\xD0\xBC",
                 "\xF0\xD2\xC9\xD7\xC5\xD4, ", "line 1, column 9: \xC2\xAB (U+00AB) has no code in KOI8-R"},
        StopCase{Charset::Win1251, Charset::Utf8, "x\r\ny\x98z", "x\r\ny",
                 "line 2, column 2, byte 4: invalid Windows-1251 input 0x98 (no character)"},
        StopCase{Charset::Utf8, Charset::Win1251, "\xD0\x96\xD0\x41", "\xC6",
                 "line 1, column 2, byte 2: invalid UTF-8 input 0xD0 (incomplete character)"},
        StopCase{Charset::Utf8, Charset::Win1251, "abc\xD0", "abc",
                 "line 1, column 4, byte 3: invalid UTF-8 input 0xD0 (incomplete character)"},
        StopCase{Charset::Utf8, Charset::Utf8, "a\n\xE2\x80", "a\n",
                 "line 2, column 1, byte 2: invalid UTF-8 input 0xE2 0x80 (incomplete character)"},
        StopCase{Charset::Utf8, Charset::Dos866, "\x80z", "", "line 1, column 1, byte 0: invalid UTF-8 input 0x80"},
        StopCase{Charset::Utf8, Charset::Utf8, "\xC0\x80", "", "line 1, column 1, byte 0: invalid UTF-8 input 0xC0"},
        StopCase{Charset::Utf8, Charset::Koi8R, "\n\n\xED\xA0\x80", "\n\n",
                 "line 3, column 1, byte 2: invalid UTF-8 input 0xED (incomplete character)"},
        StopCase{Charset::Dos866, Charset::Win1251, "\xC9\xCD\xBB", "",
                 "line 1, column 1: \xE2\x95\x94 (U+2554) has no code in Windows-1251"},
        StopCase{Charset::Utf8, Charset::Dos866, "\xD1\x97\xD1\x96", "\xF5",
                 "line 1, column 2: \xD1\x96 (U+0456) has no code in CP866"},
        StopCase{Charset::Utf8, Charset::Win1251, "a\xE2\x80\x8B", "a", "line 1, column 2: U+200B has no code in Windows-1251"},
        StopCase{Charset::Utf8, Charset::Koi8R, "\xF0\x9F\x98\x80", "",
                 "line 1, column 1: \xF0\x9F\x98\x80 (U+1F600) has no code in KOI8-R"},
        // UTF-16: a lone surrogate, an odd length, a pair cut off, in whole units however chunked.
        StopCase{Charset::Utf16LE, Charset::Utf8, Le(u"ab\nc") + "\x00\xD8"s + Le(u"d"), "ab\nc",
                 "line 2, column 2, byte 8: invalid UTF-16LE input 0x00 0xD8"},
        StopCase{Charset::Utf16BE, Charset::Utf8, Be(u"x") + "\xDC\x00"s + Be(u"y"), "x",
                 "line 1, column 2, byte 2: invalid UTF-16BE input 0xDC 0x00"},
        StopCase{Charset::Utf16LE, Charset::Koi8R, Le(u"да") + "\x41", "\xC4\xC1",
                 "line 1, column 3, byte 4: invalid UTF-16LE input 0x41 (incomplete character)"},
        StopCase{Charset::Utf16LE, Charset::Utf8, Le(u"a") + "\x3D\xD8", "a",
                 "line 1, column 2, byte 2: invalid UTF-16LE input 0x3D 0xD8 (incomplete character)"},
        StopCase{Charset::Utf16LE, Charset::Utf8, Le(u"a") + "\x3D\xD8\x3D\xD8\x00\xDE"s, "a",
                 "line 1, column 2, byte 2: invalid UTF-16LE input 0x3D 0xD8"},
        StopCase{Charset::Utf16LE, Charset::Utf8, Le(u"\U0001F600\n\U0001F600x") + "\x00\xDC"s,
                 "\xF0\x9F\x98\x80\n\xF0\x9F\x98\x80x", "line 2, column 3, byte 12: invalid UTF-16LE input 0x00 0xDC"},
        // Bytes 0x0A inside other characters are no line end.
        StopCase{Charset::Utf16LE, Charset::Utf8, Le(u"\u0A0A\u010Ax") + "\x00\xDC"s, "\xE0\xA8\x8A\xC4\x8Ax",
                 "line 1, column 4, byte 6: invalid UTF-16LE input 0x00 0xDC"},
        StopCase{Charset::Utf16BE, Charset::Utf8, Be(u"\u0A0A\n\u0A0A") + "\xDC\x00"s, "\xE0\xA8\x8A\n\xE0\xA8\x8A",
                 "line 2, column 2, byte 6: invalid UTF-16BE input 0xDC 0x00"},
        // Plain UTF-16: the mark is no character; without one, little-endian.
        StopCase{Charset::Utf16, Charset::Utf8, "\xFE\xFF" + Be(u"a\n") + "\xD8\x00"s + Be(u"b"), "a\n",
                 "line 2, column 1, byte 6: invalid UTF-16 input 0xD8 0x00"},
        StopCase{Charset::Utf16, Charset::Utf8, "a\x00"s "b", "a", "line 1, column 2, byte 2: invalid UTF-16 input 0x62 (incomplete character)"},
        StopCase{Charset::Utf16, Charset::Utf8, "\xFF", "", "line 1, column 1, byte 0: invalid UTF-16 input 0xFF (incomplete character)"},
        StopCase{Charset::Utf16LE, Charset::Koi8R, Le(u"a\n\u00AB"), "a\n", "line 2, column 1: \xC2\xAB (U+00AB) has no code in KOI8-R"},
        StopCase{Charset::Utf16BE, Charset::Win1251, Be(u"\U0001F600"), "",
                 "line 1, column 1: \xF0\x9F\x98\x80 (U+1F600) has no code in Windows-1251"},
        StopCase{Charset::Utf16LE, Charset::Win1251, Le(u"a\uFEFF"), "a", "line 1, column 2: U+FEFF has no code in Windows-1251"},
        StopCase{Charset::Utf8, Charset::Utf16LE, "a\n\xFF", Le(u"a\n"), "line 2, column 1, byte 2: invalid UTF-8 input 0xFF"},
        // Long enough for the counting in vectors: lines with bytes 0x0A in other characters, and pairs.
        StopCase{Charset::Utf16LE, Charset::Utf8, Le(Repeat(u"\u0A0A\u010A\n\U0001F600x", 40) + u"ab\U0001F600") + "\x00\xDC"s,
                 Repeat("\xE0\xA8\x8A\xC4\x8A\n\xF0\x9F\x98\x80x", 40) + "ab\xF0\x9F\x98\x80",
                 "line 41, column 6, byte 488: invalid UTF-16LE input 0x00 0xDC"},
        StopCase{Charset::Utf16BE, Charset::Utf8, Be(Repeat(u"\U0001F600\u0A0A\u0A00", 30) + u"\n" + Repeat(u"\U0001F600", 20)) + "\xDC\x00"s,
                 Repeat("\xF0\x9F\x98\x80\xE0\xA8\x8A\xE0\xA8\x80", 30) + "\n" + Repeat("\xF0\x9F\x98\x80", 20),
                 "line 2, column 21, byte 322: invalid UTF-16BE input 0xDC 0x00"}));

// ---- -c and //TRANSLIT ------------------------------------------------------

struct LossCase {
    Charset from, to;
    bool omit, transliterate;
    std::string input;     // UTF-8, converted into from by iconv when from is a page
    std::string expected;  // UTF-8, converted into to by iconv
    std::uint64_t omittedCharacters, omittedInvalid;
    // Whether the converter must still give up in spite of the settings.
    bool stops;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.input; }

std::string Into(Charset c, const std::string& utf8)
{
    // Returned as it is, since a test text may hold broken bytes that iconv would refuse. For
    // another charset the text must be one the charset can hold, because the result is
    // dereferenced unasked.
    if (c == Charset::Utf8)
        return utf8;
    return *PageOracle(c).FromUtf8(utf8);
}

bool converterStopped(const Outcome& run) { return run.problem.kind != Problem::Kind::None; }

class LossTest : public testing::TestWithParam<LossCase> {};

TEST_P(LossTest, OmitsOrApproximates)
{
    const LossCase& c = GetParam();
    ConvertSettings s{c.from, c.to};
    s.omit = c.omit;
    s.transliterate = c.transliterate;
    // UTF-8 input is taken as written, invalid bytes and all.
    const std::string input = c.from == Charset::Utf8 ? c.input : Into(c.from, c.input);
    // Chunks of two bytes cut characters of three, such as № and the quotes, so a replacement must
    // also work for a character that came in two parts.
    const Outcome run = ConvertAll(s, input, 2);
    EXPECT_EQ(run.output, Into(c.to, c.expected));
    // Two counts: valid characters the target cannot show, and broken stretches of input.
    // Approximated characters are in neither.
    EXPECT_EQ(run.omittedCharacters, c.omittedCharacters);
    EXPECT_EQ(run.omittedInvalid, c.omittedInvalid);
    EXPECT_EQ(run.problem.kind != Problem::Kind::None, c.stops) << run.message;
}

// In the first case « » — № are left out, which makes 4, and the spaces around them stay. In the
// second, FF, D0 and E2 80 count as 3, since the cut-off pair is one stretch. Transliteration
// writes ™ as (TM) for KOI8-R; ✓ has no substitute, so it is dropped and counted without a stop.
// Invalid input still stops it unless omitting is on as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, LossTest,
    testing::Values(
        LossCase{Charset::Win1251, Charset::Koi8R, true, false, "«Мир» — №1", "Мир  1", 4, 0, false},
        LossCase{Charset::Utf8, Charset::Dos866, true, false, "а\xFF\xD0б\xE2\x80", "аб", 0, 3, false},
        LossCase{Charset::Win1251, Charset::Koi8R, false, true, "«Мир» „да“ — №1…", "\"Мир\" \"да\" - N1...", 0, 0,
                 false},
        LossCase{Charset::Utf8, Charset::Win1251, false, true, "Ґанок ї ™ ✓ café", "Ґанок ї ™  cafe", 1, 0, false},
        LossCase{Charset::Utf8, Charset::Koi8R, false, true, "Ґанок ї ™ café", "Ганок i (TM) cafe", 0, 0, false},
        LossCase{Charset::Dos866, Charset::Win1251, false, true, "╔═╗\n║ ║\n╚═╝ ░", "+=+\n| |\n+=+ #", 0, 0, false},
        LossCase{Charset::Utf8, Charset::Koi8R, false, true, "a\xFF" "b", "a", 0, 0, true},
        LossCase{Charset::Utf8, Charset::Koi8R, true, true, "«a»\xFF✓", "\"a\"", 1, 1, false},
        LossCase{Charset::Utf16LE, Charset::Koi8R, true, false, "«Мир» — №1", "Мир  1", 4, 0, false},
        LossCase{Charset::Utf16BE, Charset::Win1251, false, true, "Ґанок ї ™ ✓ 😀 café", "Ґанок ї ™   cafe", 2, 0, false},
        LossCase{Charset::Utf16, Charset::Iso8859_5, false, true, "«Ґанок» ї", "\"Ганок\" ї", 0, 0, false},
        LossCase{Charset::Utf8, Charset::Utf16LE, true, false, "а\xFF\xD0б", "аб", 0, 2, false},
        LossCase{Charset::MacCyrillic, Charset::Cp1125, false, true, "€ «Ґ» ≠", "EUR \"Ґ\" ", 1, 0, false}));

// -c leaves invalid UTF-16 out: lone surrogates of either kind, an odd last byte.
TEST(LossTest, InvalidUtf16IsLeftOutAndCounted)
{
    const struct {
        Charset from, to;
        std::string input, expected;
        std::uint64_t invalid;
    } cases[] = {
        {Charset::Utf16LE, Charset::Utf8, Le(u"a") + "\x00\xDC"s + Le(u"b") + "\x00\xD8"s + Le(u"c") + "\x3D", "abc", 3},
        {Charset::Utf16BE, Charset::Koi8R, "\xD8\x00\xD8\x01"s + Be(u"я\U0001F600") + "\xD8", "\xD1", 3},
        {Charset::Utf16, Charset::Utf16BE, "\xFF\xFE" + Le(u"a") + "\x00\xD8"s, Be(u"a"), 1},
        {Charset::Utf16, Charset::Utf8, "\x01", "", 1},
    };
    for (const auto& c : cases)
        for (const std::size_t chunk : {0, 1, 3}) {
            ConvertSettings s{c.from, c.to};
            s.omit = true;
            const Outcome run = ConvertAll(s, c.input, chunk);
            EXPECT_EQ(run.output, c.expected) << testing::PrintToString(c.input) << " chunk " << chunk;
            EXPECT_EQ(run.omittedInvalid, c.invalid) << testing::PrintToString(c.input);
            // Just the case into KOI8-R has a valid character the target lacks, its 😀, which is
            // counted apart from the broken units.
            EXPECT_EQ(run.omittedCharacters, c.to == Charset::Koi8R ? 1u : 0u);
            EXPECT_FALSE(converterStopped(run)) << run.message;
        }
}

// ---- the byte-order mark ----------------------------------------------------

struct BomCase {
    Charset from, to;
    // Asks for a mark at the start of the output. Some cases set it for a target that gets none.
    bool writeBom;
    std::string input, expected;
    bool omit = false;
};

void PrintTo(const BomCase& c, std::ostream* os) { *os << c.input; }

class BomTest : public testing::TestWithParam<BomCase> {};

TEST_P(BomTest, DroppedIntoEightBitWrittenOnlyWhenAsked)
{
    const BomCase& c = GetParam();
    ConvertSettings s{c.from, c.to};
    s.writeBom = c.writeBom;
    s.omit = c.omit;
    // Chunks of 1 and 2 bytes cut the three-byte UTF-8 mark, so it must be recognised across
    // calls. Each size gets a fresh converter from ConvertAll, so a mark already seen in one run
    // does not affect the next.
    for (const std::size_t chunk : {0, 1, 2, 3}) {
        const Outcome run = ConvertAll(s, c.input, chunk);
        EXPECT_EQ(run.output, c.expected) << "chunk " << chunk;
        EXPECT_EQ(run.problem.kind, Problem::Kind::None) << run.message;
    }
}

// U+FEFF as UTF-8.
const std::string Bom = "\xEF\xBB\xBF";

// A mark already present is not doubled when one is asked for, and an 8-bit target gets none even
// then. Plain UTF-16 as a target begins with FF FE whether asked or not, for empty input too; the
// LE and BE forms wait to be asked. Plain UTF-16 as a source uses up one mark: FE FF followed by a
// second U+FEFF and a gives the UTF-8 mark and a, as the second one is text.
INSTANTIATE_TEST_SUITE_P(
    Cases, BomTest,
    testing::Values(BomCase{Charset::Utf8, Charset::Win1251, false, Bom + "\xD0\xAF", "\xDF"},
                    BomCase{Charset::Utf8, Charset::Koi8R, true, Bom + "a", "a"},
                    BomCase{Charset::Utf8, Charset::Utf8, false, Bom + "a" + Bom, Bom + "a" + Bom},
                    BomCase{Charset::Utf8, Charset::Utf8, true, "a", Bom + "a"},
                    BomCase{Charset::Utf8, Charset::Utf8, true, Bom + "a", Bom + "a"},
                    BomCase{Charset::Utf8, Charset::Utf8, true, "", Bom},
                    // Invalid input left out before the first character: the mark still comes first.
                    BomCase{Charset::Utf8, Charset::Utf8, true, "\xFF" "abc \xD0\xAF", Bom + "abc \xD0\xAF", true},
                    BomCase{Charset::Utf8, Charset::Utf8, true, "\xFF", Bom, true},
                    BomCase{Charset::Win1251, Charset::Utf8, true, "\xDF", Bom + "\xD0\xAF"},
                    BomCase{Charset::Win1251, Charset::Utf8, true, "", Bom},
                    BomCase{Charset::Koi8R, Charset::Utf8, false, "\xF1", "\xD0\xAF"},
                    // UTF-16LE and BE keep one as iconv does; plain UTF-16 takes it for the byte order.
                    BomCase{Charset::Utf16LE, Charset::Utf8, false, "\xFF\xFE" + Le(u"a"), Bom + "a"},
                    BomCase{Charset::Utf16BE, Charset::Utf8, true, "\xFE\xFF" + Be(u"a"), Bom + "a"},
                    BomCase{Charset::Utf16LE, Charset::Win1251, false, "\xFF\xFE" + Le(u"Я"), "\xDF"},
                    BomCase{Charset::Utf16LE, Charset::Utf16BE, false, "\xFF\xFE" + Le(u"a"), "\xFE\xFF" + Be(u"a")},
                    BomCase{Charset::Utf16, Charset::Utf8, false, "\xFF\xFE" + Le(u"a\uFEFF"), "a" + Bom},
                    BomCase{Charset::Utf16, Charset::Utf8, false, "\xFE\xFF" + Be(u"\uFEFFa"), Bom + "a"},
                    BomCase{Charset::Utf16, Charset::Utf8, false, Le(u"Я"), "\xD0\xAF"},
                    BomCase{Charset::Utf16, Charset::Utf8, true, "\xFE\xFF" + Be(u"a"), Bom + "a"},
                    BomCase{Charset::Utf16, Charset::Koi8R, false, "\xFE\xFF" + Be(u"Я"), "\xF1"},
                    BomCase{Charset::Utf16, Charset::Utf16BE, false, "\xFF\xFE" + Le(u"a"), Be(u"a")},
                    BomCase{Charset::Utf16, Charset::Utf16BE, true, "\xFF\xFE" + Le(u"a"), "\xFE\xFF" + Be(u"a")},
                    BomCase{Charset::Utf16, Charset::Utf16, false, "\xFE\xFF" + Be(u"a"), "\xFF\xFE" + Le(u"a")},
                    BomCase{Charset::Utf16, Charset::Utf8, false, "\xFF\xFE", ""},
                    BomCase{Charset::Utf16, Charset::Utf8, false, "", ""},
                    BomCase{Charset::Utf8, Charset::Utf16, false, "a", "\xFF\xFE" + Le(u"a")},
                    BomCase{Charset::Utf8, Charset::Utf16, false, Bom + "a", "\xFF\xFE" + Le(u"a")},
                    BomCase{Charset::Utf8, Charset::Utf16, false, "", "\xFF\xFE"},
                    BomCase{Charset::Utf8, Charset::Utf16LE, false, "a", Le(u"a")},
                    BomCase{Charset::Utf8, Charset::Utf16LE, true, "a", "\xFF\xFE" + Le(u"a")},
                    BomCase{Charset::Win1251, Charset::Utf16, false, "\xDF", "\xFF\xFE" + Le(u"Я")},
                    BomCase{Charset::Win1251, Charset::Utf16BE, true, "\xDF", "\xFE\xFF" + Be(u"Я")},
                    BomCase{Charset::Koi8U, Charset::Utf16BE, false, "\xA4", Be(u"є")}));

TEST(BomTest, OneLaterInTheTextIsACharacterLikeAnyOther)
{
    // The special treatment ends with the first character. After the a, U+FEFF is looked up in the
    // page like the rest, found missing, and reported at column 2.
    const Outcome run = ConvertAll({Charset::Utf8, Charset::Win1251}, "a" + Bom);
    EXPECT_EQ(run.message, "line 1, column 2: U+FEFF has no code in Windows-1251");
}

} // namespace
