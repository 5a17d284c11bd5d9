#include "recode/fast_paths.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The paths below use per-function target attributes and CPU builtins of GCC and Clang, so other
// compilers and processors get the plain path alone.
#define RECODE_X86_PATHS 1
#include <immintrin.h>
#endif

namespace recode::fast {

ToUtf8Table MakeToUtf8(Charset page)
{
    ToUtf8Table t;
    const auto& cps = CodePoints(page);
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = cps[b];
        std::uint32_t e = 0;
        if (cp == Unassigned)
            e = 0;
        else if (cp < 0x80)
            e = cp | 1u << 24;
        else if (cp < 0x800)
            e = (0xC0 | cp >> 6) | (0x80 | (cp & 0x3F)) << 8 | 2u << 24;
        else
            e = (0xE0 | cp >> 12) | (0x80 | (cp >> 6 & 0x3F)) << 8 | (0x80 | (cp & 0x3F)) << 16 | 3u << 24;
        t.utf8[b] = e;
        if (b >= 0x80)
            t.cyrillic[b - 0x80] = static_cast<std::uint8_t>(cp >= 0x400 && cp < 0x480 ? cp - 0x400 : 0x80);
        if (b >= 0x80 && cp != Unassigned && cp >= 0x80 && cp < 0x800) {
            t.lead[b - 0x80] = static_cast<std::uint8_t>(0xC0 | cp >> 6);
            t.trail[b - 0x80] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
        }
        if (b >= 0x80 && cp != Unassigned) {
            t.first[b - 0x80] = static_cast<std::uint8_t>(e);
            t.second[b - 0x80] = static_cast<std::uint8_t>(e >> 8);
            t.third[b - 0x80] = static_cast<std::uint8_t>(e >> 16);
        }
    }
    return t;
}

// Builds two kinds of table. The scalar ones keep the negative result of ByteOf for a character
// the page lacks; the byte tables for the vector loops put 0 there, which sends such a character
// to the scalar step for the final decision.
FromUtf8Table MakeFromUtf8(Charset page)
{
    FromUtf8Table t;
    for (char32_t cp = 0; cp < 0x800; ++cp)
        t.twoByte[cp] = static_cast<std::int16_t>(ByteOf(page, cp));
    // FromUtf8Scalar indexes this with the low six bits of the second and third bytes, up to 0x5FF
    // for E2 97 BF, so the table has to start at U+2000 and reach U+25FF.
    for (char32_t cp = 0; cp < t.threeByte.size(); ++cp)
        t.threeByte[cp] = static_cast<std::int16_t>(ByteOf(page, ThreeByteFirst + cp));
    for (char32_t cp = 0x400; cp < 0x480; ++cp) {
        const int b = ByteOf(page, cp);
        t.cyrillic[cp - 0x400] = static_cast<std::uint8_t>(b < 0 ? 0 : b);
    }
    auto byteOr0 = [&](char32_t cp) { return static_cast<std::uint8_t>(std::max(ByteOf(page, cp), 0)); };
    for (char32_t k = 0; k < 128; ++k) {
        t.latin[k] = byteOr0(0x80 + k);
        // Two ranges of 64 share this table: U+2000..U+203F in the lower half and U+2100..U+213F
        // in the upper. U+2116 lands at 64 + 0x16 = 86.
        t.punctuation[k] = byteOr0((k < 64 ? 0x2000 : 0x2100 - 64) + k);
        t.box[k] = byteOr0(0x2500 + k);
    }
    return t;
}

ToUtf16Table MakeToUtf16(Charset page)
{
    ToUtf16Table t;
    const auto& cps = CodePoints(page);
    for (int b = 0; b < 256; ++b)
        t.unit[b] = static_cast<std::uint16_t>(cps[b] == Unassigned || cps[b] > 0xFFFF ? 0xFFFF : cps[b]);
    return t;
}

namespace {

inline std::uint16_t Unit(const std::uint8_t* p, bool big)
{
    return static_cast<std::uint16_t>(big ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
}

inline void PutUnit(std::uint8_t* p, std::uint16_t u, bool big)
{
    p[big ? 0 : 1] = static_cast<std::uint8_t>(u >> 8);
    p[big ? 1 : 0] = static_cast<std::uint8_t>(u);
}

inline bool Surrogate(std::uint16_t u) { return (u & 0xF800) == 0xD800; }

} // namespace

std::size_t EightBitToUtf16(const ToUtf16Table& t, const std::uint8_t* in, std::size_t n, bool big,
                            std::uint8_t* out, std::size_t& written)
{
    std::size_t i = 0;
    for (; i < n; ++i) {
        const std::uint16_t u = t.unit[in[i]];
        if (u == 0xFFFF)
            break;
        PutUnit(out + 2 * i, u, big);
    }
    written = 2 * i;
    return i;
}

std::size_t Utf16ToEightBit(const FromUtf8Table& t, const std::uint8_t* in, std::size_t n, bool big,
                            std::uint8_t* out, std::size_t& written)
{
    std::size_t k = 0;
    for (; 2 * k + 2 <= n; ++k) {
        const std::uint16_t u = Unit(in + 2 * k, big);
        std::int16_t b;
        if (u < 0x800)
            b = t.twoByte[u];
        else if (u >= ThreeByteFirst && u < ThreeByteFirst + t.threeByte.size())
            b = t.threeByte[u - ThreeByteFirst];
        else
            break;
        if (b < 0)
            break;
        out[k] = static_cast<std::uint8_t>(b);
    }
    written = k;
    return 2 * k;
}

std::size_t Utf16ToUtf16(const std::uint8_t* in, std::size_t n, bool big, bool bigOut, std::uint8_t* out,
                         std::size_t& written)
{
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const std::uint16_t u = Unit(in + i, big);
        if (Surrogate(u))
            break;
        PutUnit(out + i, u, bigOut);
    }
    written = i;
    return i;
}

namespace {

std::size_t Utf16ToUtf8Plain(const std::uint8_t* in, std::size_t n, bool big, std::uint8_t* out,
                             std::size_t& written)
{
    std::uint8_t* o = out;
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const std::uint16_t u = Unit(in + i, big);
        if (u < 0x80) {
            *o++ = static_cast<std::uint8_t>(u);
        } else if (u < 0x800) {
            o[0] = static_cast<std::uint8_t>(0xC0 | u >> 6);
            o[1] = static_cast<std::uint8_t>(0x80 | (u & 0x3F));
            o += 2;
        } else if (!Surrogate(u)) {
            o[0] = static_cast<std::uint8_t>(0xE0 | u >> 12);
            o[1] = static_cast<std::uint8_t>(0x80 | (u >> 6 & 0x3F));
            o[2] = static_cast<std::uint8_t>(0x80 | (u & 0x3F));
            o += 3;
        } else {
            break;
        }
    }
    written = static_cast<std::size_t>(o - out);
    return i;
}

// ASCII and the characters of two and three bytes below U+10000, no
// surrogate, no overlong form.
std::size_t Utf8ToUtf16Plain(const std::uint8_t* in, std::size_t n, bool big, std::uint8_t* out,
                             std::size_t& written)
{
    std::uint8_t* o = out;
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b0 = in[i];
        std::uint16_t u;
        if (b0 < 0x80) {
            u = b0;
            i += 1;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            if (i + 1 >= n || (in[i + 1] & 0xC0) != 0x80)
                break;
            u = static_cast<std::uint16_t>((b0 & 0x1F) << 6 | (in[i + 1] & 0x3F));
            i += 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            if (i + 2 >= n || (in[i + 1] & 0xC0) != 0x80 || (in[i + 2] & 0xC0) != 0x80)
                break;
            u = static_cast<std::uint16_t>((b0 & 0x0F) << 12 | (in[i + 1] & 0x3F) << 6 | (in[i + 2] & 0x3F));
            if (u < 0x800 || Surrogate(u))
                break;
            i += 3;
        } else {
            break;
        }
        PutUnit(o, u, big);
        o += 2;
    }
    written = static_cast<std::size_t>(o - out);
    return i;
}

// Loads eight bytes from any alignment and tests their top bits together. The word is filled in
// even when the answer is false, but callers store it only when it is true.
inline bool Ascii8(const std::uint8_t* p, std::uint64_t& word)
{
    std::memcpy(&word, p, 8);
    return (word & 0x8080808080808080ull) == 0;
}

// Characters starting before limit (reading up to n); gives where it stopped.
inline std::size_t ToUtf8Scalar(const ToUtf8Table& t, const std::uint8_t* in, std::size_t i, std::size_t limit,
                                std::uint8_t*& o)
{
    while (i < limit) {
        std::uint64_t word;
        // The bound is limit, not the end of the input, so a caller that asks for one block or one
        // character does not get more.
        if (i + 8 <= limit && Ascii8(in + i, word)) {
            std::memcpy(o, &word, 8);
            o += 8;
            i += 8;
            continue;
        }
        const std::uint32_t e = t.utf8[in[i]];
        // An unassigned byte ends the run with i still on it, which is how callers learn where the
        // run broke.
        if (e == 0)
            break;
        // Four bytes are stored whatever the length, which avoids a branch. The surplus, including
        // the length byte, is overwritten by the next character, or lies past the written count
        // after the last one.
        std::memcpy(o, &e, 4);
        o += e >> 24;
        ++i;
    }
    return i;
}

