#include "recode/kernels.h"

#include <array>
#include <cstring>

#include "recode/translate.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RECODE_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace recode {

namespace {

void TableKernel(Direction direction, const std::uint8_t* in, std::uint8_t* out, std::size_t n)
{
    TranslateScalar(TableFor(direction), in, out, n);
}

#if defined(RECODE_X86_KERNELS)

// Every direction leaves 0..127 alone, so a byte's new value is a lookup in
// at most 8 rows of 16 (rows = high nibble). A 16-byte shuffle looks up one
// row at a time, by the low nibble, and gives 0 where the index has its top
// bit set. With y = byte - 128 (signed) and index y - 16 * (row - 8),
// saturated, a table looked up from a row on gives real lookups to the bytes
// of that row and every row above it, and 0 to the bytes below. So each table
// holds the difference (XOR) of its row's changes from the row before, every
// change being new ^ old, and the XOR of all lookups, applied to the byte,
// gives its new value. A row that changes just as the row before needs no
// table: Ё and ё of the Windows and KOI8 pages sit in rows 10 and 11 at one
// column and change alike towards each other, so those directions need five
// tables, not six.
struct Plan {
    int tables = -1;  // 0..8; 0: nothing moves; -1: not of this shape
    std::array<std::uint8_t, 8> from{};  // 16 * (row - 8) of each table's first row
    std::array<std::array<std::uint8_t, 16>, 8> delta{};
};

constexpr Plan MakePlan(Direction direction)
{
    const Table& table = TableFor(direction);
    Plan plan;
    for (int code = 0; code < 128; ++code)
        if (table[static_cast<std::size_t>(code)] != code)
            return plan;
    plan.tables = 0;
    std::array<std::uint8_t, 16> below{};  // the changes of the row before
    for (int row = 8; row < 16; ++row) {
        std::array<std::uint8_t, 16> change{}, delta{};
        bool any = false;
        for (int low = 0; low < 16; ++low) {
            const auto code = static_cast<std::size_t>(16 * row + low), l = static_cast<std::size_t>(low);
            change[l] = static_cast<std::uint8_t>(table[code] ^ code);
            delta[l] = static_cast<std::uint8_t>(change[l] ^ below[l]);
            any = any || delta[l] != 0;
        }
        if (any) {
            plan.from[static_cast<std::size_t>(plan.tables)] = static_cast<std::uint8_t>(16 * (row - 8));
            plan.delta[static_cast<std::size_t>(plan.tables)] = delta;
            ++plan.tables;
        }
        below = change;
    }
    return plan;
}

constexpr PerDirection<Plan> Plans = MakePerDirection(MakePlan);

static_assert(Plans[W_U].tables == 5 && Plans[U_W].tables == 5 && Plans[U_D].tables == 6 &&
              Plans[D_U].tables == 8 && Plans[static_cast<Direction>(0)].tables == 0);

// Windows 1251 <-> DOS 866 move their codes in four groups, each by one
// offset, and each group is whole rows times whole columns: rows 12..14 and
// row 15, or rows 8..10 and row 14, and Ё and ё, one code each. Three
// lookups give the move: a group bit by the high nibble, a group bit by the
// low nibble, and the offset by their AND.
struct Groups {
    bool usable = false;
    std::array<std::uint8_t, 16> byRow{}, byColumn{}, offset{};
};

constexpr Groups MakeGroups(Direction direction)
{
    const Table& table = TableFor(direction);
    Groups groups;
    std::array<int, 4> offsets{};
    int count = 0;
    for (int code = 0; code < 256; ++code) {
        const int offset = (table[static_cast<std::size_t>(code)] - code + 256) % 256;
        if (offset == 0)
            continue;
        int g = 0;
        while (g < count && offsets[static_cast<std::size_t>(g)] != offset)
            ++g;
        if (g == 4)
            return Groups{};
        if (g == count)
            offsets[static_cast<std::size_t>(count++)] = offset;
        const auto bit = static_cast<std::uint8_t>(1 << g);
        groups.byRow[static_cast<std::size_t>(code >> 4)] |= bit;
        groups.byColumn[static_cast<std::size_t>(code & 15)] |= bit;
        groups.offset[bit] = static_cast<std::uint8_t>(offset);
    }
    // The groups must not be ragged: every code gets exactly its own move.
    for (int code = 0; code < 256; ++code) {
        const int group = groups.byRow[static_cast<std::size_t>(code >> 4)] &
                          groups.byColumn[static_cast<std::size_t>(code & 15)];
        if ((code + groups.offset[static_cast<std::size_t>(group)]) % 256 != table[static_cast<std::size_t>(code)])
            return Groups{};
    }
    groups.usable = true;
    return groups;
}

constexpr PerDirection<Groups> AllGroups = MakePerDirection(MakeGroups);

static_assert(AllGroups[W_D].usable && AllGroups[D_W].usable && !AllGroups[W_U].usable &&
              !AllGroups[U_D].usable && !AllGroups[D_U].usable);

// Nothing moves: a copy unless it is in place.
void Copy(const std::uint8_t* in, std::uint8_t* out, std::size_t n)
{
    if (in != out && n > 0)
        std::memmove(out, in, n);
}

// Without a byte shuffle, Windows 1251 <-> DOS 866 are two runs of codes
// that move by one offset each, and two single codes (Ё and ё): two range
// tests, two compares and an add, which SSE2 already has.
struct Runs {
    bool usable = false;
    std::array<std::uint8_t, 2> first{}, span{}, offset{};  // codes first..first + span move by offset
    std::array<std::uint8_t, 2> single{}, singleOffset{};
};

constexpr Runs MakeRuns(Direction direction)
{
    const Table& table = TableFor(direction);
    Runs runs;
    int ranges = 0, singles = 0;
    for (int code = 0; code < 256;) {
        const int offset = (table[static_cast<std::size_t>(code)] - code + 256) % 256;
        int end = code + 1;
        while (end < 256 && offset != 0 && (table[static_cast<std::size_t>(end)] - end + 256) % 256 == offset)
            ++end;
        if (offset != 0 && end - code == 1) {
            if (singles == 2)
                return Runs{};
            runs.single[static_cast<std::size_t>(singles)] = static_cast<std::uint8_t>(code);
            runs.singleOffset[static_cast<std::size_t>(singles++)] = static_cast<std::uint8_t>(offset);
        } else if (offset != 0) {
            if (ranges == 2)
                return Runs{};
            runs.first[static_cast<std::size_t>(ranges)] = static_cast<std::uint8_t>(code);
            runs.span[static_cast<std::size_t>(ranges)] = static_cast<std::uint8_t>(end - 1 - code);
            runs.offset[static_cast<std::size_t>(ranges++)] = static_cast<std::uint8_t>(offset);
        }
        code = end;
    }
    runs.usable = ranges == 2 && singles == 2;
    return runs;
}

constexpr PerDirection<Runs> AllRuns = MakePerDirection(MakeRuns);

static_assert(AllRuns[W_D].usable && AllRuns[W_D].first[0] == 192 && AllRuns[W_D].span[0] == 47 &&
              AllRuns[W_D].single[1] == 184 && AllRuns[D_W].usable && AllRuns[D_W].first[1] == 224 &&
              AllRuns[D_W].span[1] == 15 && AllRuns[D_W].single[0] == 240 && !AllRuns[W_U].usable &&
              !AllRuns[D_U].usable);

} // namespace

