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

// Every direction leaves 0..127 alone, and the KOI8 and Windows sources leave
// 0..191 alone too, so a byte's new value is a lookup in at most 8 rows of 16
// (rows = high nibble). A 16-byte shuffle looks up one row at a time, by the
// low nibble, and gives 0 where the index has its top bit set. With
// y = byte - 128 (signed) and index k = y - 16 * (k + firstRow - 8), saturated,
// a byte of row R gets a real lookup from the tables k = 0..R - firstRow and
// 0 from the rest, and a byte below the first row gets 0 from all of them. So
// each table holds the difference (XOR) of its row from the row before it,
// every row storing new ^ old, and the XOR of all lookups, applied to the
// byte, gives its new value.
struct Plan {
    int firstRow = 16;  // 8 or 12; 16: nothing moves; 0: not of this shape
    std::array<std::array<std::uint8_t, 16>, 8> delta{};
};

constexpr Plan MakePlan(Direction direction)
{
    const Table table = MakeTable(direction);
    int lowest = 256;
    for (int code = 255; code >= 0; --code)
        if (table[static_cast<std::size_t>(code)] != code)
            lowest = code;
    Plan plan;
    plan.firstRow = lowest >= 256 ? 16 : lowest >= 192 ? 12 : lowest >= 128 ? 8 : 0;
    if (plan.firstRow == 0 || plan.firstRow == 16)
        return plan;
    auto change = [&](int row, int low) {
        const int code = 16 * row + low;
        return static_cast<std::uint8_t>(table[static_cast<std::size_t>(code)] ^ code);
    };
    for (int k = 0; plan.firstRow + k < 16; ++k)
        for (int low = 0; low < 16; ++low) {
            const int row = plan.firstRow + k;
            plan.delta[static_cast<std::size_t>(k)][static_cast<std::size_t>(low)] =
                static_cast<std::uint8_t>(change(row, low) ^ (k == 0 ? 0 : change(row - 1, low)));
        }
    return plan;
}

constexpr std::array<Plan, 7> MakePlans()
{
    std::array<Plan, 7> plans{};
    for (int d = 0; d < 7; ++d)
        plans[static_cast<std::size_t>(d)] = MakePlan(static_cast<Direction>(d));
    return plans;
}

constexpr std::array<Plan, 7> Plans = MakePlans();

static_assert(Plans[W_U].firstRow == 12 && Plans[U_W].firstRow == 12 && Plans[W_D].firstRow == 12 &&
              Plans[U_D].firstRow == 12 && Plans[D_U].firstRow == 8 && Plans[D_W].firstRow == 8 &&
              Plans[0].firstRow == 16);

const Plan& PlanFor(Direction direction)
{
    const auto index = static_cast<std::size_t>(direction);
    return index < Plans.size() ? Plans[index] : Plans[0];
}

// Nothing moves: a copy unless it is in place.
void Copy(const std::uint8_t* in, std::uint8_t* out, std::size_t n)
{
    if (in != out && n > 0)
        std::memmove(out, in, n);
}

// Windows 1251 <-> DOS 866 move whole runs of codes by one offset each: at
// most two runs, everything else unchanged. Such a direction needs no lookup,
// only two range tests and an add, which SSE2 already has.
struct Runs {
    int count = 0;  // 0..2; 3: not of this shape
    std::array<std::uint8_t, 2> first{}, span{}, offset{};  // codes first..first + span move by offset
};

constexpr Runs MakeRuns(Direction direction)
{
    const Table table = MakeTable(direction);
    Runs runs;
    int previous = 0;  // the offset of the code before, mod 256
    for (int code = 0; code < 256; ++code) {
        const int offset = (table[static_cast<std::size_t>(code)] - code + 256) % 256;
        if (offset != 0 && offset == previous) {
            ++runs.span[static_cast<std::size_t>(runs.count - 1)];
        } else if (offset != 0) {
            if (runs.count == 2)
                return Runs{3, {}, {}, {}};
            runs.first[static_cast<std::size_t>(runs.count)] = static_cast<std::uint8_t>(code);
            runs.offset[static_cast<std::size_t>(runs.count)] = static_cast<std::uint8_t>(offset);
            ++runs.count;
        }
        previous = offset;
    }
    return runs;
}