// A character must start before limit but may read up to n, so the result can pass limit by one or
// two bytes: with limit 32, a D0 at 31 gives 33. A result below limit means the run stopped at a
// character that is invalid, cut short, missing from the page or of a form not handled here.
inline std::size_t FromUtf8Scalar(const FromUtf8Table& t, const std::uint8_t* in, std::size_t i,
                                  std::size_t limit, std::size_t n, std::uint8_t*& o)
{
    while (i < limit) {
        std::uint64_t word;
        if (i + 8 <= limit && Ascii8(in + i, word)) {
            std::memcpy(o, &word, 8);
            o += 8;
            i += 8;
            continue;
        }
        const std::uint8_t b0 = in[i];
        if (b0 < 0x80) {
            *o++ = b0;
            ++i;
            continue;
        }
        // An E2 with fewer than two bytes after it falls through to the two-byte test, which
        // rejects it as above 0xDF, so a cut character is left unread.
        if (b0 == 0xE2 && i + 2 < n) {
            // E2 80..97 xx is U+2000..U+25FF: no overlong form, no surrogate.
            const std::uint8_t b1 = in[i + 1], b2 = in[i + 2];
            if (b1 < 0x80 || b1 > 0x97 || (b2 & 0xC0) != 0x80)
                break;
            // E2 80 94 (U+2014) gives index 0 << 6 | 0x14, the entry for U+2000 + 0x14.
            const std::int16_t v = t.threeByte[(b1 & 0x3F) << 6 | (b2 & 0x3F)];
            if (v < 0)
                break;
            *o++ = static_cast<std::uint8_t>(v);
            i += 3;
            continue;
        }
        // C0 and C1 could only begin overlong forms, and a continuation byte cannot start a
        // character. Leads above 0xDF other than E2 stop here too, even when what they begin is
        // valid UTF-8.
        if (b0 < 0xC2 || b0 > 0xDF || i + 1 >= n)
            break;
        const std::uint8_t b1 = in[i + 1];
        if ((b1 & 0xC0) != 0x80)
            break;
        const std::int16_t v = t.twoByte[(b0 & 0x1F) << 6 | (b1 & 0x3F)];
        if (v < 0)
            break;
        *o++ = static_cast<std::uint8_t>(v);
        i += 2;
    }
    return i;
}

// A result below n is the position of the first unassigned byte.
std::size_t ToUtf8Plain(const ToUtf8Table& t, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                        std::size_t& written)
{
    std::uint8_t* o = out;
    const std::size_t i = ToUtf8Scalar(t, in, 0, n, o);
    written = static_cast<std::size_t>(o - out);
    return i;
}

// Limit and n are the same here, so the result never exceeds n; when it is lower, the character at
// that position was not converted and nothing was written for it.
std::size_t FromUtf8Plain(const FromUtf8Table& t, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                          std::size_t& written)
{
    std::uint8_t* o = out;
    const std::size_t i = FromUtf8Scalar(t, in, 0, n, n, o);
    written = static_cast<std::size_t>(o - out);
    return i;
}

#if defined(RECODE_X86_PATHS)

// Byte shuffles, one row for each 8-bit mask: the indices that emit(m, put)
// puts, then indices that give zero; length, how many it put.
template <typename Emit>
struct ShuffleRows {
    alignas(16) std::uint8_t shuffle[256][16];
    std::uint8_t length[256];
    constexpr explicit ShuffleRows(Emit emit) : shuffle{}, length{}
    {
        for (int m = 0; m < 256; ++m) {
            int k = 0;
            emit(m, [&](int index) { shuffle[m][k++] = static_cast<std::uint8_t>(index); });
            length[m] = static_cast<std::uint8_t>(k);
            while (k < 16)
                shuffle[m][k++] = 0x80;
        }
    }
};

// Shuffles that keep, of eight two-byte pairs, the first byte of each and the
// second of those whose bit is clear.
constexpr ShuffleRows kPairs([](int m, auto put) {
    for (int j = 0; j < 8; ++j) {
        put(2 * j);
        if (!(m >> j & 1))
            put(2 * j + 1);
    }
});

// A lookup in a 128-entry table of bytes as eight 16-entry ones, each given
// as its difference (xor) from the one before: a shuffle leaves zero where
// its index has the top bit set, so entry x gets the differences of the
// tables 0..x/16 alone.
struct Deltas128 {
    // Each 16-byte block is held twice, since the AVX2 byte shuffle looks up within each 128-bit
    // half separately.
    __m256i d[8];
};

// Block k is table k xor table k - 1, and block 0 is the table itself. Taking the xor of blocks
// 0..q cancels everything but table q, which is what Lookup128 relies on.
[[gnu::target("avx2")]] Deltas128 MakeDeltas(const std::array<std::uint8_t, 128>& table)
{
    Deltas128 r;
    alignas(16) std::uint8_t block[16];
    for (int k = 0; k < 8; ++k) {
        for (int j = 0; j < 16; ++j)
            block[j] = static_cast<std::uint8_t>(table[16 * k + j] ^ (k ? table[16 * (k - 1) + j] : 0));
        r.d[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(block)));
    }
    return r;
}

// Index bytes must be 0..127. Subtracting 16 a step leaves the low four bits alone until the value
// goes negative, and from then on its top bit gives zero. For 37 the steps see 37, 21 and 5, each
// reading entry 5 of blocks 0 to 2; the next is -11 and adds nothing, leaving entry 5 of table 2.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Lookup128(__m256i index, const Deltas128& t)
{
    __m256i r = _mm256_shuffle_epi8(t.d[0], index);
    const __m256i sixteen = _mm256_set1_epi8(16);
    for (int k = 1; k < 8; ++k) {
        index = _mm256_sub_epi8(index, sixteen);
        r = _mm256_xor_si256(r, _mm256_shuffle_epi8(t.d[k], index));
    }
    return r;
}

// Shuffles that keep, of four characters in four bytes each, the first one,
// two or three bytes: index bit j says character j is not ASCII, bit j + 4
// that it takes three bytes.
constexpr ShuffleRows kTriples([](int m, auto put) {
    for (int j = 0; j < 4; ++j) {
        const int bytes = !(m >> j & 1) ? 1 : (m >> (j + 4) & 1) ? 3 : 2;
        for (int b = 0; b < bytes; ++b)
            put(4 * j + b);
    }
});

// 32 bytes with characters of three bytes among them, their first bytes known.
[[gnu::target("avx2"), gnu::always_inline]] inline void ThreeByteStepAvx2(__m256i v, __m256i first, __m256i index,
                                                                         std::uint32_t high,
                                                                         const Deltas128& seconds,
                                                                         const Deltas128& thirds, std::uint8_t*& o)
{
    const __m256i zero = _mm256_setzero_si256();
    // ASCII keeps its byte and has no second or third.
    const __m256i b0 = _mm256_blendv_epi8(v, first, v);
    const __m256i b1 = _mm256_and_si256(Lookup128(index, seconds), _mm256_cmpgt_epi8(zero, v));
    const __m256i b2 = _mm256_and_si256(Lookup128(index, thirds), _mm256_cmpgt_epi8(zero, v));
    const auto three = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpgt_epi8(zero, b2)));
    const __m256i p01lo = _mm256_unpacklo_epi8(b0, b1), p01hi = _mm256_unpackhi_epi8(b0, b1);
    const __m256i p2lo = _mm256_unpacklo_epi8(b2, zero), p2hi = _mm256_unpackhi_epi8(b2, zero);
    // Characters 0-3 and 16-19, 4-7 and 20-23, 8-11 and 24-27, 12-15 and 28-31.
    const __m256i q[4] = {_mm256_unpacklo_epi16(p01lo, p2lo), _mm256_unpackhi_epi16(p01lo, p2lo),
                          _mm256_unpacklo_epi16(p01hi, p2hi), _mm256_unpackhi_epi16(p01hi, p2hi)};
    for (int h = 0; h < 2; ++h)
        for (int g = 0; g < 4; ++g) {
            const int at = 16 * h + 4 * g;
            const unsigned m = (high >> at & 0xF) | (three >> at & 0xF) << 4;
            const __m128i part = h ? _mm256_extracti128_si256(q[g], 1) : _mm256_castsi256_si128(q[g]);
            const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(kTriples.shuffle[m]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(part, s));
            o += kTriples.length[m];
        }
}

