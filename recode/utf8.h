#pragma once
// UTF-8, one character at a time, as the standard defines it: no overlong
// forms, no surrogates, nothing above U+10FFFF. The converter builds on these;
// they keep no state and never read past what they are given.

#include <cstddef>
#include <cstdint>

namespace recode::utf8 {

enum class Decoded {
    Character,   // cp and length are the character and its bytes (1..4)
    Invalid,     // length bytes (1..3) are no character: the lead and the continuation bytes that fit it
    Incomplete,  // the avail bytes begin a character that they cut off; length == avail
};

// The character at p, reading at most avail (>= 1) bytes. Invalid takes the
// longest start that could have been a character, so a decoder that skips
// length bytes and tries again resynchronises on the next possible lead.
inline Decoded Decode(const std::uint8_t* p, std::size_t avail, char32_t& cp, std::size_t& length)
{
    const std::uint8_t b0 = p[0];
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b0 < 0x80) {
        cp = b0;
        length = 1;
        return Decoded::Character;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // overlong below U+0800
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // overlong below U+10000
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        length = 1;
        return Decoded::Invalid;
    }
    for (std::size_t k = 1; k < need; ++k) {
        if (k >= avail) {
            length = k;
            return Decoded::Incomplete;
        }
        const std::uint8_t b = p[k];
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
            length = k;
            return Decoded::Invalid;
        }
        cp = cp << 6 | (b & 0x3F);
    }
    length = need;
    return Decoded::Character;
}

// Writes cp (at most U+10FFFF, no surrogate) to out, which has room for 4
// bytes; gives the number written.
inline std::size_t Encode(char32_t cp, std::uint8_t* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<std::uint8_t>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<std::uint8_t>(0xC0 | cp >> 6);
        out[1] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<std::uint8_t>(0xE0 | cp >> 12);
        out[1] = static_cast<std::uint8_t>(0x80 | (cp >> 6 & 0x3F));
        out[2] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<std::uint8_t>(0xF0 | cp >> 18);
    out[1] = static_cast<std::uint8_t>(0x80 | (cp >> 12 & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (cp >> 6 & 0x3F));
    out[3] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    return 4;
}

} // namespace recode::utf8
