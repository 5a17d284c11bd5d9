#pragma once
// The character sets the command line converts between: what character each
// byte of an 8-bit page stands for, and back.

#include <array>
#include <cstdint>
#include <string_view>

namespace recode {

// Utf16 is read in the byte order its byte-order mark gives, little-endian
// without one, and written little-endian after a mark.
enum class Charset : std::uint8_t {
    Win1251, Koi8R, Dos866, Win1252, Latin1, Utf8,
    Koi8U, Iso8859_5, MacCyrillic, Cp1125,
    Utf16LE, Utf16BE, Utf16,
};
inline constexpr int CharsetCount = 13;

constexpr bool IsUtf16(Charset c) { return c == Charset::Utf16LE || c == Charset::Utf16BE || c == Charset::Utf16; }
// A character a byte: neither UTF-8 nor UTF-16.
constexpr bool IsEightBit(Charset c) { return c != Charset::Utf8 && !IsUtf16(c); }

inline constexpr char32_t Unassigned = 0xFFFFFFFF;

// The Unicode character of each byte of an 8-bit charset; Unassigned where
// the page assigns none (Windows-1251: 0x98; Windows-1252: 0x81 0x8D 0x8F
// 0x90 0x9D). Latin1 maps byte b to U+00bb. For Utf8: the characters a single
// byte stands for, ASCII, and Unassigned from 0x80 on; for the UTF-16 forms
// Unassigned throughout.
const std::array<char32_t, 256>& CodePoints(Charset page);

// The byte of cp in an 8-bit charset, or -1 when it has none (for Utf8: cp
// itself below 0x80; for UTF-16 always -1).
int ByteOf(Charset page, char32_t cp);

// "Windows-1251", "KOI8-R", "CP866", "Windows-1252", "ISO-8859-1", "UTF-8",
// "KOI8-U", "ISO-8859-5", "MacCyrillic", "CP1125", "UTF-16LE", "UTF-16BE", "UTF-16".
std::string_view DisplayName(Charset c);

} // namespace recode