[[gnu::target("avx2")]] std::size_t ToUtf8Avx2(const ToUtf8Table& t, const std::uint8_t* in, std::size_t n,
                                               std::uint8_t* out, std::size_t& written)
{
    const Deltas128 trail = MakeDeltas(t.trail), cyrillic = MakeDeltas(t.cyrillic);
    const Deltas128 firsts = MakeDeltas(t.first), seconds = MakeDeltas(t.second), thirds = MakeDeltas(t.third);
    const __m256i e2 = _mm256_set1_epi8(static_cast<char>(0xE2));
    const __m256i low7 = _mm256_set1_epi8(0x7F), low6 = _mm256_set1_epi8(0x3F), one = _mm256_set1_epi8(1);
    const __m256i d0 = _mm256_set1_epi8(static_cast<char>(0xD0)), x80 = _mm256_set1_epi8(static_cast<char>(0x80));
    std::uint8_t* o = out;
    std::size_t i = 0;
    while (i + 32 <= n) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
        if (high == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
            o += 32;
            i += 32;
            continue;
        }
        const __m256i index = _mm256_and_si256(v, low7);
        // Most often the letters alone, U+0400..U+047F: D0 or D1 and one more.
        const __m256i offset = Lookup128(index, cyrillic);
        __m256i first, second;
        if ((static_cast<std::uint32_t>(_mm256_movemask_epi8(offset)) & high) == 0) {
            first = _mm256_or_si256(d0, _mm256_and_si256(_mm256_srli_epi16(offset, 6), one));
            second = _mm256_or_si256(x80, _mm256_and_si256(offset, low6));
        } else {
            first = Lookup128(index, firsts);
            const __m256i zero = _mm256_setzero_si256();
            if (static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(first, zero))) & high) {
                i = ToUtf8Scalar(t, in, i, i + 32, o);
                break;  // at the unassigned byte
            }
            if (static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(first, e2))) & high) {
                ThreeByteStepAvx2(v, first, index, high, seconds, thirds, o);
                i += 32;
                continue;
            }
            second = Lookup128(index, trail);
        }
        const __m256i firstOrAscii = _mm256_blendv_epi8(v, first, v);
        const __m256i lo = _mm256_unpacklo_epi8(firstOrAscii, second);  // characters 0-7 and 16-23
        const __m256i hi = _mm256_unpackhi_epi8(firstOrAscii, second);  // 8-15 and 24-31
        const std::uint32_t ascii = ~high;
        const __m128i groups[4] = {_mm256_castsi256_si128(lo), _mm256_castsi256_si128(hi),
                                   _mm256_extracti128_si256(lo, 1), _mm256_extracti128_si256(hi, 1)};
        for (int g = 0; g < 4; ++g) {
            const unsigned m = ascii >> 8 * g & 0xFF;
            const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(kPairs.shuffle[m]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(groups[g], s));
            o += kPairs.length[m];
        }
        i += 32;
    }
    i = ToUtf8Scalar(t, in, i, n, o);
    written = static_cast<std::size_t>(o - out);
    return i;
}

// Shuffles that drop, of eight bytes, those whose bit is set: the kept ones
// first in the low eight bytes, and the same for bytes 8..15 in the high eight.
struct DropPairs {
    alignas(16) std::uint8_t shuffle[256][16];
    constexpr DropPairs() : shuffle{}
    {
        for (int m = 0; m < 256; ++m) {
            int k = 0;
            for (int j = 0; j < 8; ++j)
                if (!(m >> j & 1)) {
                    shuffle[m][k] = static_cast<std::uint8_t>(j);
                    shuffle[m][8 + k] = static_cast<std::uint8_t>(8 + j);
                    ++k;
                }
            for (; k < 8; ++k)
                shuffle[m][k] = shuffle[m][8 + k] = 0x80;
        }
    }
};
constexpr DropPairs kDropPairs;

// Stores the bytes of the 32 whose bit in drop is clear, in order, 8 at a
// time, all four groups by one shuffle; gives the end. Up to 8 bytes past it
// are written over.
[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline std::uint8_t* StoreKeptAvx2(__m256i bytes, std::uint32_t drop,
                                                                                     std::uint8_t* o)
{
    const __m128i* rows = reinterpret_cast<const __m128i*>(kDropPairs.shuffle);
    const __m256i even =
        _mm256_set_m128i(_mm_load_si128(rows + (drop >> 16 & 0xFF)), _mm_load_si128(rows + (drop & 0xFF)));
    const __m256i odd =
        _mm256_set_m128i(_mm_load_si128(rows + (drop >> 24)), _mm_load_si128(rows + (drop >> 8 & 0xFF)));
    const __m256i c = _mm256_shuffle_epi8(bytes, _mm256_blend_epi32(even, odd, 0xCC));
    const __m128i lo = _mm256_castsi256_si128(c), hi = _mm256_extracti128_si256(c, 1);
    // Counted in 64 bits, so that no count is widened before it moves o.
    const std::uint64_t d = drop;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), lo);
    o += 8 - _mm_popcnt_u64(d & 0xFF);
    _mm_storeh_pi(reinterpret_cast<__m64*>(o), _mm_castsi128_ps(lo));
    o += 8 - _mm_popcnt_u64(d >> 8 & 0xFF);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), hi);
    o += 8 - _mm_popcnt_u64(d >> 16 & 0xFF);
    _mm_storeh_pi(reinterpret_cast<__m64*>(o), _mm_castsi128_ps(hi));
    return o + (8 - _mm_popcnt_u64(d >> 24));
}

} // namespace

// Bytes repeated over 32, for the AVX2 steps out of UTF-8. Not const, and
// seen from outside: the compiler reads them where they are used, as an
// operand, where it would build each from an immediate in three
// instructions whenever the steps run short of registers (they do).
enum SplatByte { Below, Fe, D0, C2, E2, Fb, X80, X94, Low4, Low6, X40, SplatCount };
struct Splats {
    alignas(32) std::uint8_t b[SplatCount][32];
    constexpr Splats() : b{}
    {
        constexpr std::uint8_t value[SplatCount] = {0xC0, 0xFE, 0xD0, 0xC2, 0xE2, 0xFB, 0x80, 0x94, 0x0F, 0x3F, 0x40};
        for (int k = 0; k < SplatCount; ++k)
            for (int j = 0; j < 32; ++j)
                b[k][j] = value[k];
    }
};
extern Splats Avx2Splats;
Splats Avx2Splats;

namespace {

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Splat(SplatByte k)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(Avx2Splats.b[k]));
}

// b where the top bit of m's byte is set, else a: one blendv. Written out,
// for the compiler otherwise tests each byte of m against zero first where
// m is not a comparison's result (a shifted byte, the input itself).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i ByTop(__m256i a, __m256i b, __m256i m)
{
    __m256i r;
    asm("vpblendvb %3, %2, %1, %0" : "=x"(r) : "x"(a), "x"(b), "x"(m));
    return r;
}

// The first n rows of sixteen of a 128-entry table, each in both lanes, for
// shuffles on a byte's low four bits.
template <int n> struct Rows {
    __m256i row[n];
};

template <int n> [[gnu::target("avx2")]] Rows<n> MakeRows(const std::array<std::uint8_t, 128>& table)
{
    Rows<n> r;
    for (int k = 0; k < n; ++k)
        r.row[k] =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data() + 16 * k)));
    return r;
}

// The letters' table, U+0400..U+045F (D0 80..BF, D1 80..9F), as six rows of
// sixteen, each chosen by a shuffle on the last byte's low four bits and
// picked by its bits 4 and 5 and the lead's low bit. D1 A0..BF take no row.
using LetterRows = Rows<6>;

// At each letter's last byte v (the lead before it, D0 or D1, in previous)
// its byte in the page, 0 where the page lacks it and at D1 A0..BF.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i LetterBytes(__m256i v, __m256i previous,
                                                                      const LetterRows& t)
{
    const __m256i low = _mm256_and_si256(v, Splat(Low4));
    // blendv reads each byte's top bit: bit 4, bit 5 of the last byte, bit 0 of the lead.
    const __m256i bit4 = _mm256_slli_epi16(v, 3), bit5 = _mm256_slli_epi16(v, 2);
    const __m256i d1 = _mm256_slli_epi16(previous, 7);
    __m256i r[6];
    for (int k = 0; k < 6; ++k)
        r[k] = _mm256_shuffle_epi8(t.row[k], low);
    const __m256i d0a = ByTop(r[0], r[1], bit4), d0b = ByTop(r[2], r[3], bit4);
    const __m256i d1a = ByTop(ByTop(r[4], r[5], bit4), _mm256_setzero_si256(), bit5);
    return ByTop(ByTop(d0a, d0b, bit5), d1a, d1);
}

// U+0080..U+00BF (C2 80..BF: « », the no-break space, °, ...) as four rows
// of sixteen, picked by the last byte's bits 4 and 5.
using LatinRows = Rows<4>;

// At the last byte v of each C2 xx its byte in the page, 0 where the page lacks it.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i LatinBytes(__m256i v, const LatinRows& t)
{
    const __m256i low = _mm256_and_si256(v, Splat(Low4));
    const __m256i bit4 = _mm256_slli_epi16(v, 3), bit5 = _mm256_slli_epi16(v, 2);
    __m256i r[4];
    for (int k = 0; k < 4; ++k)
        r[k] = _mm256_shuffle_epi8(t.row[k], low);
    return ByTop(ByTop(r[0], r[1], bit4), ByTop(r[2], r[3], bit4), bit5);
}