// Each instruction set's kernels are built from the one body in
// kernels_generic.inc, inside a region compiled for that set.
#if defined(__clang__)
#define RECODE_TARGET_BEGIN(set) RECODE_PRAGMA(clang attribute push(__attribute__((target(set))), apply_to = function))
#define RECODE_TARGET_END RECODE_PRAGMA(clang attribute pop)
#else
#define RECODE_TARGET_BEGIN(set) RECODE_PRAGMA(GCC push_options) RECODE_PRAGMA(GCC target(set))
#define RECODE_TARGET_END RECODE_PRAGMA(GCC pop_options)
#endif
#define RECODE_PRAGMA(text) _Pragma(#text)

// ---- SSE2: every x86-64 has it. Without a byte shuffle only the run
// directions gain; the others take the table path.
RECODE_TARGET_BEGIN("sse2")
namespace {

// The 16-byte operations, SSSE3's shuffle aside.
struct Vec128 {
    using T = __m128i;
    static constexpr std::size_t Width = 16;

    [[gnu::always_inline]] static T Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const T*>(p)); }
    [[gnu::always_inline]] static void Store(std::uint8_t* p, T v) { _mm_storeu_si128(reinterpret_cast<T*>(p), v); }
    [[gnu::always_inline]] static T Splat(std::uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
    // The 16 bytes in every 16-byte lane.
    [[gnu::always_inline]] static T Row(const std::array<std::uint8_t, 16>& a) { return Load(a.data()); }
    [[gnu::always_inline]] static T Xor(T a, T b) { return _mm_xor_si128(a, b); }
    [[gnu::always_inline]] static T And(T a, T b) { return _mm_and_si128(a, b); }
    [[gnu::always_inline]] static T Or(T a, T b) { return _mm_or_si128(a, b); }
    [[gnu::always_inline]] static T Add(T a, T b) { return _mm_add_epi8(a, b); }
    [[gnu::always_inline]] static T Sub(T a, T b) { return _mm_sub_epi8(a, b); }
    [[gnu::always_inline]] static T SubSaturated(T a, T b) { return _mm_subs_epi8(a, b); }  // signed
    [[gnu::always_inline]] static T MinUnsigned(T a, T b) { return _mm_min_epu8(a, b); }
    [[gnu::always_inline]] static T Equal(T a, T b) { return _mm_cmpeq_epi8(a, b); }
    [[gnu::always_inline]] static T HighNibble(T b) { return And(_mm_srli_epi16(b, 4), Splat(15)); }
    [[gnu::always_inline]] static T LowNibble(T b) { return And(b, Splat(15)); }
    [[gnu::always_inline]] static bool IsAscii(T v) { return _mm_movemask_epi8(v) == 0; }
};

} // namespace

