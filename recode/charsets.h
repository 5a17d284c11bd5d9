#pragma once
// The character sets the command line converts between: what character each
// byte of an 8-bit page stands for, and back.

#include <array>
#include <cstdint>
#include <string_view>

namespace recode {

enum class Charset : std::uint8_t { Win1251, Koi8R, Dos866, Win1252, Latin1, Utf8 };

inline constexpr char32_t Unassigned = 0xFFFFFFFF;

// The Unicode character of each byte of an 8-bit charset; Unassigned where
// the page assigns none (Windows-1251: 0x98; Windows-1252: 0x81 0x8D 0x8F
// 0x90 0x9D). Latin1 maps byte b to U+00bb. For Utf8: the characters a single
// byte stands for, ASCII, and Unassigned from 0x80 on.
const std::array<char32_t, 256>& CodePoints(Charset page);

// The byte of cp in an 8-bit charset, or -1 when it has none (for Utf8: cp
// itself below 0x80).
int ByteOf(Charset page, char32_t cp);

// "Windows-1251", "KOI8-R", "CP866", "Windows-1252", "ISO-8859-1", "UTF-8".
std::string_view DisplayName(Charset c);

} // namespace recode