// The bytes before i of a character still open there: its lead alone, or
// E2 and its middle byte.
inline std::size_t OpenBefore(const std::uint8_t* in, std::size_t i)
{
    const std::uint8_t b1 = in[i - 1];
    return (b1 >= 0xC2 && b1 <= 0xDF) || b1 == 0xE2 ? 1 : i >= 2 && in[i - 2] == 0xE2 ? 2 : 0;
}

// Whether 32 bytes v hold only ASCII and the pairs D0 xx, D1 xx (the
// letters), with nothing owed to the step before but such a lead (owed 1).
// Gives the leads and the continuation bytes.
[[gnu::target("avx2"), gnu::always_inline]] inline bool LettersOnly(__m256i v, std::uint32_t owed, std::uint32_t& lead,
                                                                   std::uint32_t& cont)
{
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    cont = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(Splat(Below), v)));
    const __m256i leads = _mm256_cmpeq_epi8(_mm256_and_si256(v, Splat(Fe)), Splat(D0));
    lead = static_cast<std::uint32_t>(_mm256_movemask_epi8(leads));
    return (lead | cont) == high && cont == (lead << 1 | owed);
}

// A 128-entry table as eight rows of sixteen, picked by the last byte's bits
// 4 and 5 and a bit of the byte before it (the two halves).
using Rows128 = Rows<8>;

// Entry (half, low six bits of v) at each byte: bit4 and bit5 carry the
// last byte's bits 4 and 5 in their top bits, half the half.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Rows128Bytes(__m256i low, __m256i bit4, __m256i bit5,
                                                                       __m256i half, const Rows128& t)
{
    __m256i r[8];
    for (int k = 0; k < 8; ++k)
        r[k] = _mm256_shuffle_epi8(t.row[k], low);
    const __m256i a = ByTop(ByTop(r[0], r[1], bit4), ByTop(r[2], r[3], bit4), bit5);
    const __m256i b = ByTop(ByTop(r[4], r[5], bit4), ByTop(r[6], r[7], bit4), bit5);
    return ByTop(a, b, half);
}

// The vector tables of the steps with signs.
struct SignTables {
    LatinRows latin;
    Rows128 punctuation;  // E2 80 xx, then E2 84 xx
    Rows128 box;          // E2 94 xx, then E2 95 xx
};

// Where the steps have come to: the input taken, the output written. Two
// words, so that they come back in registers and the letters' loop keeps
// its own there.
struct Progress {
    std::size_t i;
    std::uint8_t* o;
};

// The characters of three bytes ending at rest (p - 1 and p their last
// two bytes) by the page's table into looked; false where the page lacks one.
// Apart: they are rare, and the steps keep their registers.
[[gnu::noinline]] bool LookUpThreeBytes(const FromUtf8Table& t, const std::uint8_t* in, std::uint32_t rest,
                                        std::uint8_t* looked)
{
    for (; rest; rest &= rest - 1) {
        const unsigned p = static_cast<unsigned>(__builtin_ctz(rest));
        const std::uint8_t* const end = in + p;  // the first may end a character begun before in
        const std::uint8_t b1 = end[-1], b2 = end[0];
        const std::int16_t b = b1 <= 0x97 ? t.threeByte[(b1 & 0x3F) << 6 | (b2 & 0x3F)] : -1;
        if (b < 0)
            return false;
        looked[p] = static_cast<std::uint8_t>(b);
    }
    return true;
}

// What a step leaves to the next: continuations owed to its first two
// bytes (with bit 1, the first is a middle byte), and where a character of
// three bytes ends among them.
struct Owed {
    std::uint64_t follow, three;
};

// A step of 32 bytes from at with signs among the letters: ASCII, the
// characters of two bytes from D0, D1 and C2 and those of three from E2
// (U+2000..U+2FFF), each character's byte where it ends, one cut by the
// step's end owed to the next. By vector tables the letters U+0400..U+045F,
// U+0080..U+00BF (« »), U+2000..U+203F and U+2100..U+213F (— – … “ ” „ ‘ ’
// №) and the box drawing U+2500..U+257F; the rest of U+2000..U+25FF by the
// page's table, each into its place among the bytes stored. Gives the
// output's end; null, and nothing written, for anything else or a
// character the page lacks: the careful path decides. Apart, for the steps
// of letters and « » that meet a sign of three bytes now and then, so that
// their own loop keeps its registers.
[[gnu::target("avx2,popcnt"), gnu::noinline]] std::uint8_t* SignStepAvx2(const FromUtf8Table& t,
                                                                          const LetterRows& rows,
                                                                          const SignTables& signs,
                                                                          const std::uint8_t* in, std::size_t at,
                                                                          std::uint8_t* put, Owed& owed)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    const auto lead3 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, Splat(E2))));
    const auto cont = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(Splat(Below), v)));
    const auto lead2 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
        _mm256_cmpeq_epi8(_mm256_and_si256(v, Splat(Fe)), Splat(D0)), _mm256_cmpeq_epi8(v, Splat(C2)))));
    const std::uint64_t f = std::uint64_t{lead2 | lead3} << 1 | std::uint64_t{lead3} << 2 | owed.follow;
    const std::uint64_t e3 = std::uint64_t{lead3} << 2 | owed.three;
    if ((lead2 | lead3 | cont) != high || cont != static_cast<std::uint32_t>(f))
        return nullptr;
    const std::uint32_t ends = cont & ~(lead3 << 1 | static_cast<std::uint32_t>(owed.follow >> 1));
    // The bytes before each; at the input's start nothing is before it.
    __m256i previous, previous2;
    if (at) {
        previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at - 1));
        previous2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at - 2));
    } else {
        const __m256i carried = _mm256_permute2x128_si256(v, v, 0x08);
        previous = _mm256_alignr_epi8(v, carried, 15);
        previous2 = _mm256_alignr_epi8(v, carried, 14);
    }
    const __m256i isLatin = _mm256_cmpeq_epi8(previous, Splat(C2));
    __m256i bytes = _mm256_blendv_epi8(LetterBytes(v, previous, rows), LatinBytes(v, signs.latin), isLatin);
    const auto threeEnd = static_cast<std::uint32_t>(e3);
    std::uint32_t rest = 0;
    alignas(32) std::uint8_t looked[32];
    if (threeEnd) {
        const __m256i isThree = _mm256_cmpeq_epi8(previous2, Splat(E2));
        // Middle bytes 80 and 84; 94 and 95.
        const __m256i isMark =
            _mm256_and_si256(isThree, _mm256_cmpeq_epi8(_mm256_and_si256(previous, Splat(Fb)), Splat(X80)));
        const __m256i isLine =
            _mm256_and_si256(isThree, _mm256_cmpeq_epi8(_mm256_and_si256(previous, Splat(Fe)), Splat(X94)));
        const __m256i low = _mm256_and_si256(v, Splat(Low4));
        const __m256i bit4 = _mm256_slli_epi16(v, 3), bit5 = _mm256_slli_epi16(v, 2);
        const auto markEnd = static_cast<std::uint32_t>(_mm256_movemask_epi8(isMark)) & threeEnd;
        const auto lineEnd = static_cast<std::uint32_t>(_mm256_movemask_epi8(isLine)) & threeEnd;
        if (markEnd)
            bytes = _mm256_blendv_epi8(
                bytes, Rows128Bytes(low, bit4, bit5, _mm256_slli_epi16(previous, 5), signs.punctuation), isMark);
        if (lineEnd)
            bytes = _mm256_blendv_epi8(bytes, Rows128Bytes(low, bit4, bit5, _mm256_slli_epi16(previous, 7), signs.box),
                                       isLine);
        // The rest of U+2000..U+25FF, looked up first: a step that fails writes nothing.
        rest = threeEnd & ~(markEnd | lineEnd);
        if (rest && !LookUpThreeBytes(t, in + at, rest, looked))
            return nullptr;
    }
    // A character the page lacks (or a letter past U+045F): the careful path decides.
    if (static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()))) & ends &
        ~rest)
        return nullptr;
    std::uint8_t* const start = put;
    const std::uint32_t keep = ~high | ends;
    // Leads and middle bytes take it too: they are dropped.
    put = StoreKeptAvx2(ByTop(v, bytes, v), ~keep, put);
    for (; rest; rest &= rest - 1) {
        const unsigned p = static_cast<unsigned>(__builtin_ctz(rest));
        start[__builtin_popcount(keep & ((1u << p) - 1))] = looked[p];
    }
    owed = {f >> 32, e3 >> 32};
    return put;
}