namespace sse2 {
namespace {

struct Vec : Vec128 {
    static constexpr bool CanLookUp = false;
};

#include "recode/kernels_generic.inc"

} // namespace
} // namespace sse2
RECODE_TARGET_END

// ---- SSSE3: the same 16 bytes, with the byte shuffle.
RECODE_TARGET_BEGIN("ssse3")
namespace ssse3 {
namespace {

struct Vec : Vec128 {
    static constexpr bool CanLookUp = true;
    // table[index & 15] in each byte, 0 where index has its top bit set.
    [[gnu::always_inline]] static T Lookup(T table, T index) { return _mm_shuffle_epi8(table, index); }
};

#include "recode/kernels_generic.inc"

} // namespace
} // namespace ssse3
RECODE_TARGET_END

// ---- AVX2: 32 bytes a vector, the shuffle in each 16-byte half.
RECODE_TARGET_BEGIN("avx2")
namespace avx2 {
namespace {

struct Vec {
    using T = __m256i;
    static constexpr std::size_t Width = 32;
    static constexpr bool CanLookUp = true;

    [[gnu::always_inline]] static T Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const T*>(p)); }
    [[gnu::always_inline]] static void Store(std::uint8_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<T*>(p), v); }
    [[gnu::always_inline]] static T Splat(std::uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    [[gnu::always_inline]] static T Row(const std::array<std::uint8_t, 16>& a)
    {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data())));
    }
    [[gnu::always_inline]] static T Xor(T a, T b) { return _mm256_xor_si256(a, b); }
    [[gnu::always_inline]] static T And(T a, T b) { return _mm256_and_si256(a, b); }
    [[gnu::always_inline]] static T Or(T a, T b) { return _mm256_or_si256(a, b); }
    [[gnu::always_inline]] static T Add(T a, T b) { return _mm256_add_epi8(a, b); }
    [[gnu::always_inline]] static T Sub(T a, T b) { return _mm256_sub_epi8(a, b); }
    [[gnu::always_inline]] static T SubSaturated(T a, T b) { return _mm256_subs_epi8(a, b); }
    [[gnu::always_inline]] static T MinUnsigned(T a, T b) { return _mm256_min_epu8(a, b); }
    [[gnu::always_inline]] static T Equal(T a, T b) { return _mm256_cmpeq_epi8(a, b); }
    [[gnu::always_inline]] static T HighNibble(T b) { return And(_mm256_srli_epi16(b, 4), Splat(15)); }
    [[gnu::always_inline]] static T LowNibble(T b) { return And(b, Splat(15)); }
    [[gnu::always_inline]] static bool IsAscii(T v) { return _mm256_testz_si256(v, Splat(0x80)) != 0; }
    [[gnu::always_inline]] static T Lookup(T table, T index) { return _mm256_shuffle_epi8(table, index); }
};

#include "recode/kernels_generic.inc"

} // namespace
} // namespace avx2
RECODE_TARGET_END

namespace {

#endif // RECODE_X86_KERNELS

struct KernelList {
    std::array<Kernel, 4> kernels{};
    std::size_t count = 0;
    void Add(std::string_view name, KernelFunction f) { kernels[count++] = {name, f}; }
};

KernelList FindKernels()
{
    KernelList list;
    list.Add("table", TableKernel);
#if defined(RECODE_X86_KERNELS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2"))
        list.Add("sse2", sse2::Kernel);
    if (__builtin_cpu_supports("ssse3"))
        list.Add("ssse3", ssse3::Kernel);
    if (__builtin_cpu_supports("avx2"))
        list.Add("avx2", avx2::Kernel);
#endif
    return list;
}

} // namespace

std::span<const Kernel> AvailableKernels()
{
    static const KernelList list = FindKernels();
    return {list.kernels.data(), list.count};
}

} // namespace recode
