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
// table.
//
// Where that takes more lookups, rows go in pairs (even, odd): one set of
// tables as above for the even rows, and one that applies to odd rows only
// (its index forced negative on even rows) for how each odd row differs from
// its even one. Windows 1251 <-> KOI8-R need three lookups so, not five:
// capital and small letters differ by one bit in both pages, so row 14
// changes as row 12 and row 15 as row 13, and Ё and ё (rows 10 and 11, one
// column) change alike.
//
// Whole rows that all turn into one code (DOS to KOI8 blanks three rows of
// pseudo-graphics) are cheaper as a range compare and a blend over the
// lookups: the lookups may then give those rows anything, so they take the
// change of the row before and need no table.
struct Plan {
    int tables = -1;  // 0..8; 0: nothing moves; -1: not of this shape
    int oddOnly = 0;  // the last oddOnly tables apply to odd rows only
    std::array<std::uint8_t, 8> from{};  // 16 * (row - 8) of each table's first row
    std::array<std::array<std::uint8_t, 16>, 8> delta{};
    bool blank = false;  // codes blankFirst..blankLast become fill
    std::uint8_t blankFirst = 0, blankLast = 0, fill = 0;
};

using RowChange = std::array<std::uint8_t, 16>;  // new ^ old by low nibble

constexpr RowChange Difference(const RowChange& a, const RowChange& b)
{
    RowChange d{};
    for (std::size_t low = 0; low < d.size(); ++low)
        d[low] = static_cast<std::uint8_t>(a[low] ^ b[low]);
    return d;
}

constexpr void AddTable(Plan& plan, int row, const RowChange& delta)
{
    plan.from[static_cast<std::size_t>(plan.tables)] = static_cast<std::uint8_t>(16 * (row - 8));
    plan.delta[static_cast<std::size_t>(plan.tables)] = delta;
    ++plan.tables;
}

// Vector operations a step: three a table, one more for an odd-only
// table, two to tell the odd rows once, and five for a blank run.
constexpr int Cost(const Plan& plan)
{
    return 3 * plan.tables + plan.oddOnly + (plan.oddOnly > 0 ? 2 : 0) + (plan.blank ? 5 : 0);
}

// What the row step gives code, worked out one byte at a time.
constexpr int Apply(const Plan& plan, int code)
{
    if (plan.blank && code >= plan.blankFirst && code <= plan.blankLast)
        return plan.fill;
    const int y = code - 128;  // code ^ 0x80, signed
    int r = 0;
    for (int k = 0; k < plan.tables; ++k) {
        const bool oddOnly = k >= plan.tables - plan.oddOnly;
        const int index = y - plan.from[static_cast<std::size_t>(k)];  // saturating changes no sign
        if (index >= 0 && !(oddOnly && (code & 0x10) == 0))
            r ^= plan.delta[static_cast<std::size_t>(k)][static_cast<std::size_t>(index & 15)];
    }
    return code ^ r;
}

constexpr Plan MakeRowPlan(const Table& table, bool useBlank)
{
    Plan base;
    if (useBlank) {
        // The longest run of whole rows whose codes all become one code.
        int bestFirst = 0, bestRows = 0;
        for (int first = 8; first < 16; ++first) {
            const std::uint8_t fill = table[static_cast<std::size_t>(16 * first)];
            int rows = 0;
            for (int row = first; row < 16; ++row) {
                bool same = true;
                for (int code = 16 * row; code < 16 * row + 16; ++code)
                    same = same && table[static_cast<std::size_t>(code)] == fill;
                if (!same)
                    break;
                ++rows;
            }
            if (rows > bestRows) {
                bestFirst = first;
                bestRows = rows;
            }
        }
        if (bestRows == 0)
            return Plan{};
        base.blank = true;
        base.blankFirst = static_cast<std::uint8_t>(16 * bestFirst);
        base.blankLast = static_cast<std::uint8_t>(16 * (bestFirst + bestRows) - 1);
        base.fill = table[static_cast<std::size_t>(16 * bestFirst)];
    }
    std::array<RowChange, 16> change{};
    for (std::size_t code = 128; code < 256; ++code)
        change[code >> 4][code & 15] = static_cast<std::uint8_t>(table[code] ^ code);
    if (base.blank)
        for (std::size_t row = base.blankFirst >> 4; row <= base.blankLast >> 4; ++row)
            change[row] = change[row - 1];
    constexpr RowChange none{};

    Plan byRow = base;
    byRow.tables = 0;
    for (int row = 8; row < 16; ++row) {
        const RowChange delta = Difference(change[static_cast<std::size_t>(row)],
                                           row == 8 ? none : change[static_cast<std::size_t>(row - 1)]);
        if (delta != none)
            AddTable(byRow, row, delta);
    }

    Plan byPair = base;
    byPair.tables = 0;
    for (int even = 8; even < 16; even += 2) {
        const auto e = static_cast<std::size_t>(even);
        const RowChange delta = Difference(change[e], even == 8 ? none : change[e - 2]);
        if (delta != none)
            AddTable(byPair, even, delta);
    }
    for (int even = 8; even < 16; even += 2) {
        const auto e = static_cast<std::size_t>(even);
        const RowChange odd = Difference(change[e + 1], change[e]);
        const RowChange delta = Difference(odd, even == 8 ? none : Difference(change[e - 1], change[e - 2]));
        if (delta != none) {
            AddTable(byPair, even + 1, delta);
            ++byPair.oddOnly;
        }
    }
    return Cost(byPair) < Cost(byRow) ? byPair : byRow;
}