// The steps with signs from i (open: the bytes before it of a character
// left open) while the steps hold nothing else, until eight in a row hold
// no C2 xx; no progress when the first does not. On by 32, a character cut
// by a step's end owed to the next. The steps of ASCII, letters and C2 xx
// (« » and the like) here, the others by the step with signs.
[[gnu::target("avx2,popcnt"), gnu::noinline]] Progress SignStepsAvx2(const FromUtf8Table& t, const LetterRows& rows,
                                                                     const SignTables& signs, const std::uint8_t* in,
                                                                     std::size_t n, std::size_t i, std::uint8_t* o,
                                                                     std::size_t open)
{
    if (i == 1)
        return {i, o};
    Owed owed{0, 0};
    if (open == 2)
        owed = {1, 1};
    else if (open == 1 && in[i - 1] == 0xE2)
        owed = {3, 2};
    else if (open == 1)
        owed = {1, 0};
    std::size_t at = i;
    std::uint8_t* put = o;
    for (unsigned quiet = 0; at + 32 <= n && quiet < 8; at += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
        if (at == 0 || owed.three || _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, Splat(E2)))) {
            // Quiet all the same: tables drawn in boxes go back to their own steps.
            std::uint8_t* const end = SignStepAvx2(t, rows, signs, in, at, put, owed);
            if (!end)
                break;
            put = end;
            ++quiet;
            continue;
        }
        // Nothing owed but a lead of two bytes (follow 1).
        std::uint32_t lead, cont;
        const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
        cont = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(Splat(Below), v)));
        lead = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
            _mm256_cmpeq_epi8(_mm256_and_si256(v, Splat(Fe)), Splat(D0)), _mm256_cmpeq_epi8(v, Splat(C2)))));
        if ((lead | cont) != high || cont != (lead << 1 | static_cast<std::uint32_t>(owed.follow)))
            break;
        const __m256i previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at - 1));
        const __m256i isLatin = _mm256_cmpeq_epi8(previous, Splat(C2));
        const __m256i mapped =
            _mm256_blendv_epi8(LetterBytes(v, previous, rows), LatinBytes(v, signs.latin), isLatin);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(mapped, _mm256_setzero_si256())) & cont)
            break;
        put = StoreKeptAvx2(ByTop(v, mapped, v), lead, put);  // the leads are dropped
        owed.follow = lead >> 31;
        // Without a branch: which way it goes changes from step to step.
        quiet = (quiet + 1) & (0u - (_mm256_movemask_epi8(isLatin) == 0));
    }
    return {at, put};
}

// The steps of tables drawn in boxes: ASCII, the letters and the box
// drawing U+2500..U+257F (E2 94 xx, E2 95 xx), from i (past the input's
// second byte) while the steps hold nothing else, until eight in a row hold
// no E2; no progress when the first does not. On by 32, each character's byte
// where it ends, one cut by a step's end owed to the next.
[[gnu::target("avx2,popcnt"), gnu::noinline]] Progress BoxStepsAvx2(const LetterRows& rows, const Rows128& box,
                                                                    const std::uint8_t* in, std::size_t n,
                                                                    std::size_t i, std::uint8_t* o)
{
    // What the bytes before i leave open: continuations owed to the first
    // two bytes, a middle byte first.
    std::uint64_t follow = 0, middle = 0;
    const std::uint8_t b1 = in[i - 1];
    if ((b1 & 0xFE) == 0xD0) {
        follow = 1;
    } else if (b1 == 0xE2) {
        follow = 3;
        middle = 1;
    } else if (in[i - 2] == 0xE2) {
        // Its middle byte, left open by another step, must be a line's too.
        if ((b1 & 0xFE) != 0x94)
            return {i, o};
        follow = 1;
    } else if (b1 >= 0xC2 && b1 <= 0xDF) {
        return {i, o};
    }
    const __m256i zero = _mm256_setzero_si256();
    std::size_t at = i;
    std::uint8_t* put = o;
    for (unsigned quiet = 0; at + 32 <= n && quiet < 8;) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
        const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
        const auto cont = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(Splat(Below), v)));
        const __m256i even = _mm256_and_si256(v, Splat(Fe));
        const auto lead2 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(even, Splat(D0))));
        const auto lead3 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, Splat(E2))));
        const auto lines = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(even, Splat(X94))));
        const std::uint64_t f = std::uint64_t{lead2 | lead3} << 1 | std::uint64_t{lead3} << 2 | follow;
        const std::uint64_t mid = std::uint64_t{lead3} << 1 | middle;
        // Only these leads, each with its continuations, every middle byte 94 or 95.
        if ((lead2 | lead3 | cont) != high || cont != static_cast<std::uint32_t>(f) ||
            (static_cast<std::uint32_t>(mid) & ~lines) != 0)
            break;
        const std::uint32_t ends = cont & ~static_cast<std::uint32_t>(mid);
        const __m256i previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at - 1));
        const __m256i previous2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at - 2));
        const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_and_si256(previous, Splat(Fe)), Splat(D0));
        const __m256i isBox = _mm256_cmpeq_epi8(previous2, Splat(E2));
        // The lines' rows are picked as the letters' are, by the byte before's low bit.
        const __m256i low = _mm256_and_si256(v, Splat(Low4));
        const __m256i bit4 = _mm256_slli_epi16(v, 3), bit5 = _mm256_slli_epi16(v, 2);
        __m256i bytes = _mm256_blendv_epi8(v, LetterBytes(v, previous, rows), isLetter);
        bytes = _mm256_blendv_epi8(bytes, Rows128Bytes(low, bit4, bit5, _mm256_slli_epi16(previous, 7), box), isBox);
        // A character the page lacks (or a letter past U+045F): the other steps decide.
        if (static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, zero))) & ends)
            break;
        put = StoreKeptAvx2(bytes, high & ~ends, put);
        follow = f >> 32;
        middle = mid >> 32;
        quiet = (quiet + 1) & (0u - (lead3 == 0));  // without a branch, as above
        at += 32;
    }
    return {at, put};
}

// The steps from i the letters' step leaves: the steps of boxes, else the
// steps with signs, else 32 bytes by the careful path, which gives no
// progress where it stops at once. The steps of boxes and with signs owe a
// character cut at their end to the next step; the careful path does not.
[[gnu::target("avx2,popcnt"), gnu::noinline]] Progress OtherStepsAvx2(const FromUtf8Table& t, const LetterRows& rows,
                                                                      const SignTables& signs, const std::uint8_t* in,
                                                                      std::size_t n, std::size_t i, std::uint8_t* o,
                                                                      std::uint32_t owed)
{
    const std::size_t open = owed ? OpenBefore(in, i) : 0;
    if (i > 1) {
        if (const Progress p = BoxStepsAvx2(rows, signs.box, in, n, i, o); p.i > i)
            return p;
    }
    if (const Progress p = SignStepsAvx2(t, rows, signs, in, n, i, o, open); p.i > i)
        return p;
    // The careful path starts where the character owed began.
    i -= open;
    return {FromUtf8Scalar(t, in, i, i + 32, n, o), o};
}

// UTF-8 to a page, 32 bytes a step: ASCII and the letters U+0400..U+045F
// here, always on by 32, a lead that ends a step owed to the next (the
// letters' byte goes where the letter ends); a step with other characters
// by the steps with signs or the careful path. Apart, so
// that this loop keeps its tables in registers.
[[gnu::target("avx2,popcnt")]] std::size_t FromUtf8Avx2(const FromUtf8Table& t, const std::uint8_t* in, std::size_t n,
                                                        std::uint8_t* out, std::size_t& written)
{
    const LetterRows rows = MakeRows<6>(t.cyrillic);
    const SignTables signs{MakeRows<4>(t.latin), MakeRows<8>(t.punctuation), MakeRows<8>(t.box)};
    const __m256i zero = _mm256_setzero_si256();
    std::uint32_t owed = 0;
    std::uint8_t* o = out;
    std::size_t i = 0;
    while (i + 32 <= n) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
        if ((high | owed) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
            o += 32;
            i += 32;
            continue;
        }
        std::uint32_t lead, cont;
        __m256i mapped{};
        bool letters = i > 0 && owed <= 1 && LettersOnly(v, owed, lead, cont);
        if (letters) {
            mapped = LetterBytes(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i - 1)), rows);
            // A letter the page lacks or one of D1 A0..BF: the other steps decide.
            letters = (_mm256_movemask_epi8(_mm256_cmpeq_epi8(mapped, zero)) & cont) == 0;
        }
        if (!letters) {
            const Progress p = OtherStepsAvx2(t, rows, signs, in, n, i, o, owed);
            if (p.i == i)
                break;
            i = p.i;
            o = p.o;
            // Only the steps with signs owe a character at the end: a
            // letter's the letters' step takes (owed 1), any other it leaves (owed 33).
            owed = (in[i - 1] & 0xFE) == 0xD0 ? 1 : OpenBefore(in, i) ? 1 | 32 : 0;
            continue;
        }
        o = StoreKeptAvx2(ByTop(v, mapped, v), lead, o);  // the leads are dropped
        owed = lead >> 31;
        i += 32;
    }
    i = FromUtf8Scalar(t, in, owed ? i - OpenBefore(in, i) : i, n, n, o);
    written = static_cast<std::size_t>(o - out);
    return i;
}

