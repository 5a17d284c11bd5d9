// What the library's C calls cost over the core's own C++ classes they
// wrap: the same conversion, detection and translation of 1 MiB of real
// Russian text (and of 100 bytes, where a call's own cost shows), through
// both, in turns within each round, so a slow moment of a shared machine
// hits one round and not one side. Prints the median time of each side and
// the median of the rounds' ratios.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "recode/convert.h"
#include "recode/detect.h"
#include "recode/translate.h"
#include "ruconv/ruconv.h"

#ifndef RUCONV_SOURCE_DIR
#error "RUCONV_SOURCE_DIR is set by the build"
#endif

namespace {

using Clock = std::chrono::steady_clock;

std::string Corpus()
{
    std::ifstream f(RUCONV_SOURCE_DIR "/tests/cli/data/coreutils-ru.txt", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The cut is by bytes, so a UTF-8 result may end inside a character. Both sides of a comparison
// get the same bytes, so this does not favour either.
std::string Repeated(const std::string& block, std::size_t size)
{
    std::string out;
    while (out.size() < size)
        out += block;
    out.resize(size);
    return out;
}

// Takes a copy, so sorting leaves the caller's rounds in their order. Nine values give v[4], the
// middle one; an even count would give the upper of the two middle values. The list must not be
// empty.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds a call, over calls of f.
double Time(int calls, const std::function<void()>& f)
{
    const auto t = Clock::now();
    for (int i = 0; i < calls; ++i)
        f();
    return std::chrono::duration<double>(Clock::now() - t).count() / calls;
}

// Both functions must do the same work, since only their times are compared. The ratio is taken
// within a round and its median printed, which need not equal the ratio of the two printed
// medians.
void Compare(const char* what, int calls, const std::function<void()>& core, const std::function<void()>& c)
{
    std::vector<double> cores, cs, ratios;
    // One untimed call of each, so that first-use costs such as cold caches stay out of the first
    // round.
    core();
    c();
    for (int round = 0; round < 9; ++round) {
        double a, b;
        // The side that goes first changes with each round, so neither always runs on what the
        // other left in the caches. Of the nine rounds, five start with the C call and four with
        // the core.
        if (round % 2) {
            a = Time(calls, core);
            b = Time(calls, c);
        } else {
            b = Time(calls, c);
            a = Time(calls, core);
        }
        cores.push_back(a);
        cs.push_back(b);
        ratios.push_back(b / a);
    }
    std::printf("%-40s core %10.2f us   C API %10.2f us   C/core %.3f (min %.3f, max %.3f)\n", what,
                Median(cores) * 1e6, Median(cs) * 1e6, Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
}

} // namespace

int main()
{
    const std::string utf8 = Corpus();
    std::string cp1251(recode::Converter::OutputBound(utf8.size()), '\0');
    {
        recode::ConvertSettings s{recode::Charset::Utf8, recode::Charset::Win1251};
        s.omit = true;
        recode::Converter c(s);
        // The string was made as long as the output bound; the count that Convert returns cuts it
        // to what was written.
        cp1251.resize(c.Convert(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(),
                                reinterpret_cast<std::uint8_t*>(cp1251.data())));
    }
    std::printf("the C calls beside the core's classes, median of 9 rounds\n");
    for (const std::size_t size : {std::size_t(1) << 20, std::size_t(100)}) {
        const std::string in = Repeated(cp1251, size);
        const std::string in8 = Repeated(utf8, size);
        std::vector<std::uint8_t> out(recode::Converter::OutputBound(size) + 16);
        // A timed stretch is about 105 MB for the large input (100 calls of 1 MiB) and 20 MB for
        // the small one (200000 calls of 100 bytes), long enough for the clock in both cases.
        const int calls = size > 1000 ? 100 : 200000;
        const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
        const std::string label = size > 1000 ? " 1 MiB" : " 100 B";
        // Collects a number from the results of the conversions and detections, so that the
        // compiler cannot drop the work as unused. The test at the end of the loop body makes the
        // sum count as read.
        std::size_t sink = 0;

        Compare(("convert cp1251 to UTF-8," + label).c_str(), calls,
                [&] {
                    // The converter is made anew in each call, because the C call also starts from
                    // nothing but its arguments. Making it once outside would charge the set-up to
                    // one side only.
                    recode::Converter c({recode::Charset::Win1251, recode::Charset::Utf8});
                    std::size_t k = c.Convert(p, in.size(), out.data());
                    sink += k + c.Finish(out.data() + k);
                },
                [&] {
                    std::size_t k = 0;
                    ruconv_convert("cp1251", "utf-8", 0, in.data(), in.size(), out.data(), out.size(), &k, nullptr);
                    sink += k;
                });
        Compare(("convert UTF-8 to cp1251," + label).c_str(), calls,
                [&] {
                    recode::ConvertSettings s{recode::Charset::Utf8, recode::Charset::Win1251};
                    s.omit = true;
                    recode::Converter c(s);
                    std::size_t k = c.Convert(reinterpret_cast<const std::uint8_t*>(in8.data()), in8.size(), out.data());
                    sink += k + c.Finish(out.data() + k);
                },
                [&] {
                    std::size_t k = 0;
                    ruconv_convert("utf-8", "cp1251", RUCONV_SKIP_INVALID, in8.data(), in8.size(), out.data(),
                                   out.size(), &k, nullptr);
                    sink += k;
                });
        Compare(("translate W_U," + label).c_str(), calls,
                [&] { recode::Translate(recode::W_U, p, out.data(), in.size()); },
                [&] { ruconv_translate(RUCONV_W_U, in.data(), out.data(), in.size()); });
        Compare(("detect cp1251," + label).c_str(), size > 1000 ? 20 : calls,
                [&] {
                    recode::Detector d;
                    d.Feed(p, in.size());
                    d.End();
                    sink += static_cast<std::size_t>(d.Result().confidence);
                },
                [&] {
                    // The verdict is made and freed within the timed call, so its handling is part
                    // of the C side's cost.
                    ruconv_verdict* v = nullptr;
                    ruconv_detect(in.data(), in.size(), &v);
                    sink += static_cast<std::size_t>(ruconv_verdict_confidence(v));
                    ruconv_verdict_free(v);
                });
        if (sink == 1)
            std::printf(" ");
    }
    return 0;
}