constexpr std::array<Runs, 7> MakeAllRuns()
{
    std::array<Runs, 7> all{};
    for (int d = 0; d < 7; ++d)
        all[static_cast<std::size_t>(d)] = MakeRuns(static_cast<Direction>(d));
    return all;
}

constexpr std::array<Runs, 7> AllRuns = MakeAllRuns();

static_assert(AllRuns[W_D].count == 2 && AllRuns[W_D].first[0] == 192 && AllRuns[W_D].span[0] == 47 &&
              AllRuns[D_W].count == 2 && AllRuns[D_W].first[1] == 224 && AllRuns[D_W].span[1] == 15 &&
              AllRuns[W_U].count == 3 && AllRuns[D_U].count == 3);

// Only for the directions with exactly two runs.
const Runs* RunsFor(Direction direction)
{
    const auto index = static_cast<std::size_t>(direction);
    return index < AllRuns.size() && AllRuns[index].count == 2 ? &AllRuns[index] : nullptr;
}

struct RunVectors128 {
    __m128i first0, span0, offset0, first1, span1, offset1;
};

[[gnu::target("sse2"), gnu::always_inline]] inline __m128i RunStep128(__m128i b, const RunVectors128& r)
{
    // x <= span, unsigned, is min(x, span) == x.
    const __m128i x0 = _mm_sub_epi8(b, r.first0), x1 = _mm_sub_epi8(b, r.first1);
    const __m128i in0 = _mm_cmpeq_epi8(_mm_min_epu8(x0, r.span0), x0);
    const __m128i in1 = _mm_cmpeq_epi8(_mm_min_epu8(x1, r.span1), x1);
    return _mm_add_epi8(b, _mm_or_si128(_mm_and_si128(in0, r.offset0), _mm_and_si128(in1, r.offset1)));
}

[[gnu::target("sse2")]] void RunRunsSse2(const Runs& runs, const Table& table, const std::uint8_t* in,
                                         std::uint8_t* out, std::size_t n)
{
    RunVectors128 r;
    r.first0 = _mm_set1_epi8(static_cast<char>(runs.first[0]));
    r.span0 = _mm_set1_epi8(static_cast<char>(runs.span[0]));
    r.offset0 = _mm_set1_epi8(static_cast<char>(runs.offset[0]));
    r.first1 = _mm_set1_epi8(static_cast<char>(runs.first[1]));
    r.span1 = _mm_set1_epi8(static_cast<char>(runs.span[1]));
    r.offset1 = _mm_set1_epi8(static_cast<char>(runs.offset[1]));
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
    if (PlanFor(direction).firstRow == 16)
        return Copy(in, out, n);
    if (const Runs* runs = RunsFor(direction))
        return RunRunsSse2(*runs, TableFor(direction), in, out, n);
    TranslateScalar(TableFor(direction), in, out, n);
}

// ---- SSSE3: 16 bytes a step through the row tables.

template <int FirstRow>
[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i StepSsse3(__m128i bytes, const __m128i* delta)
{
    constexpr int Rows = 16 - FirstRow;
    const __m128i y = _mm_xor_si128(bytes, _mm_set1_epi8(static_cast<char>(0x80)));
    __m128i r = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int k = 0; k < Rows; ++k)
        r = _mm_xor_si128(r, _mm_shuffle_epi8(delta[k], _mm_subs_epi8(y, _mm_set1_epi8(
                                                                           static_cast<char>(16 * (FirstRow - 8 + k))))));
    return _mm_xor_si128(bytes, r);
}

template <int FirstRow>
[[gnu::target("ssse3")]] void RunSsse3(const Plan& plan, const Table& table, const std::uint8_t* in,
                                       std::uint8_t* out, std::size_t n)
{
    constexpr int Rows = 16 - FirstRow;
    __m128i delta[Rows];
    for (int k = 0; k < Rows; ++k)
        delta[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.delta[static_cast<std::size_t>(k)].data()));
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
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), StepSsse3<FirstRow>(a, delta));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), StepSsse3<FirstRow>(b, delta));
    }
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         StepSsse3<FirstRow>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), delta));
    TranslateScalar(table, in + i, out + i, n - i);
}