// Shuffles that move, of eight 16-bit lanes, those whose bit is set to the front.
constexpr ShuffleRows kKeepLanes([](int m, auto put) {
    for (int j = 0; j < 8; ++j)
        if (m >> j & 1) {
            put(2 * j);
            put(2 * j + 1);
        }
});

// UTF-16 to UTF-8, sixteen units a step: all ASCII, or all below U+0800
// (one or two bytes each); a step with any other unit goes unit by unit.
[[gnu::target("avx2,popcnt")]] std::size_t Utf16ToUtf8Avx2(const std::uint8_t* in, std::size_t n, bool big,
                                                          std::uint8_t* out, std::size_t& written)
{
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7,
                                          6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m256i notAscii = _mm256_set1_epi16(static_cast<short>(0xFF80));
    const __m256i notTwo = _mm256_set1_epi16(static_cast<short>(0xF800));
    const __m256i c0 = _mm256_set1_epi16(0xC0), x80 = _mm256_set1_epi16(0x80), low6 = _mm256_set1_epi16(0x3F);
    std::uint8_t* o = out;
    std::size_t i = 0;
    while (i + 32 <= n) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        if (big)
            v = _mm256_shuffle_epi8(v, swap);
        if (_mm256_testz_si256(v, notAscii)) {
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0xD8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed));
            o += 16;
            i += 32;
            continue;
        }
        if (!_mm256_testz_si256(v, notTwo)) {
            std::size_t w = 0;
            const std::size_t taken = Utf16ToUtf8Plain(in + i, 32, big, o, w);
            o += w;
            i += taken;
            if (taken < 32)
                break;
            continue;
        }
        // Lead byte low, trail byte high; ASCII keeps its one byte.
        const __m256i lead = _mm256_or_si256(_mm256_srli_epi16(v, 6), c0);
        const __m256i trail = _mm256_or_si256(_mm256_and_si256(v, low6), x80);
        const __m256i ascii = _mm256_cmpgt_epi16(x80, v);
        const __m256i pairs = _mm256_blendv_epi8(_mm256_or_si256(lead, _mm256_slli_epi16(trail, 8)), v, ascii);
        const auto mask = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_packs_epi16(ascii, _mm256_setzero_si256())));
        const __m128i halves[2] = {_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1)};
        for (int h = 0; h < 2; ++h) {
            const unsigned m = mask >> 16 * h & 0xFF;
            const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(kPairs.shuffle[m]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(halves[h], s));
            o += kPairs.length[m];
        }
        i += 32;
    }
    // After a stop at a surrogate the plain path stops there too.
    std::size_t w = 0;
    i += Utf16ToUtf8Plain(in + i, n - i, big, o, w);
    o += w;
    written = static_cast<std::size_t>(o - out);
    return i;
}

// UTF-8 to UTF-16, 32 bytes a step: ASCII and characters of two bytes, one
// cut by the step's end left to the next; any other byte goes by the plain
// path.
[[gnu::target("avx2,popcnt")]] std::size_t Utf8ToUtf16Avx2(const std::uint8_t* in, std::size_t n, bool big,
                                                          std::uint8_t* out, std::size_t& written)
{
    const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m256i contBelow = _mm256_set1_epi8(-64);  // 0x80..0xBF are below 0xC0 as signed bytes
    const __m256i leadAbove = _mm256_set1_epi8(-63), leadBelow = _mm256_set1_epi8(-32);  // 0xC2..0xDF
    const __m128i low5 = _mm_set1_epi16(0x1F), low6 = _mm_set1_epi16(0x3F);
    std::uint8_t* o = out;
    std::size_t i = 0;
    while (i + 32 <= n) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
        const __m128i bytes[2] = {_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)};
        if (high == 0) {
            for (int q = 0; q < 4; ++q) {
                __m128i u = _mm_cvtepu8_epi16(q % 2 ? _mm_srli_si128(bytes[q / 2], 8) : bytes[q / 2]);
                if (big)
                    u = _mm_shuffle_epi8(u, swap);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * q), u);
            }
            o += 64;
            i += 32;
            continue;
        }
        const __m256i isCont = _mm256_cmpgt_epi8(contBelow, v);
        const __m256i isLead = _mm256_and_si256(_mm256_cmpgt_epi8(v, leadAbove), _mm256_cmpgt_epi8(leadBelow, v));
        const auto cont = static_cast<std::uint32_t>(_mm256_movemask_epi8(isCont));
        auto lead = static_cast<std::uint32_t>(_mm256_movemask_epi8(isLead));
        const unsigned take = lead >> 31 ? 31 : 32;
        const std::uint32_t within = take == 32 ? ~0u : 0x7FFFFFFFu;
        lead &= within;
        if ((high & within) != ((cont | lead) & within) || (cont & within) != lead << 1) {
            std::size_t w = 0;
            const std::size_t taken = Utf8ToUtf16Plain(in + i, 32, big, o, w);
            o += w;
            i += taken;
            if (taken == 0)
                break;
            continue;
        }
        // At a continuation byte the character, from it and the lead before.
        const __m256i previous = _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 15);
        const __m128i before[2] = {_mm256_castsi256_si128(previous), _mm256_extracti128_si256(previous, 1)};
        const __m128i conts[2] = {_mm256_castsi256_si128(isCont), _mm256_extracti128_si256(isCont, 1)};
        const std::uint32_t keep = ~lead & within;
        for (int q = 0; q < 4; ++q) {
            const auto pick = [q](__m128i x) { return q % 2 ? _mm_srli_si128(x, 8) : x; };
            const __m128i b = _mm_cvtepu8_epi16(pick(bytes[q / 2]));
            const __m128i p = _mm_cvtepu8_epi16(pick(before[q / 2]));
            const __m128i c = _mm_cvtepi8_epi16(pick(conts[q / 2]));
            const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(p, low5), 6), _mm_and_si128(b, low6));
            const unsigned m = keep >> 8 * q & 0xFF;
            __m128i u = _mm_shuffle_epi8(_mm_blendv_epi8(b, two, c),
                                         _mm_load_si128(reinterpret_cast<const __m128i*>(kKeepLanes.shuffle[m])));
            if (big)
                u = _mm_shuffle_epi8(u, swap);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), u);
            o += 2 * static_cast<unsigned>(__builtin_popcount(m));
        }
        i += take;
    }
    std::size_t w = 0;
    i += Utf8ToUtf16Plain(in + i, n - i, big, o, w);
    o += w;
    written = static_cast<std::size_t>(o - out);
    return i;
}

// AVX-512 (BW, VBMI, VBMI2): 64 bytes a step, a 128-entry table as one
// two-source byte permute. Compress goes through a register and a full
// store: the form that stores itself is microcoded and slow on some cores.
#define RECODE_AVX512 "avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,popcnt"

// The 128 entries fill two registers; half is 0 or 1.
[[gnu::target(RECODE_AVX512), gnu::always_inline]] inline __m512i Load128(const std::array<std::uint8_t, 128>& t,
                                                                          int half)
{
    return _mm512_loadu_si512(t.data() + 64 * half);
}

