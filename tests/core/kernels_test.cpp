// Every bulk translation kernel this CPU can run, held against RecodeByte:
// every code, every direction, every start address within a cache line and
// every tail length around the vector widths, copying and in place, without
// touching a byte outside the buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "recode/kernels.h"
#include "recode/rules.h"
#include "recode/translate.h"

namespace {

using recode::Direction;
using recode::Kernel;
using Bytes = std::vector<std::uint8_t>;

// 0 and the values outside 1..6 change nothing; they must not trip a kernel up.
constexpr Direction Directions[] = {static_cast<Direction>(0), recode::W_U, recode::U_W, recode::W_D, recode::U_D,
                                    recode::D_U,               recode::D_W, static_cast<Direction>(7),
                                    static_cast<Direction>(-1)};

std::string Name(Direction d)
{
    const auto name = recode::DirectionName(d);
    return name.empty() ? "direction " + std::to_string(d) : std::string(name);
}

// What every kernel must give, straight from the rules.
Bytes Expected(Direction d, const std::uint8_t* in, std::size_t n)
{
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(recode::RecodeByte(d, in[i]));
    return out;
}

// A buffer of exactly size bytes starting on a 64-byte boundary, so the
// sanitizer's red zone begins right after its last byte.
class Exact {
public:
    explicit Exact(std::size_t size)
        : size_(size), data_(static_cast<std::uint8_t*>(::operator new(std::max<std::size_t>(size, 1), Align)))
    {
    }
    Exact(const Exact&) = delete;
    Exact& operator=(const Exact&) = delete;
    ~Exact() { ::operator delete(data_, Align); }
    std::uint8_t* data() { return data_; }
    std::size_t size() const { return size_; }

private:
    static constexpr std::align_val_t Align{64};
    std::size_t size_;
    std::uint8_t* data_;
};

} // namespace

namespace recode {
void PrintTo(const Kernel& kernel, std::ostream* os) { *os << kernel.name; }
} // namespace recode

