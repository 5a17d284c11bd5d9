#pragma once
// The converter's fast paths: each takes the characters it knows how to do,
// the common ones, and stops before the first it leaves to the converter's
// careful step (a character the target lacks, invalid or cut-off input, the
// rarer characters). Every variant gives the same bytes as the plain one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "recode/charsets.h"

namespace recode::fast {

// 8-bit page to UTF-8.
struct ToUtf8Table {
    // Each byte's UTF-8 bytes in the low three bytes (first byte lowest), the
    // length in the top byte; 0 for an unassigned byte.
    std::array<std::uint32_t, 256> utf8{};
    // For bytes 0x80..0xFF whose character is below U+0800: the two bytes;
    // lead 0 when the character takes three.
    alignas(32) std::array<std::uint8_t, 128> lead{};
    alignas(32) std::array<std::uint8_t, 128> trail{};
    // For bytes 0x80..0xFF: the character less U+0400 when it is U+0400..U+047F,
    // 0x80 otherwise.
    alignas(32) std::array<std::uint8_t, 128> cyrillic{};
    // For bytes 0x80..0xFF, whatever the length: the first, second and third
    // of the UTF-8 bytes (0 past the last; first 0 for an unassigned byte).
    alignas(64) std::array<std::uint8_t, 128> first{};
    alignas(64) std::array<std::uint8_t, 128> second{};
    alignas(64) std::array<std::uint8_t, 128> third{};
};
ToUtf8Table MakeToUtf8(Charset page);

// UTF-8 to an 8-bit page.
struct FromUtf8Table {
    // The byte of each character below U+0800, -1 when the page lacks it.
    std::array<std::int16_t, 0x800> twoByte{};
    // The byte of U+0400..U+047F, 0 when the page lacks it.
    alignas(32) std::array<std::uint8_t, 128> cyrillic{};
    // The byte of each character U+2000..U+25FF (punctuation, the currency
    // signs, №, ™, box drawing, the blocks: the three-byte characters of
    // these pages), -1 when the page lacks it.
    std::array<std::int16_t, 0x600> threeByte{};
    // For the AVX-512 path, 0 when the page lacks it: the byte of U+0080..U+00FF;
    // of U+2000..U+203F then U+2100..U+213F (dashes, quotes, the ellipsis, №, ™);
    // of U+2500..U+257F (box drawing).
    alignas(64) std::array<std::uint8_t, 128> latin{};
    alignas(64) std::array<std::uint8_t, 128> punctuation{};
    alignas(64) std::array<std::uint8_t, 128> box{};
};
inline constexpr char32_t ThreeByteFirst = 0x2000;
FromUtf8Table MakeFromUtf8(Charset page);

// Each gives the input bytes taken and sets written to the bytes put out; out
// has room for 3 * n + 16 bytes (the last 16 only scribbled on). A UTF-8
// sequence cut by the end of the input is never taken.
using ToUtf8Function = std::size_t (*)(const ToUtf8Table&, const std::uint8_t* in, std::size_t n,
                                       std::uint8_t* out, std::size_t& written);
using FromUtf8Function = std::size_t (*)(const FromUtf8Table&, const std::uint8_t* in, std::size_t n,
                                         std::uint8_t* out, std::size_t& written);

// UTF-16, its code units in the byte order big says, to and from the others.
// Each takes whole units, never a surrogate (the careful step does pairs,
// and tells a lone one), and stops where the plain step must decide; out has
// room for 3 * n + 16 bytes.
using Utf16ToUtf8Function = std::size_t (*)(const std::uint8_t* in, std::size_t n, bool big, std::uint8_t* out,
                                            std::size_t& written);
using Utf8ToUtf16Function = std::size_t (*)(const std::uint8_t* in, std::size_t n, bool big, std::uint8_t* out,
                                            std::size_t& written);

struct Paths {
    std::string_view name;
    ToUtf8Function toUtf8;
    FromUtf8Function fromUtf8;
    Utf16ToUtf8Function utf16ToUtf8;
    Utf8ToUtf16Function utf8ToUtf16;
};

// 8-bit page to UTF-16: each byte's code unit, 0xFFFF for an unassigned one.
struct ToUtf16Table {
    std::array<std::uint16_t, 256> unit{};
};
ToUtf16Table MakeToUtf16(Charset page);
std::size_t EightBitToUtf16(const ToUtf16Table& t, const std::uint8_t* in, std::size_t n, bool big,
                            std::uint8_t* out, std::size_t& written);
// UTF-16 to an 8-bit page, through the page's table from UTF-8.
std::size_t Utf16ToEightBit(const FromUtf8Table& t, const std::uint8_t* in, std::size_t n, bool big,
                            std::uint8_t* out, std::size_t& written);
// UTF-16 to UTF-16, in the byte order bigOut says.
std::size_t Utf16ToUtf16(const std::uint8_t* in, std::size_t n, bool big, bool bigOut, std::uint8_t* out,
                         std::size_t& written);

// The variants this machine can run, the plain one first, the fastest last.
std::span<const Paths> AvailablePaths();

// The variant the converter runs: the fastest, or the one UsePaths named.
const Paths& ChosenPaths();
// The converter runs the variant of that name from now on, as on a processor
// without the faster ones. False, and nothing changed, when this machine has
// none so named.
bool UsePaths(std::string_view name);

// How many of the n bytes are value; how many are UTF-8 continuation bytes.
std::size_t CountByte(const std::uint8_t* p, std::size_t n, std::uint8_t value);
std::size_t CountContinuation(const std::uint8_t* p, std::size_t n);

// How many of the units UTF-16 code units u (in the byte order big says) have
// (u & mask) == value.
std::size_t CountUnits(const std::uint8_t* p, std::size_t units, bool big, std::uint16_t mask, std::uint16_t value);

// UTF-8 checked and copied: ASCII and well-formed sequences of two to four bytes.
std::size_t CopyValidUtf8(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

} // namespace recode::fast
