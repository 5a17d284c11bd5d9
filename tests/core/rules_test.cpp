// Every code in every direction, held against the system's own code page
// tables (iconv), which share nothing with the rules under test.
#include <gtest/gtest.h>

#include <iconv.h>

#include <array>
#include <cstdint>
#include <optional>

#include "recode/recode.h"

namespace {

using recode::Direction;

struct Pages {
    const char* source;
    const char* target;
};

Pages PagesOf(Direction d)
{
    switch (d) {
    case recode::W_U: return {"CP1251", "KOI8-R"};
    case recode::U_W: return {"KOI8-R", "CP1251"};
    case recode::W_D: return {"CP1251", "CP866"};
    case recode::U_D: return {"KOI8-R", "CP866"};
    case recode::D_U: return {"CP866", "KOI8-R"};
    case recode::D_W: return {"CP866", "CP1251"};
    }
    return {nullptr, nullptr};
}

// Converts one byte between two iconv encodings; nullopt when it has no
// counterpart there.
std::optional<std::uint32_t> Iconv(const char* to, const char* from, const char* in, std::size_t inLen)
{
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " -> " << to;
    std::array<char, 8> out{};
    char* inp = const_cast<char*>(in);
    char* outp = out.data();
    std::size_t outLeft = out.size();
    const std::size_t r = iconv(cd, &inp, &inLen, &outp, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1))
        return std::nullopt;
    const std::size_t produced = out.size() - outLeft;
    std::uint32_t value = 0;
    for (std::size_t i = produced; i-- > 0;)
        value = value << 8 | static_cast<std::uint8_t>(out[i]);
    return value;
}

// What the byte must become: the same letter in the target page for the 66
// letters U+0410..U+044F, U+0401 and U+0451, the code itself for everything
// else, and a space for the DOS pseudo-graphics going to KOI8-R.
int Expected(Direction d, int code)
{
    if (d < 1 || d > 6)
        return code;
    const Pages pages = PagesOf(d);
    const char byte = static_cast<char>(code);
    const auto unicode = Iconv("UTF-32LE", pages.source, &byte, 1);
    if (unicode && ((*unicode >= 0x410 && *unicode <= 0x44F) || *unicode == 0x401 || *unicode == 0x451)) {
        const std::uint32_t u = *unicode;
        const char utf32[4] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8), 0, 0};
        const auto target = Iconv(pages.target, "UTF-32LE", utf32, 4);
        EXPECT_TRUE(target.has_value());
        return target ? static_cast<int>(*target) : -1;
    }
    if (d == recode::D_U && code >= 176 && code <= 223)
        return 32;
    return code;
}

class EveryCode : public ::testing::TestWithParam<int> {};

TEST_P(EveryCode, MatchesTheCodePagesAndTheTableAndTheBulkPath)
{
    const auto d = static_cast<Direction>(GetParam());
    std::array<std::uint8_t, 256> all{};
    for (int code = 0; code < 256; ++code)
        all[static_cast<std::size_t>(code)] = static_cast<std::uint8_t>(code);
    std::array<std::uint8_t, 256> bulk{};
    recode::Translate(d, all.data(), bulk.data(), all.size());

    int changed = 0;
    for (int code = 0; code < 256; ++code) {
        const int want = Expected(d, code);
        const int got = recode::RecodeByte(d, static_cast<std::int16_t>(code));
        EXPECT_EQ(got, want) << "direction " << GetParam() << " code " << code;
        EXPECT_EQ(recode::TableFor(d)[static_cast<std::size_t>(code)], want) << "table, code " << code;
        EXPECT_EQ(bulk[static_cast<std::size_t>(code)], want) << "bulk, code " << code;
        changed += got != code;
    }
    const int wantChanged = d == recode::D_U ? 114 : (d >= 1 && d <= 6 ? 66 : 0);
    EXPECT_EQ(changed, wantChanged);
}

INSTANTIATE_TEST_SUITE_P(Directions0To6, EveryCode, ::testing::Range(0, 7));

// The worked examples, as a reader of the code pages would check them by hand.
TEST(RecodeByte, KnownLetters)
{
    struct Case {
        Direction d;
        int in, out;
    } const cases[] = {
        {recode::W_U, 192, 225}, {recode::W_U, 193, 226}, {recode::W_U, 255, 209}, {recode::W_U, 254, 192},
        {recode::U_W, 193, 224}, {recode::U_W, 225, 192},
        {recode::W_D, 192, 128}, {recode::W_D, 239, 175}, {recode::W_D, 240, 224}, {recode::W_D, 255, 239},
        {recode::U_D, 193, 160}, {recode::U_D, 225, 128},
        {recode::D_U, 128, 225}, {recode::D_U, 176, 32},  {recode::D_U, 223, 32},
        {recode::D_W, 128, 192}, {recode::D_W, 239, 255}, {recode::D_W, 176, 176},
        // Ё and ё, capital first
        {recode::W_U, 168, 179}, {recode::W_U, 184, 163}, {recode::U_W, 179, 168}, {recode::U_W, 163, 184},
        {recode::W_D, 168, 240}, {recode::W_D, 184, 241}, {recode::U_D, 179, 240}, {recode::U_D, 163, 241},
        {recode::D_U, 240, 179}, {recode::D_U, 241, 163}, {recode::D_W, 240, 168}, {recode::D_W, 241, 184},
        // A Windows Ё or ё that an older conversion left in a KOI8-R file is
        // no letter there, and comes back as it went.
        {recode::U_W, 168, 168}, {recode::U_W, 184, 184},
        {static_cast<Direction>(0), 200, 200}, {static_cast<Direction>(7), 200, 200},
        {static_cast<Direction>(-1), 130, 130},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recode::RecodeByte(c.d, static_cast<std::int16_t>(c.in)), c.out)
            << recode::DirectionName(c.d) << " " << c.in;
}

TEST(RecodeByte, AsciiNeverMoves)
{
    for (int d = -1; d <= 8; ++d)
        for (int code = 0; code < 128; ++code)
            EXPECT_EQ(recode::RecodeByte(static_cast<Direction>(d), static_cast<std::int16_t>(code)), code);
}

} // namespace