[[gnu::target(RECODE_AVX512)]] std::size_t ToUtf8Avx512(const ToUtf8Table& t, const std::uint8_t* in,
                                                        std::size_t n, std::uint8_t* out, std::size_t& written)
{
    const __m512i lead0 = Load128(t.lead, 0), lead1 = Load128(t.lead, 1);
    const __m512i trail0 = Load128(t.trail, 0), trail1 = Load128(t.trail, 1);
    // Byte k of a half and its second byte (from the second source) side by side.
    alignas(64) std::uint8_t pairs[2][64];
    for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 32; ++k) {
            pairs[h][2 * k] = static_cast<std::uint8_t>(32 * h + k);
            pairs[h][2 * k + 1] = static_cast<std::uint8_t>(64 + 32 * h + k);
        }
    const __m512i pairs0 = _mm512_load_si512(pairs[0]), pairs1 = _mm512_load_si512(pairs[1]);
    constexpr std::uint64_t firsts = 0x5555555555555555ull;
    const __m512i first0 = Load128(t.first, 0), first1 = Load128(t.first, 1);
    const __m512i second0 = Load128(t.second, 0), second1 = Load128(t.second, 1);
    const __m512i third0 = Load128(t.third, 0), third1 = Load128(t.third, 1);
    // Character 16 q + k of a block in bytes 4 k, 4 k + 1 (from the first
    // and second bytes) and, by a second permute, 4 k + 2 (from the third).
    __m512i quads[4];
    for (int q = 0; q < 4; ++q) {
        alignas(64) std::uint8_t index[64];
        for (int k = 0; k < 16; ++k) {
            index[4 * k] = static_cast<std::uint8_t>(16 * q + k);
            index[4 * k + 1] = static_cast<std::uint8_t>(64 + 16 * q + k);
            index[4 * k + 2] = static_cast<std::uint8_t>(16 * q + k);
            index[4 * k + 3] = 0;
        }
        quads[q] = _mm512_load_si512(index);
    }
    constexpr std::uint64_t firstOfFour = 0x1111111111111111ull, lastOfFour = 0x8888888888888888ull;
    constexpr std::uint64_t thirdsAt = 0x4444444444444444ull;
    std::uint8_t* o = out;
    std::size_t i = 0;
    while (i + 64 <= n) {
        const __m512i v = _mm512_loadu_si512(in + i);
        const __mmask64 high = _mm512_movepi8_mask(v);
        if (high == 0) {
            _mm512_storeu_si512(o, v);
            o += 64;
            i += 64;
            continue;
        }
        // The permute reads the low seven bits: the byte less 0x80.
        const __m512i lead = _mm512_permutex2var_epi8(lead0, v, lead1);
        if (_mm512_mask_testn_epi8_mask(high, lead, lead)) {
            // Characters of three bytes, sixteen at a time, each in four
            // bytes with the ones it lacks zero, all but those compressed out.
            const __m512i first = _mm512_permutex2var_epi8(first0, v, first1);
            const std::uint64_t stop = _mm512_mask_testn_epi8_mask(high, first, first);
            const unsigned take = stop ? static_cast<unsigned>(__builtin_ctzll(stop)) : 64;
            const __m512i b0 = _mm512_mask_mov_epi8(v, high, first);
            const __m512i b1 = _mm512_maskz_permutex2var_epi8(high, second0, v, second1);
            const __m512i b2 = _mm512_maskz_permutex2var_epi8(high, third0, v, third1);
            for (unsigned q = 0; 16 * q < take; ++q) {
                const __m512i z = _mm512_mask_permutexvar_epi8(
                    _mm512_permutex2var_epi8(b0, quads[q], b1), thirdsAt, quads[q], b2);
                std::uint64_t keep = (_mm512_test_epi8_mask(z, z) | firstOfFour) & ~lastOfFour;
                if (take < 16 * (q + 1))
                    keep &= (1ull << 4 * (take - 16 * q)) - 1;
                _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, z));
                o += __builtin_popcountll(keep);
            }
            i += take;
            if (take < 64)
                break;  // at the unassigned byte
            continue;
        }
        // Characters of one and two bytes: in pairs, the second byte
        // compressed out where it is zero (ASCII; every trail byte is 0x80..0xBF).
        const __m512i trail = _mm512_maskz_permutex2var_epi8(high, trail0, v, trail1);
        const __m512i first = _mm512_mask_mov_epi8(v, high, lead);
        const __m512i z0 = _mm512_permutex2var_epi8(first, pairs0, trail);
        const std::uint64_t keep0 = _mm512_test_epi8_mask(z0, z0) | firsts;
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep0, z0));
        o += __builtin_popcountll(keep0);
        const __m512i z1 = _mm512_permutex2var_epi8(first, pairs1, trail);
        const std::uint64_t keep1 = _mm512_test_epi8_mask(z1, z1) | firsts;
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep1, z1));
        o += __builtin_popcountll(keep1);
        i += 64;
    }
    i = ToUtf8Scalar(t, in, i, n, o);
    written = static_cast<std::size_t>(o - out);
    return i;
}

[[gnu::target(RECODE_AVX512)]] std::size_t FromUtf8Avx512(const FromUtf8Table& t, const std::uint8_t* in,
                                                          std::size_t n, std::uint8_t* out, std::size_t& written)
{
    const __m512i cyrillic0 = Load128(t.cyrillic, 0), cyrillic1 = Load128(t.cyrillic, 1);
    const __m512i latin0 = Load128(t.latin, 0), latin1 = Load128(t.latin, 1);
    const __m512i punctuation0 = Load128(t.punctuation, 0), punctuation1 = Load128(t.punctuation, 1);
    const __m512i box0 = Load128(t.box, 0), box1 = Load128(t.box, 1);
    // The byte before each and the one before that, the first from the block before.
    alignas(64) std::uint8_t before[2][64];
    for (int k = 0; k < 64; ++k) {
        before[0][k] = static_cast<std::uint8_t>(63 + k);
        before[1][k] = static_cast<std::uint8_t>(62 + k);
    }
    const __m512i before1 = _mm512_load_si512(before[0]), before2 = _mm512_load_si512(before[1]);
    const __m512i c0 = _mm512_set1_epi8(static_cast<char>(0xC0)), c2 = _mm512_set1_epi8(static_cast<char>(0xC2));
    const __m512i d0 = _mm512_set1_epi8(static_cast<char>(0xD0)), e2 = _mm512_set1_epi8(static_cast<char>(0xE2));
    const __m512i fe = _mm512_set1_epi8(static_cast<char>(0xFE)), fb = _mm512_set1_epi8(static_cast<char>(0xFB));
    const __m512i x80 = _mm512_set1_epi8(static_cast<char>(0x80)), x94 = _mm512_set1_epi8(static_cast<char>(0x94));
    const __m512i low6 = _mm512_set1_epi8(0x3F), x40 = _mm512_set1_epi8(0x40), x1e = _mm512_set1_epi8(0x1E);
    std::uint8_t looked[64];
    // A character's byte goes where it ends, so a block always moves on by
    // 64; the last one's bytes (zero after the careful step) tell what a
    // character it left open began as.
    __m512i last = _mm512_setzero_si512();
    auto open = [&](std::size_t at) -> std::size_t {
        const std::uint8_t b1 = in[at - 1], b2 = in[at - 2];
        return (b1 >= 0xC2 && b1 <= 0xDF) || b1 == 0xE2 ? 1 : b2 == 0xE2 ? 2 : 0;
    };
    bool carried = false;
    std::uint8_t* o = out;
    std::size_t i = 0;
    while (i + 64 <= n) {
        const __m512i v = _mm512_loadu_si512(in + i);
        const __mmask64 high = _mm512_movepi8_mask(v);
        if (high == 0 && !(carried && open(i))) {
            _mm512_storeu_si512(o, v);
            o += 64;
            i += 64;
            last = v;
            continue;
        }
        const __m512i previous = _mm512_permutex2var_epi8(last, before1, v);
        const __m512i previous2 = _mm512_permutex2var_epi8(last, before2, v);
        const __m512i previousEven = _mm512_and_si512(previous, fe);
        const std::uint64_t cont = _mm512_mask_cmplt_epu8_mask(high, v, c0);
        // Leads: C2..DF (two bytes) and E2 (three, U+2000..U+2FFF). By
        // vector tables D0, D1 (U+0400..U+047F), C2, C3 (U+0080..U+00FF),
        // E2 with the middle byte 80, 84 (U+2000.., U+2100..), 94, 95
        // (U+2500..); the rest by the page's tables, one by one.
        const std::uint64_t leads =
            _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, c2), x1e) | _mm512_cmpeq_epi8_mask(v, e2);
        const std::uint64_t twoEnd = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(previous, c2), x1e);
        const std::uint64_t cyrEnd = _mm512_cmpeq_epi8_mask(previousEven, d0);
        const std::uint64_t latEnd = _mm512_cmpeq_epi8_mask(previousEven, c2);
        const std::uint64_t middle = _mm512_cmpeq_epi8_mask(previous, e2);
        const std::uint64_t threeEnd = _mm512_cmpeq_epi8_mask(previous2, e2);
        const std::uint64_t follow = twoEnd | middle | threeEnd;
        // The lead's low bit (or the middle byte's) and the last byte's six.
        const __m512i bits = _mm512_and_si512(v, low6);
        const __m512i index = _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(previous, 6), x40), bits);
        __m512i bytes = _mm512_mask_mov_epi8(v, cyrEnd, _mm512_permutex2var_epi8(cyrillic0, index, cyrillic1));
        bytes = _mm512_mask_mov_epi8(bytes, latEnd, _mm512_permutex2var_epi8(latin0, index, latin1));
        std::uint64_t ends = cyrEnd | latEnd;
        if (threeEnd) {
            const std::uint64_t marksEnd =
                _mm512_mask_cmpeq_epi8_mask(threeEnd, _mm512_and_si512(previous, fb), x80);
            const std::uint64_t linesEnd = _mm512_mask_cmpeq_epi8_mask(threeEnd, previousEven, x94);
            const __m512i marksIndex = _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(previous, 4), x40), bits);
            bytes = _mm512_mask_mov_epi8(bytes, marksEnd,
                                         _mm512_permutex2var_epi8(punctuation0, marksIndex, punctuation1));
            bytes = _mm512_mask_mov_epi8(bytes, linesEnd, _mm512_permutex2var_epi8(box0, index, box1));
            ends |= marksEnd | linesEnd;
        }
        // Looked up before anything is written; the first that fails ends the run.
        const std::uint64_t rest = (twoEnd | threeEnd) & ~ends;
        std::uint64_t restBad = 0;
        for (std::uint64_t r = rest; r; r &= r - 1) {
            const unsigned p = static_cast<unsigned>(__builtin_ctzll(r));
            const std::uint8_t b1 = in[i + p - 1], b2 = in[i + p];
            // The run's shape is checked below: the middle byte may be anything here.
            const std::int16_t b = threeEnd >> p & 1
                                       ? (b1 >= 0x80 && b1 <= 0x97 ? t.threeByte[(b1 & 0x3F) << 6 | (b2 & 0x3F)] : -1)
                                       : t.twoByte[(b1 & 0x1F) << 6 | (b2 & 0x3F)];
            if (b < 0) {
                restBad = 1ull << p;
                break;
            }
            looked[p] = static_cast<std::uint8_t>(b);
        }
        const std::uint64_t keep = ~high | ends | rest;
        // Each of those into its place among the bytes written below limit.
        auto put = [&](std::uint8_t* at, std::uint64_t limit) {
            for (std::uint64_t r = rest & limit; r; r &= r - 1) {
                const unsigned p = static_cast<unsigned>(__builtin_ctzll(r));
                at[__builtin_popcountll(keep & ((1ull << p) - 1))] = looked[p];
            }
        };
        // What breaks the run: a continuation byte out of place or one
        // missing, any other byte above 0x7F, a character the page lacks
        // (0 by the vector tables), E2 of a middle byte past 0x97.
        const std::uint64_t bad = (cont ^ follow) | (high & ~cont & ~leads) | restBad |
                                  _mm512_mask_testn_epi8_mask(ends, bytes, bytes);
        if (bad == 0) {
            _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, bytes));
            put(o, ~0ull);
            o += __builtin_popcountll(keep);
            i += 64;
            last = v;
            carried = true;
            continue;
        }
        // Up to the start of the character the first of those is in (it
        // may have started in the block before), then that one character
        // by the careful step, then on with vectors.
        const std::uint64_t starts = ~follow & (bad ^ (bad - 1));
        std::size_t start = i - (carried ? open(i) : 0);
        if (starts) {
            const unsigned at = 63 - static_cast<unsigned>(__builtin_clzll(starts));
            const std::uint64_t taken = keep & ((1ull << at) - 1);
            _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(taken, bytes));
            put(o, (1ull << at) - 1);
            o += __builtin_popcountll(taken);
            start = i + at;
        }
        last = _mm512_setzero_si512();
        carried = false;
        i = FromUtf8Scalar(t, in, start, start + 1, n, o);
        if (i == start)
            break;
    }
    i = FromUtf8Scalar(t, in, carried ? i - open(i) : i, n, n, o);
    written = static_cast<std::size_t>(o - out);
    return i;
}