constexpr Plan MakePlan(Direction direction)
{
    const Table& table = TableFor(direction);
    for (int code = 0; code < 128; ++code)
        if (table[static_cast<std::size_t>(code)] != code)
            return Plan{};
    const Plan plain = MakeRowPlan(table, false);
    const Plan blanked = MakeRowPlan(table, true);
    const Plan plan = blanked.tables >= 0 && Cost(blanked) < Cost(plain) ? blanked : plain;
    // Every code must come out as the table has it.
    for (int code = 0; code < 256; ++code)
        if (Apply(plan, code) != table[static_cast<std::size_t>(code)])
            return Plan{};
    return plan;
}

constexpr PerDirection<Plan> Plans = MakePerDirection(MakePlan);

static_assert(Plans[W_U].tables == 3 && Plans[W_U].oddOnly == 1 && Plans[U_W].tables == 3 &&
              Plans[U_D].tables == 6 && Plans[U_D].oddOnly == 0 && !Plans[U_D].blank &&
              Plans[D_U].tables == 5 && Plans[D_U].blank && Plans[D_U].blankFirst == 176 &&
              Plans[D_U].blankLast == 223 && !Plans[W_U].blank &&
              Plans[static_cast<Direction>(0)].tables == 0);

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
    static constexpr bool CanLookUp128 = false;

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
    [[gnu::always_inline]] static T Greater(T a, T b) { return _mm_cmpgt_epi8(a, b); }  // signed
    // a where mask is all ones, else b.
    [[gnu::always_inline]] static T Select(T mask, T a, T b) { return Or(And(mask, a), _mm_andnot_si128(mask, b)); }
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
    static constexpr bool CanLookUp128 = false;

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
    [[gnu::always_inline]] static T Greater(T a, T b) { return _mm256_cmpgt_epi8(a, b); }
    [[gnu::always_inline]] static T Select(T mask, T a, T b) { return _mm256_blendv_epi8(b, a, mask); }
    [[gnu::always_inline]] static T HighNibble(T b) { return And(_mm256_srli_epi16(b, 4), Splat(15)); }
    [[gnu::always_inline]] static T LowNibble(T b) { return And(b, Splat(15)); }
    [[gnu::always_inline]] static bool IsAscii(T v) { return _mm256_testz_si256(v, Splat(0x80)) != 0; }
    [[gnu::always_inline]] static T Lookup(T table, T index) { return _mm256_shuffle_epi8(table, index); }
};

#include "recode/kernels_generic.inc"

} // namespace
} // namespace avx2
RECODE_TARGET_END

// ---- AVX-512 with VBMI: 64 bytes a vector and a byte permute across two
// vectors, so the whole high half is one lookup in every direction.
RECODE_TARGET_BEGIN("avx512f,avx512bw,avx512vbmi")
namespace avx512vbmi {
namespace {

struct Vec {
    using T = __m512i;
    static constexpr std::size_t Width = 64;
    static constexpr bool CanLookUp = false;
    static constexpr bool CanLookUp128 = true;

    [[gnu::always_inline]] static T Load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
    [[gnu::always_inline]] static void Store(std::uint8_t* p, T v) { _mm512_storeu_si512(p, v); }
    [[gnu::always_inline]] static T Or(T a, T b) { return _mm512_or_si512(a, b); }
    [[gnu::always_inline]] static bool IsAscii(T v) { return _mm512_movepi8_mask(v) == 0; }
    // (low, high)[index & 127] in each byte.
    [[gnu::always_inline]] static T Lookup128(T low, T high, T index)
    {
        return _mm512_permutex2var_epi8(low, index, high);
    }
    // The bytes of b below 128, those of looked elsewhere.
    [[gnu::always_inline]] static T KeepAscii(T b, T looked)
    {
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(b), b, looked);
    }
};

#include "recode/kernels_generic.inc"

} // namespace
} // namespace avx512vbmi
RECODE_TARGET_END

namespace {

#endif // RECODE_X86_KERNELS

struct KernelList {
    std::array<Kernel, 5> kernels{};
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
    // These report the OS's saving of the AVX-512 registers too.
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi"))
        list.Add("avx512vbmi", avx512vbmi::Kernel);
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
