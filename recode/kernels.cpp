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

struct RunVectors128 {
    __m128i first0, span0, offset0, first1, span1, offset1, single0, singleOffset0, single1, singleOffset1;
};

[[gnu::target("sse2"), gnu::always_inline]] inline __m128i RunStep128(__m128i b, const RunVectors128& r)
{
    // x <= span, unsigned, is min(x, span) == x.
    const __m128i x0 = _mm_sub_epi8(b, r.first0), x1 = _mm_sub_epi8(b, r.first1);
    const __m128i in0 = _mm_cmpeq_epi8(_mm_min_epu8(x0, r.span0), x0);
    const __m128i in1 = _mm_cmpeq_epi8(_mm_min_epu8(x1, r.span1), x1);
    const __m128i is0 = _mm_cmpeq_epi8(b, r.single0), is1 = _mm_cmpeq_epi8(b, r.single1);
    const __m128i ranges = _mm_or_si128(_mm_and_si128(in0, r.offset0), _mm_and_si128(in1, r.offset1));
    const __m128i singles = _mm_or_si128(_mm_and_si128(is0, r.singleOffset0), _mm_and_si128(is1, r.singleOffset1));
    return _mm_add_epi8(b, _mm_or_si128(ranges, singles));
}

[[gnu::target("sse2")]] void RunRunsSse2(const Runs& runs, const Table& table, const std::uint8_t* in,
                                         std::uint8_t* out, std::size_t n)
{
    auto v = [](std::uint8_t value) { return _mm_set1_epi8(static_cast<char>(value)); };
    const RunVectors128 r{v(runs.first[0]),  v(runs.span[0]),         v(runs.offset[0]), v(runs.first[1]),
                          v(runs.span[1]),   v(runs.offset[1]),       v(runs.single[0]), v(runs.singleOffset[0]),
                          v(runs.single[1]), v(runs.singleOffset[1])};
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), RunStep128(a, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), RunStep128(b, r));
    }
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         RunStep128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), r));
    TranslateScalar(table, in + i, out + i, n - i);
}

// ---- SSE2: every x86-64 has it. Without a byte shuffle only the run
// directions gain; the others take the table path.

[[gnu::target("sse2")]] void Sse2Kernel(Direction direction, const std::uint8_t* in, std::uint8_t* out,
                                        std::size_t n)
{
    if (Plans[direction].tables == 0)
        return Copy(in, out, n);
    if (AllRuns[direction].usable)
        return RunRunsSse2(AllRuns[direction], TableFor(direction), in, out, n);
    TranslateScalar(TableFor(direction), in, out, n);
}

// ---- SSSE3: 16 bytes a step through the row tables or the groups.

template <int Tables>
[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i StepSsse3(__m128i bytes, const __m128i* delta,
                                                                      const __m128i* from)
{
    const __m128i y = _mm_xor_si128(bytes, _mm_set1_epi8(static_cast<char>(0x80)));
    __m128i r = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int k = 0; k < Tables; ++k)
        r = _mm_xor_si128(r, _mm_shuffle_epi8(delta[k], _mm_subs_epi8(y, from[k])));
    return _mm_xor_si128(bytes, r);
}

template <int Tables>
[[gnu::target("ssse3")]] void RunSsse3(const Plan& plan, const Table& table, const std::uint8_t* in,
                                       std::uint8_t* out, std::size_t n)
{
    __m128i delta[Tables], from[Tables];
    for (int k = 0; k < Tables; ++k) {
        delta[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.delta[static_cast<std::size_t>(k)].data()));
        from[k] = _mm_set1_epi8(static_cast<char>(plan.from[static_cast<std::size_t>(k)]));
    }
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) == 0) {
            if (in != out) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), a);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), b);
            }
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), StepSsse3<Tables>(a, delta, from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), StepSsse3<Tables>(b, delta, from));
    }
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         StepSsse3<Tables>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), delta, from));
    TranslateScalar(table, in + i, out + i, n - i);
}

struct GroupVectors128 {
    __m128i byRow, byColumn, offset, low;
};

[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i GroupStep128(__m128i b, const GroupVectors128& g)
{
    const __m128i row = _mm_and_si128(_mm_srli_epi16(b, 4), g.low), column = _mm_and_si128(b, g.low);
    const __m128i group = _mm_and_si128(_mm_shuffle_epi8(g.byRow, row), _mm_shuffle_epi8(g.byColumn, column));
    return _mm_add_epi8(b, _mm_shuffle_epi8(g.offset, group));
}

[[gnu::target("ssse3")]] void RunGroupsSsse3(const Groups& groups, const Table& table, const std::uint8_t* in,
                                             std::uint8_t* out, std::size_t n)
{
    auto load = [](const std::array<std::uint8_t, 16>& a) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data()));
    };
    const GroupVectors128 g{load(groups.byRow), load(groups.byColumn), load(groups.offset), _mm_set1_epi8(15)};
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), GroupStep128(a, g));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), GroupStep128(b, g));
    }
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         GroupStep128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), g));
    TranslateScalar(table, in + i, out + i, n - i);
}

