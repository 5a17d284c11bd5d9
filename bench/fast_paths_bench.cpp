/*
 * Registers one benchmark for each combination of fast path, text and direction, for the benchmark
 * library to run later. The texts are first repeated and cut to one fixed size, then shared by the
 * registered benchmarks. A run builds both tables of the page, makes the page's own bytes from the
 * UTF-8, and times the chosen path over one of the two forms. A path that leaves input untaken
 * ends its run with an error instead of a figure.
 */
#include "bench/fast_paths_bench.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "recode/charset_names.h"
#include "recode/fast_paths.h"

namespace {

// About 1 MiB of UTF-8: with its output it stays in the second-level cache
// or close to it, and every step of a path is timed, not the memory.
constexpr std::size_t InCache = 1 << 20;

std::vector<std::uint8_t> WholeCharacters(const std::vector<std::uint8_t>& text, std::size_t size)
{
    std::vector<std::uint8_t> out;
    out.reserve(size + 4);
    while (out.size() < size)
        out.insert(out.end(), text.begin(), text.end());
    std::size_t end = size;
    // A continuation byte at the cut means the cut splits a character, so it moves back to the
    // lead byte, which goes too. With D0 B0 cut before B0, end falls by one and neither byte
    // stays.
    while (end > 0 && (out[end] & 0xC0) == 0x80)
        --end;
    out.resize(end);
    return out;
}

void Run(benchmark::State& state, const recode::fast::Paths& paths, recode::Charset page,
         const std::vector<std::uint8_t>& utf8, bool fromUtf8)
{
    const auto from = std::make_shared<recode::fast::FromUtf8Table>(recode::fast::MakeFromUtf8(page));
    const auto to = std::make_shared<recode::fast::ToUtf8Table>(recode::fast::MakeToUtf8(page));
    std::vector<std::uint8_t> eight(utf8.size() + 16);
    std::size_t eightSize = 0;
    // The first path makes the page's bytes whichever path is measured, so all to_utf8 runs over a
    // text read the same input.
    if (recode::fast::AvailablePaths().front().fromUtf8(*from, utf8.data(), utf8.size(), eight.data(), eightSize) !=
        utf8.size())
        throw std::runtime_error("a benchmark text has characters the page lacks");
    eight.resize(eightSize);
    const std::vector<std::uint8_t>& in = fromUtf8 ? utf8 : eight;
    std::vector<std::uint8_t> out(3 * in.size() + 16);
    std::size_t written = 0;
    for (auto _ : state) {
        const std::size_t taken = fromUtf8 ? paths.fromUtf8(*from, in.data(), in.size(), out.data(), written)
                                           : paths.toUtf8(*to, in.data(), in.size(), out.data(), written);
        if (taken != in.size()) {
            state.SkipWithError("the path stopped before the end");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Bytes of output, the side that is the page's own: the copy floor's size.
    const double size = static_cast<double>(eight.size());
    state.counters["GB/s_8bit"] = benchmark::Counter(size * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

} // namespace

void RegisterFastPathBenchmarks(std::vector<FastPathText> texts)
{
    for (FastPathText& t : texts)
        t.utf8 = WholeCharacters(t.utf8, InCache);
    // The benchmarks run after this function has returned, so each lambda keeps the texts alive
    // through its own shared pointer.
    const auto shared = std::make_shared<const std::vector<FastPathText>>(std::move(texts));
    for (const recode::fast::Paths& p : recode::fast::AvailablePaths())
        for (std::size_t k = 0; k < shared->size(); ++k)
            for (const bool fromUtf8 : {true, false}) {
                const FastPathText& t = (*shared)[k];
                const std::string name = "fastpath/" + std::string(p.name) + "/" +
                                         (fromUtf8 ? "from_utf8/" : "to_utf8/") +
                                         std::string(recode::CharsetName(t.page)) + "/" + t.kind;
                benchmark::RegisterBenchmark(name.c_str(), [&p, shared, k, fromUtf8](benchmark::State& s) {
                    const FastPathText& text = (*shared)[k];
                    Run(s, p, text.page, text.utf8, fromUtf8);
                })->MinTime(0.2);
            }
}