namespace {

class KernelTest : public ::testing::TestWithParam<Kernel> {};

TEST_P(KernelTest, EveryCodeAtEveryAlignmentAndTailLength)
{
    const Kernel kernel = GetParam();
    constexpr std::size_t MaxLength = 200;
    for (const Direction d : Directions) {
        SCOPED_TRACE(Name(d));
        for (std::size_t align = 0; align < 64; ++align) {
            for (std::size_t length = 0; length <= MaxLength; ++length) {
                // A different walk over the codes for every case, so each code
                // meets each lane and each tail position somewhere.
                // The input ends where its allocation does (the sanitizer sees
                // a read past it); the output has guard bytes on both sides.
                Exact in(align + length), out(align + length + 64);
                for (std::size_t i = 0; i < in.size(); ++i)
                    in.data()[i] = static_cast<std::uint8_t>(i * 97 + length * 13 + align * 29);
                std::fill(out.data(), out.data() + out.size(), std::uint8_t{0xA5});
                const Bytes want = Expected(d, in.data() + align, length);
                const Bytes before(in.data(), in.data() + in.size());

                kernel.translate(d, in.data() + align, out.data() + align, length);
                const Bytes got(out.data() + align, out.data() + align + length);
                ASSERT_EQ(got, want) << "align " << align << " length " << length;
                auto untouched = [](const std::uint8_t* from, const std::uint8_t* to) {
                    return std::all_of(from, to, [](std::uint8_t b) { return b == 0xA5; });
                };
                ASSERT_TRUE(untouched(out.data(), out.data() + align) &&
                            untouched(out.data() + align + length, out.data() + out.size()))
                    << "wrote outside the buffer, align " << align << " length " << length;
                ASSERT_EQ(Bytes(in.data(), in.data() + in.size()), before) << "changed its input";

                kernel.translate(d, in.data() + align, in.data() + align, length);
                ASSERT_EQ(Bytes(in.data() + align, in.data() + align + length), want)
                    << "in place, align " << align << " length " << length;
                ASSERT_TRUE(std::equal(in.data(), in.data() + align, before.begin()))
                    << "in place wrote before the buffer, align " << align << " length " << length;
            }
        }
    }
}

TEST_P(KernelTest, EveryCodeInEveryLaneOfAWideBlock)
{
    // Byte 64 * j + lane holds (65 * j + lane) mod 256: as j runs through
    // 0..255 every code visits every lane of a 64-byte block.
    Bytes in(256 * 64);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::uint8_t>(65 * (i / 64) + i % 64);
    for (const Direction d : Directions) {
        SCOPED_TRACE(Name(d));
        Bytes out(in.size());
        GetParam().translate(d, in.data(), out.data(), in.size());
        EXPECT_EQ(out, Expected(d, in.data(), in.size()));
    }
}

// Long buffers mixing runs of plain ASCII (which a kernel may skip), text
// with a letter every few bytes, and arbitrary bytes, drawn from a
// fixed-value random generator so a failure repeats.
TEST_P(KernelTest, LongMixedBuffersMatchTheRules)
{
    std::mt19937 gen(1489u);
    auto next = [&](unsigned bound) { return static_cast<unsigned>(gen() % bound); };
    for (const std::size_t size : {std::size_t{1} << 20, (std::size_t{1} << 20) + 12345, std::size_t{333331}}) {
        Bytes in(size);
        for (std::size_t i = 0; i < size;) {
            const std::size_t run = std::min<std::size_t>(size - i, 1 + next(300));
            const unsigned kind = next(3);
            for (std::size_t j = 0; j < run; ++j, ++i)
                in[i] = static_cast<std::uint8_t>(kind == 0   ? 32 + next(95)
                                                  : kind == 1 ? (next(6) == 0 ? ' ' : 128 + next(128))
                                                              : next(256));
        }
        for (const Direction d : Directions) {
            SCOPED_TRACE(Name(d) + " size " + std::to_string(size));
            const Bytes want = Expected(d, in.data(), size);
            Bytes out(size);
            GetParam().translate(d, in.data(), out.data(), size);
            EXPECT_TRUE(out == want);
            Bytes same = in;
            GetParam().translate(d, same.data(), same.data(), size);
            EXPECT_TRUE(same == want) << "in place";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Available, KernelTest,
                         ::testing::ValuesIn(recode::AvailableKernels().begin(), recode::AvailableKernels().end()),
                         [](const ::testing::TestParamInfo<Kernel>& param) { return std::string(param.param.name); });

// The benchmark runs the job on each kernel by name: Translate must then give
// the rules' bytes whichever it runs, and a name this machine lacks changes nothing.
TEST(UseKernel, TranslateGivesTheRulesBytesOnEachKernelNamed)
{
    Bytes in(70'001);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    const std::string_view fastest = recode::AvailableKernels().back().name;
    EXPECT_FALSE(recode::UseKernel("no such kernel"));
    for (const Kernel& k : recode::AvailableKernels()) {
        ASSERT_TRUE(recode::UseKernel(k.name));
        for (const Direction d : Directions) {
            SCOPED_TRACE(std::string(k.name) + " " + Name(d));
            Bytes out(in.size());
            recode::Translate(d, in.data(), out.data(), in.size());
            EXPECT_TRUE(out == Expected(d, in.data(), in.size()));
        }
    }
    EXPECT_TRUE(recode::UseKernel(fastest));
}

TEST(AvailableKernels, TablePathFirstAndEveryVectorPathThisCpuHas)
{
    const auto kernels = recode::AvailableKernels();
    ASSERT_FALSE(kernels.empty());
    EXPECT_EQ(kernels.front().name, "table");
    std::vector<std::string> names;
    for (const Kernel& k : kernels)
        names.emplace_back(k.name);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "names repeat";
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Without these the fast paths would silently never run.
    EXPECT_NE(std::find(names.begin(), names.end(), "sse2"), names.end());
    if (__builtin_cpu_supports("ssse3")) {
        EXPECT_NE(std::find(names.begin(), names.end(), "ssse3"), names.end());
    }
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_NE(std::find(names.begin(), names.end(), "avx2"), names.end());
    }
    // The last is the one Translate runs.
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) {
        EXPECT_EQ(names.back(), "avx512vbmi");
    } else if (__builtin_cpu_supports("avx2")) {
        EXPECT_EQ(names.back(), "avx2");
    }
#endif
}

} // namespace