[[gnu::target("ssse3")]] void Ssse3Kernel(Direction direction, const std::uint8_t* in, std::uint8_t* out,
                                          std::size_t n)
{
    if (const Runs* runs = RunsFor(direction))
        return RunRunsSse2(*runs, TableFor(direction), in, out, n);
    const Plan& plan = PlanFor(direction);
    switch (plan.firstRow) {
    case 8: return RunSsse3<8>(plan, TableFor(direction), in, out, n);
    case 12: return RunSsse3<12>(plan, TableFor(direction), in, out, n);
    case 16: return Copy(in, out, n);
    }
    TranslateScalar(TableFor(direction), in, out, n);
}

// ---- AVX2: the same, 32 bytes a step, 64 bytes an ASCII test.

template <int FirstRow>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i StepAvx2(__m256i bytes, const __m256i* delta)
{
    constexpr int Rows = 16 - FirstRow;
    const __m256i y = _mm256_xor_si256(bytes, _mm256_set1_epi8(static_cast<char>(0x80)));
    __m256i r = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int k = 0; k < Rows; ++k)
        r = _mm256_xor_si256(
            r, _mm256_shuffle_epi8(delta[k],
                                   _mm256_subs_epi8(y, _mm256_set1_epi8(static_cast<char>(16 * (FirstRow - 8 + k))))));
    return _mm256_xor_si256(bytes, r);
}

template <int FirstRow>
[[gnu::target("avx2")]] void RunAvx2(const Plan& plan, const Table& table, const std::uint8_t* in,
                                     std::uint8_t* out, std::size_t n)
{
    constexpr int Rows = 16 - FirstRow;
    __m256i delta[Rows];
    for (int k = 0; k < Rows; ++k)
        delta[k] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.delta[static_cast<std::size_t>(k)].data())));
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
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), StepAvx2<FirstRow>(a, delta));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), StepAvx2<FirstRow>(b, delta));
    }
    for (; i + 32 <= n; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            StepAvx2<FirstRow>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), delta));
    TranslateScalar(table, in + i, out + i, n - i);
}

struct RunVectors256 {
    __m256i first0, span0, offset0, first1, span1, offset1;
};

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i RunStep256(__m256i b, const RunVectors256& r)
{
    const __m256i x0 = _mm256_sub_epi8(b, r.first0), x1 = _mm256_sub_epi8(b, r.first1);
    const __m256i in0 = _mm256_cmpeq_epi8(_mm256_min_epu8(x0, r.span0), x0);
    const __m256i in1 = _mm256_cmpeq_epi8(_mm256_min_epu8(x1, r.span1), x1);
    return _mm256_add_epi8(b, _mm256_or_si256(_mm256_and_si256(in0, r.offset0), _mm256_and_si256(in1, r.offset1)));
}

[[gnu::target("avx2")]] void RunRunsAvx2(const Runs& runs, const Table& table, const std::uint8_t* in,
                                         std::uint8_t* out, std::size_t n)
{
    RunVectors256 r;
    r.first0 = _mm256_set1_epi8(static_cast<char>(runs.first[0]));
    r.span0 = _mm256_set1_epi8(static_cast<char>(runs.span[0]));
    r.offset0 = _mm256_set1_epi8(static_cast<char>(runs.offset[0]));
    r.first1 = _mm256_set1_epi8(static_cast<char>(runs.first[1]));
    r.span1 = _mm256_set1_epi8(static_cast<char>(runs.span[1]));
    r.offset1 = _mm256_set1_epi8(static_cast<char>(runs.offset[1]));
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), RunStep256(a, r));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), RunStep256(b, r));
    }
    for (; i + 32 <= n; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            RunStep256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), r));
    TranslateScalar(table, in + i, out + i, n - i);
}

[[gnu::target("avx2")]] void Avx2Kernel(Direction direction, const std::uint8_t* in, std::uint8_t* out,
                                        std::size_t n)
{
    if (const Runs* runs = RunsFor(direction))
        return RunRunsAvx2(*runs, TableFor(direction), in, out, n);
    const Plan& plan = PlanFor(direction);
    switch (plan.firstRow) {
    case 8: return RunAvx2<8>(plan, TableFor(direction), in, out, n);
    case 12: return RunAvx2<12>(plan, TableFor(direction), in, out, n);
    case 16: return Copy(in, out, n);
    }
    TranslateScalar(TableFor(direction), in, out, n);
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
