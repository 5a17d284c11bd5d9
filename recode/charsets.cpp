/*
 * Gives the character of a byte and the byte of a character. CodePoints picks a table of 256
 * characters, and ByteOf searches the other way through a Reverse built from that same table, so
 * the two directions agree. The Reverse objects for all charsets are built together at the first
 * ByteOf call and are only read afterwards.
 */
#include "recode/charsets.h"

#include <memory>
#include <vector>

namespace recode {
namespace {

#include "recode/charsets_tables.inc"

constexpr std::array<char32_t, 256> MakeUtf8Singles()
{
    std::array<char32_t, 256> t{};
    // A byte from 0x80 on is only part of a UTF-8 character, so alone it stands for none.
    for (unsigned b = 0; b < 256; ++b)
        t[b] = b < 0x80 ? b : Unassigned;
    return t;
}
constexpr std::array<char32_t, 256> kUtf8 = MakeUtf8Singles();

constexpr std::array<char32_t, 256> MakeNone()
{
    std::array<char32_t, 256> t{};
    // Zero would mean the character U+0000, so the table has to be filled explicitly.
    t.fill(Unassigned);
    return t;
}
constexpr std::array<char32_t, 256> kNone = MakeNone();

constexpr int kCharsets = CharsetCount;

// Every character of these pages is below U+10000: a 256-entry block per
// high byte that occurs, found through the high byte.
struct Reverse {
    std::array<std::uint8_t, 256> blockOf{};      // 0: no character with this high byte
    std::vector<std::array<std::int16_t, 256>> blocks;

    explicit Reverse(const std::array<char32_t, 256>& forward)
    {
        // Block 0 holds only -1 and serves all the high bytes that do not occur, so ByteOf needs
        // no test for them.
        blocks.emplace_back();
        blocks[0].fill(-1);
        for (int b = 0; b < 256; ++b) {
            const char32_t cp = forward[b];
            // Unassigned must be skipped: shifted right by 8 it would lie far outside blockOf.
            if (cp == Unassigned)
                continue;
            const unsigned high = cp >> 8;
            if (blockOf[high] == 0) {
                // The number is taken before the block is added, so the first real block is number
                // 1 and 0 keeps its meaning.
                blockOf[high] = static_cast<std::uint8_t>(blocks.size());
                blocks.emplace_back();
                blocks.back().fill(-1);
            }
            // This reference is taken after emplace_back, which may move the blocks.
            auto& slot = blocks[blockOf[high]][cp & 0xFF];
            if (slot < 0)  // the first byte wins should a page repeat a character
                slot = static_cast<std::int16_t>(b);
        }
    }
};

const Reverse& ReverseOf(Charset page)
{
    // A local static is initialised once, even when several threads come here first together.
    static const auto all = [] {
        std::array<std::unique_ptr<Reverse>, kCharsets> r;
        for (int c = 0; c < kCharsets; ++c)
            r[c] = std::make_unique<Reverse>(CodePoints(static_cast<Charset>(c)));
        return r;
    }();
    // The remainder keeps a value that is no enumerator inside the array.
    return *all[static_cast<int>(page) % kCharsets];
}

} // namespace

const std::array<char32_t, 256>& CodePoints(Charset page)
{
    switch (page) {
    case Charset::Win1251: return kWin1251;
    case Charset::Koi8R: return kKoi8R;
    case Charset::Dos866: return kDos866;
    case Charset::Win1252: return kWin1252;
    case Charset::Latin1: return kLatin1;
    case Charset::Koi8U: return kKoi8U;
    case Charset::Iso8859_5: return kIso8859_5;
    case Charset::MacCyrillic: return kMacCyrillic;
    case Charset::Cp1125: return kCp1125;
    case Charset::Utf8: return kUtf8;
    case Charset::Utf16LE:
    case Charset::Utf16BE:
    case Charset::Utf16: break;
    }
    return kNone;
}

int ByteOf(Charset page, char32_t cp)
{
    // blockOf has 256 entries, enough for characters up to U+FFFF.
    if (cp > 0xFFFF)
        return -1;
    const Reverse& r = ReverseOf(page);
    // U+0410 has high byte 0x04 and low byte 0x10; in the block for 0x04, Windows-1251 has 0xC0 at
    // that place.
    return r.blocks[r.blockOf[cp >> 8]][cp & 0xFF];
}

std::string_view DisplayName(Charset c)
{
    switch (c) {
    case Charset::Win1251: return "Windows-1251";
    case Charset::Koi8R: return "KOI8-R";
    case Charset::Dos866: return "CP866";
    case Charset::Win1252: return "Windows-1252";
    case Charset::Latin1: return "ISO-8859-1";
    case Charset::Utf8: return "UTF-8";
    case Charset::Koi8U: return "KOI8-U";
    case Charset::Iso8859_5: return "ISO-8859-5";
    case Charset::MacCyrillic: return "MacCyrillic";
    case Charset::Cp1125: return "CP1125";
    case Charset::Utf16LE: return "UTF-16LE";
    case Charset::Utf16BE: return "UTF-16BE";
    case Charset::Utf16: return "UTF-16";
    }
    return {};
}

} // namespace recode