[[gnu::target("ssse3")]] void Ssse3Kernel(Direction direction, const std::uint8_t* in, std::uint8_t* out,
                                          std::size_t n)
{
    const Table& table = TableFor(direction);
    const Plan& plan = Plans[direction];
    if (plan.tables == 0)
        return Copy(in, out, n);
    if (AllGroups[direction].usable)
        return RunGroupsSsse3(AllGroups[direction], table, in, out, n);
    switch (plan.tables) {
    case 5: return RunSsse3<5>(plan, table, in, out, n);
    case 6: return RunSsse3<6>(plan, table, in, out, n);
    case 8: return RunSsse3<8>(plan, table, in, out, n);
    }
    TranslateScalar(table, in, out, n);
}

// ---- AVX2: the same, 32 bytes a step, 64 bytes an ASCII test.

template <int Tables>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i StepAvx2(__m256i bytes, const __m256i* delta,
                                                                    const __m256i* from)
{
    const __m256i y = _mm256_xor_si256(bytes, _mm256_set1_epi8(static_cast<char>(0x80)));
    __m256i r = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int k = 0; k < Tables; ++k)
        r = _mm256_xor_si256(r, _mm256_shuffle_epi8(delta[k], _mm256_subs_epi8(y, from[k])));
    return _mm256_xor_si256(bytes, r);
}

template <int Tables>
[[gnu::target("avx2")]] void RunAvx2(const Plan& plan, const Table& table, const std::uint8_t* in,
                                     std::uint8_t* out, std::size_t n)
{
    __m256i delta[Tables], from[Tables];
    for (int k = 0; k < Tables; ++k) {
        delta[k] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.delta[static_cast<std::size_t>(k)].data())));
        from[k] = _mm256_set1_epi8(static_cast<char>(plan.from[static_cast<std::size_t>(k)]));
    }
    const __m256i high = _mm256_set1_epi8(static_cast<char>(0x80));
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32));
        if (_mm256_testz_si256(_mm256_or_si256(a, b), high)) {
            if (in != out) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), a);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), b);
            }
            continue;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), StepAvx2<Tables>(a, delta, from));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), StepAvx2<Tables>(b, delta, from));
    }
    for (; i + 32 <= n; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            StepAvx2<Tables>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), delta, from));
    TranslateScalar(table, in + i, out + i, n - i);
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Broadcast(const std::array<std::uint8_t, 16>& a)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data())));
}

struct GroupVectors256 {
    __m256i byRow, byColumn, offset, low;
};

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i GroupStep256(__m256i b, const GroupVectors256& g)
{
    const __m256i row = _mm256_and_si256(_mm256_srli_epi16(b, 4), g.low), column = _mm256_and_si256(b, g.low);
    const __m256i group =
        _mm256_and_si256(_mm256_shuffle_epi8(g.byRow, row), _mm256_shuffle_epi8(g.byColumn, column));
    return _mm256_add_epi8(b, _mm256_shuffle_epi8(g.offset, group));
}

[[gnu::target("avx2")]] void RunGroupsAvx2(const Groups& groups, const Table& table, const std::uint8_t* in,
                                           std::uint8_t* out, std::size_t n)
{
    const GroupVectors256 g{Broadcast(groups.byRow), Broadcast(groups.byColumn), Broadcast(groups.offset),
                            _mm256_set1_epi8(15)};
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), GroupStep256(a, g));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), GroupStep256(b, g));
    }
    for (; i + 32 <= n; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            GroupStep256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), g));
    TranslateScalar(table, in + i, out + i, n - i);
}

[[gnu::target("avx2")]] void Avx2Kernel(Direction direction, const std::uint8_t* in, std::uint8_t* out,
                                        std::size_t n)
{
    const Table& table = TableFor(direction);
    const Plan& plan = Plans[direction];
    if (plan.tables == 0)
        return Copy(in, out, n);
    if (AllGroups[direction].usable)
        return RunGroupsAvx2(AllGroups[direction], table, in, out, n);
    switch (plan.tables) {
    case 5: return RunAvx2<5>(plan, table, in, out, n);
    case 6: return RunAvx2<6>(plan, table, in, out, n);
    case 8: return RunAvx2<8>(plan, table, in, out, n);
    }
    TranslateScalar(table, in, out, n);
}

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
        list.Add("sse2", Sse2Kernel);
    if (__builtin_cpu_supports("ssse3"))
        list.Add("ssse3", Ssse3Kernel);
    if (__builtin_cpu_supports("avx2"))
        list.Add("avx2", Avx2Kernel);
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