#endif

// Bytes b with (b & mask) == value.
std::size_t CountMaskedPlain(const std::uint8_t* p, std::size_t n, std::uint8_t mask, std::uint8_t value)
{
    std::size_t count = 0;
    for (std::size_t k = 0; k < n; ++k)
        count += (p[k] & mask) == value;
    return count;
}

#if defined(RECODE_X86_PATHS)
// Each equal byte sets one bit of the mask, so a population count gives 32 results at once; fewer
// than 32 bytes at the end go to the plain count.
[[gnu::target("avx2,popcnt")]] std::size_t CountMaskedAvx2(const std::uint8_t* p, std::size_t n, std::uint8_t mask,
                                                            std::uint8_t value)
{
    const __m256i m = _mm256_set1_epi8(static_cast<char>(mask)), v = _mm256_set1_epi8(static_cast<char>(value));
    std::size_t count = 0, k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
        count += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(b, m), v)))));
    }
    return count + CountMaskedPlain(p + k, n - k, mask, value);
}
#endif

std::size_t CountUnitsPlain(const std::uint8_t* p, std::size_t units, bool big, std::uint16_t mask,
                            std::uint16_t value)
{
    std::size_t count = 0;
    for (std::size_t k = 0; k < units; ++k)
        count += (Unit(p + 2 * k, big) & mask) == value;
    return count;
}

#if defined(RECODE_X86_PATHS)
[[gnu::target("avx2,popcnt")]] std::size_t CountUnitsAvx2(const std::uint8_t* p, std::size_t units, bool big,
                                                         std::uint16_t mask, std::uint16_t value)
{
    // The mask and the value in the units' own byte order.
    const auto order = [big](std::uint16_t u) {
        return static_cast<short>(big ? static_cast<std::uint16_t>(u >> 8 | u << 8) : u);
    };
    const __m256i m = _mm256_set1_epi16(order(mask)), v = _mm256_set1_epi16(order(value));
    std::size_t count = 0, k = 0;
    for (; k + 16 <= units; k += 16) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * k));
        count += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(
                     _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_and_si256(b, m), v))))) /
                 2;
    }
    return count + CountUnitsPlain(p + 2 * k, units - k, big, mask, value);
}
#endif

using CountUnitsFunction = std::size_t (*)(const std::uint8_t*, std::size_t, bool, std::uint16_t, std::uint16_t);

CountUnitsFunction DetectCountUnits()
{
#if defined(RECODE_X86_PATHS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        return CountUnitsAvx2;
#endif
    return CountUnitsPlain;
}

const CountUnitsFunction CountUnitsBest = DetectCountUnits();

using CountFunction = std::size_t (*)(const std::uint8_t*, std::size_t, std::uint8_t, std::uint8_t);

CountFunction DetectCount()
{
#if defined(RECODE_X86_PATHS)
    // Fills in the processor data that the checks below read; needed here because this runs during
    // static initialization, possibly ahead of the library's own setup.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        return CountMaskedAvx2;
#endif
    return CountMaskedPlain;
}

// Chosen once while the program starts. CountByte and CountContinuation call through it, so they
// depend on this initialization having run.
const CountFunction Count = DetectCount();

std::vector<Paths> DetectPaths()
{
    std::vector<Paths> paths{{"plain", ToUtf8Plain, FromUtf8Plain, Utf16ToUtf8Plain, Utf8ToUtf16Plain}};
#if defined(RECODE_X86_PATHS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        paths.push_back({"avx2", ToUtf8Avx2, FromUtf8Avx2, Utf16ToUtf8Avx2, Utf8ToUtf16Avx2});
    // These checks include the operating system's saving of the AVX-512 state.
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt"))
        paths.push_back({"avx512", ToUtf8Avx512, FromUtf8Avx512, Utf16ToUtf8Avx2, Utf8ToUtf16Avx2});
#endif
    return paths;
}

} // namespace

std::span<const Paths> AvailablePaths()
{
    // Detection runs on the first call only, and the language makes that initialization
    // thread-safe. The span points into this static list, which is not changed afterwards.
    static const std::vector<Paths> paths = DetectPaths();
    return paths;
}

namespace {

std::atomic<const Paths*>& Chosen()
{
    static std::atomic<const Paths*> chosen{&AvailablePaths().back()};
    return chosen;
}

} // namespace

const Paths& ChosenPaths() { return *Chosen().load(std::memory_order_relaxed); }

bool UsePaths(std::string_view name)
{
    for (const Paths& p : AvailablePaths())
        if (p.name == name) {
            Chosen().store(&p);
            return true;
        }
    return false;
}

std::size_t CountByte(const std::uint8_t* p, std::size_t n, std::uint8_t value) { return Count(p, n, 0xFF, value); }

// Continuation bytes have the form 10xxxxxx. In valid UTF-8, the bytes less this count give the
// number of characters.
std::size_t CountContinuation(const std::uint8_t* p, std::size_t n) { return Count(p, n, 0xC0, 0x80); }

std::size_t CountUnits(const std::uint8_t* p, std::size_t units, bool big, std::uint16_t mask, std::uint16_t value)
{
    return CountUnitsBest(p, units, big, mask, value);
}

// Copies the longest valid prefix and gives its length; input and output positions are the same.
// It stops in front of a malformed or cut character without writing any of it, and it stores no
// byte past that length, so n bytes of room are enough.
std::size_t CopyValidUtf8(const std::uint8_t* in, std::size_t n, std::uint8_t* out)
{
    std::size_t i = 0;
    while (i < n) {
        std::uint64_t word;
        if (i + 8 <= n && Ascii8(in + i, word)) {
            std::memcpy(out + i, &word, 8);
            i += 8;
            continue;
        }
        const std::uint8_t b0 = in[i];
        std::size_t len;
        // The second byte's range depends on the lead: E0 from A0 and F0 from 90 shut out overlong
        // forms, ED up to 9F shuts out surrogates, and F4 up to 8F ends at U+10FFFF.
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (b0 < 0x80) {
            out[i++] = b0;
            continue;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            break;
        }
        // The length is tested first, so the bytes that follow are read only when they lie within
        // the input.
        if (i + len > n || in[i + 1] < lo || in[i + 1] > hi)
            break;
        bool ok = true;
        for (std::size_t k = 2; k < len; ++k)
            ok = ok && (in[i + k] & 0xC0) == 0x80;
        if (!ok)
            break;
        std::memcpy(out + i, in + i, len);
        i += len;
    }
    return i;
}

} // namespace recode::fast
