// --repair in memory on one core, as the command line does it for one
// input: the verdict from its start, then line by line (damaged text) or
// the bytes passed on with the binary check (right text). The text is the
// real Russian text of the tests, repeated: in UTF-8 as it is, read as
// Windows-1251 (the commonest damage) and as Windows-1252 (which loses the
// letters whose second byte it lacks, to be put back from their words),
// kept in UTF-8; and, right, Russian fortunes repeated.
#include "bench/repair_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recode/charsets.h"
#include "recode/detect.h"
#include "recode/repair.h"
#include "recode/utf8.h"

namespace {

namespace repair = recode::repair;

std::string Damaged(const std::string& utf8, recode::Charset readAs)
{
    std::string out;
    const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char32_t c = recode::CodePoints(readAs)[p[i]];
        std::uint8_t b[4];
        out.append(reinterpret_cast<const char*>(b), recode::utf8::Encode(c == recode::Unassigned ? 0xFFFD : c, b));
    }
    return out;
}

// One run of --repair over text: what it writes.
std::string Run(const std::string& text)
{
    const repair::Verdict v = repair::Judge(std::string_view(text).substr(0, std::min(text.size(), repair::JudgeLimit + 1)));
    std::string out;
    if (!repair::Rewrites(v, std::nullopt)) {
        if (recode::HasBinaryByte(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
            return {};
        return text;
    }
    out.reserve(text.size());
    repair::Repairer repairer(v, recode::Charset::Utf8);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        repairer.Line(std::string_view(text).substr(start, end - start), out);
        start = end;
    }
    return out;
}

// Whether out is want where a lost letter that could not be put back may
// stand as U+FFFD; the share of those is kept in lost.
bool SameButLost(const std::string& out, const std::string& want, double& lost)
{
    static const std::string mark = "\xEF\xBF\xBD";
    std::size_t i = 0, j = 0, marks = 0;
    while (i < out.size() && j < want.size()) {
        if (out[i] == want[j]) {
            ++i, ++j;
        } else if (out.compare(i, 3, mark) == 0 && j + 1 < want.size() &&
                   (static_cast<unsigned char>(want[j]) & 0xFE) == 0xD0) {
            i += 3, j += 2, ++marks;
        } else {
            return false;
        }
    }
    lost = double(marks) / double(want.size());
    return i == out.size() && j == want.size();
}

double MedianMBps(const std::string& text, int rounds, const std::string& want, bool& right, bool mayLose = false)
{
    std::vector<double> speeds;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::string out = Run(text);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double lost = 0;
        right = right && (out == want || (mayLose && SameButLost(out, want, lost) && lost < 0.01));
        speeds.push_back(double(text.size()) / 1e6 / s);
    }
    std::sort(speeds.begin(), speeds.end());
    return speeds[speeds.size() / 2];
}

} // namespace

bool RepairBench(std::uint64_t bytes, int rounds)
{
    std::ifstream in(std::string(RUCONV_SOURCE_DIR) + "/tests/cli/data/coreutils-ru.txt", std::ios::binary);
    const std::string piece((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string right;
    while (right.size() < bytes)
        right += piece;
    const std::string damaged = Damaged(right, recode::Charset::Win1251);
    bool ok = true;
    std::printf("\nrepair (in memory, one core, median of %d rounds)\n", rounds);
    const double d = MedianMBps(damaged, rounds, right, ok);
    std::printf("  --repair, UTF-8 read as Windows-1251, %5.1f MB in: %7.1f MB/s (goal 100)\n", damaged.size() / 1e6, d);
    const std::string lossy = Damaged(right, recode::Charset::Win1252);
    const double l = MedianMBps(lossy, rounds, right, ok, true);
    std::printf("  --repair, UTF-8 read as Windows-1252, %5.1f MB in: %7.1f MB/s (goal 100)\n", lossy.size() / 1e6, l);
    const double r = MedianMBps(right, rounds, right, ok);
    std::printf("  --repair, right UTF-8 text,           %5.1f MB in: %7.1f MB/s (goal 500)\n", right.size() / 1e6, r);
    // Prose with short lines (authors, puns) is judged far longer than
    // the catalogue's messages.
    std::ifstream proseIn(std::string(RUCONV_SOURCE_DIR) + "/bench/data/fortunes-ru.txt", std::ios::binary);
    const std::string prosePiece((std::istreambuf_iterator<char>(proseIn)), std::istreambuf_iterator<char>());
    std::string prose;
    while (!prosePiece.empty() && prose.size() < bytes)
        prose += prosePiece;
    ok = ok && !prose.empty();
    const double f = MedianMBps(prose, rounds, prose, ok);
    std::printf("  --repair, right UTF-8 fortunes,       %5.1f MB in: %7.1f MB/s (goal 500)\n", prose.size() / 1e6, f);
    if (!ok)
        std::printf("  FAILED: a repair did not give the right text back\n");
    return ok;
}
