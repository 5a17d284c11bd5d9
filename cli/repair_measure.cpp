// Measures --repair on real Russian text: every chain of zero, one and two
// wrong readings is put on the text, which is cut into samples of 100, 300,
// 1000 and 4000 bytes (as damaged, in UTF-8; with no damage also as each of
// the three 8-bit pages), and each sample is judged and repaired.
//
//     ruconv-repair-measure [--per-chain] TEXT.txt...
//
// TEXT is UTF-8. Characters that one of KOI8-R, Windows-1251 and DOS-866
// lacks are turned into their plain ASCII forms or left out first, so that
// every chain can be put on every sample.
//
// A sample is right when the repair gives back the text it was cut from
// (a character the damage lost may come back as U+FFFD), or, for a sample
// with no damage, when its bytes are left as they were; it has no verdict
// when too little evidence is said; otherwise it is wrong.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/repair_work.h"
#include "recode/repair.h"
#include "recode/utf8.h"

namespace {

using recode::Charset;
using recode::repair::Chain;
using recode::repair::Step;

constexpr Charset EightBit[] = {Charset::Win1251, Charset::Koi8R, Charset::Dos866, Charset::Win1252,
                                Charset::Latin1};
constexpr Charset Cyrillic[] = {Charset::Win1251, Charset::Koi8R, Charset::Dos866};
constexpr std::size_t Sizes[] = {100, 300, 1000, 4000};
// Samples taken from each chain at each size, spread over the text.
constexpr std::size_t SamplesPerChain = 60;

std::u32string FromUtf8(const std::string& s)
{
    std::u32string out;
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = 0;
        std::size_t length = 0;
        const bool ok = recode::utf8::Decode(p + i, s.size() - i, c, length) == recode::utf8::Decoded::Character;
        out += ok ? c : char32_t{0xFFFD};
        i += length;
    }
    return out;
}

void AppendUtf8(char32_t c, std::string& out)
{
    std::uint8_t bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), recode::utf8::Encode(c, bytes));
}

std::string ToUtf8(const std::u32string& s)
{
    std::string out;
    for (const char32_t c : s)
        AppendUtf8(c, out);
    return out;
}

// The text with only what all three Cyrillic pages can hold.
std::u32string Clean(const std::u32string& in)
{
    std::u32string out;
    for (const char32_t c : in) {
        switch (c) {
        case U'«': case U'»': case U'„': case U'“': case U'”': out += U'"'; continue;
        case U'‘': case U'’': out += U'\''; continue;
        case U'–': case U'—': case U'‐': case U'−': out += U'-'; continue;
        case U'…': out += U"..."; continue;
        case U'№': out += U'N'; continue;
        case 0xA0: out += U' '; continue;
        default: break;
        }
        bool everywhere = true;
        for (const Charset page : Cyrillic)
            everywhere = everywhere && (c < 0x80 || recode::ByteOf(page, c) >= 0);
        if (everywhere && c != U'\r' && c != U'\t' && (c >= 0x20 || c == U'\n'))
            out += c;
    }
    return out;
}

// Bytes of one character in a character set (false when it has none).
bool EncodeChar(char32_t c, Charset page, std::string& out)
{
    if (page == Charset::Utf8) {
        AppendUtf8(c, out);
        return true;
    }
    const int b = c < 0x80 ? static_cast<int>(c) : recode::ByteOf(page, c);
    if (b < 0)
        return false;
    out += static_cast<char>(b);
    return true;
}

// One wrong reading of one character's bytes, as a decoder that puts U+FFFD
// for bytes its page does not assign.
std::u32string ReadBytes(const std::string& bytes, Charset page)
{
    std::u32string out;
    for (const char ch : bytes) {
        const char32_t c = recode::CodePoints(page)[static_cast<unsigned char>(ch)];
        out += c == recode::Unassigned ? char32_t{0xFFFD} : c;
    }
    return out;
}

// The damage of one original character along a chain; false when a step
// meets a character its written set cannot hold.
bool Damage(char32_t c, const Chain& chain, std::u32string& out)
{
    std::u32string text(1, c);
    for (const Step& step : chain.steps) {
        std::string bytes;
        for (const char32_t t : text)
            if (!EncodeChar(t, step.written, bytes))
                return false;
        text = ReadBytes(bytes, step.readAs);
    }
    out = text;
    return true;
}

struct Tally {
    std::size_t right = 0, wrong = 0, none = 0;
    std::size_t Total() const { return right + wrong + none; }
};

struct Sample {
    std::string stored;       // the damaged bytes
    std::u32string original;  // what they came from
};

bool SameText(const std::u32string& got, const std::u32string& want)
{
    if (got.size() != want.size())
        return false;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && got[i] != 0xFFFD)
            return false;
    return true;
}

enum class Outcome { Right, Wrong, None };

Outcome Judge(const Sample& s, bool damaged)
{
    using recode::repair::Verdict;
    const Verdict v = recode::repair::Judge(s.stored);
    if (v.kind == Verdict::Kind::NoLetters)
        return damaged ? Outcome::Wrong : Outcome::Right;
    if (v.kind == Verdict::Kind::TooLittle)
        return Outcome::None;
    if (!damaged)
        return v.kind == Verdict::Kind::Right ? Outcome::Right : Outcome::Wrong;
    if (v.kind != Verdict::Kind::Repaired)
        return Outcome::Wrong;
    recode::repair::Repairer repairer(v, Charset::Utf8);
    std::string out;
    for (const std::string_view line : recode::repair::SplitLines(s.stored))
        repairer.Line(line, out);
    return SameText(FromUtf8(out), s.original) ? Outcome::Right : Outcome::Wrong;
}

struct Case {
    Chain chain;           // the damage
    Charset store;         // how the damaged text is kept
    std::vector<std::u32string> pieces;  // the damage of each character, in order
};

// Samples of about n stored bytes: whole characters of the original, each
// sample from its own stretch of the text.
std::vector<Sample> Cut(const Case& c, const std::u32string& original, std::size_t n)
{
    std::vector<std::string> stored(original.size());
    std::size_t total = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        for (const char32_t t : c.pieces[i])
            EncodeChar(t, c.store, stored[i]);
        total += stored[i].size();
    }
    const std::size_t stride = std::max<std::size_t>(total / SamplesPerChain, n);
    std::vector<Sample> samples;
    std::size_t i = 0, at = 0;
    while (i < original.size() && samples.size() < SamplesPerChain) {
        Sample s;
        std::size_t j = i;
        while (j < original.size() && s.stored.size() + stored[j].size() <= n) {
            s.stored += stored[j];
            s.original += original[j];
            ++j;
        }
        if (s.stored.size() + 8 < n)
            break;  // the end of the text: too short a sample
        samples.push_back(std::move(s));
        // On to the next stretch.
        const std::size_t target = at + stride;
        while (i < original.size() && at < target)
            at += stored[i++].size();
    }
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    bool perChain = false;
    std::string show;  // print the wrong samples of chains so named
    std::u32string text;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--per-chain") {
            perChain = true;
            continue;
        }
        if (arg == "--show" && a + 1 < argc) {
            show = argv[++a];
            continue;
        }
        std::ifstream in(arg, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", arg.c_str());
            return 1;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text += Clean(FromUtf8(bytes));
        text += U'\n';
    }
    if (text.size() < 1000) {
        std::fprintf(stderr, "usage: ruconv-repair-measure [--per-chain] TEXT.txt...\n");
        return 2;
    }

    // Every chain: none (kept in each Cyrillic page and in UTF-8), one wrong
    // reading, two. The first reading starts from text in UTF-8 or a
    // Cyrillic page; a reading as UTF-8 of 8-bit text is left out, as it
    // leaves nothing to repair.
    std::vector<Case> cases;
    auto add = [&](const Chain& chain, Charset store) {
        Case c{chain, store, {}};
        c.pieces.resize(text.size());
        std::map<char32_t, std::u32string> memo;
        for (std::size_t i = 0; i < text.size(); ++i) {
            auto found = memo.find(text[i]);
            if (found == memo.end()) {
                std::u32string piece;
                if (!Damage(text[i], chain, piece))
                    return;
                found = memo.emplace(text[i], piece).first;
            }
            c.pieces[i] = found->second;
        }
        cases.push_back(std::move(c));
    };
    add(Chain{Charset::Utf8, {}}, Charset::Utf8);
    for (const Charset page : Cyrillic)
        add(Chain{page, {}}, page);
    std::vector<Step> firsts;
    for (const Charset readAs : EightBit)
        firsts.push_back({Charset::Utf8, readAs});
    for (const Charset written : Cyrillic)
        for (const Charset readAs : EightBit)
            if (written != readAs)
                firsts.push_back({written, readAs});
    std::vector<Step> seconds;
    for (const Charset readAs : EightBit)
        seconds.push_back({Charset::Utf8, readAs});
    for (const Charset written : EightBit)
        for (const Charset readAs : EightBit)
            if (written != readAs)
                seconds.push_back({written, readAs});
    for (const Step& first : firsts) {
        add(Chain{Charset::Utf8, {first}}, Charset::Utf8);
        for (const Step& second : seconds)
            if (second.written != first.readAs)
                add(Chain{Charset::Utf8, {first, second}}, Charset::Utf8);
    }

    std::map<std::size_t, std::array<Tally, 3>> bySize;  // by chain length
    std::map<std::string, std::array<Tally, 4>> byChain;
    std::mutex lock;
    std::atomic<std::size_t> nextCase{0};
    auto work = [&] {
        for (std::size_t k = nextCase++; k < cases.size(); k = nextCase++) {
            const Case& c = cases[k];
            std::array<Tally, 4> tallies{};
            for (std::size_t s = 0; s < std::size(Sizes); ++s) {
                for (const Sample& sample : Cut(c, text, Sizes[s])) {
                    // A chain that gives the text back is no damage.
                    const bool damaged = !c.chain.steps.empty() && sample.stored != ToUtf8(sample.original);
                    const Outcome o = Judge(sample, damaged);
                    if (o == Outcome::Wrong && !show.empty() && cli::Describe(c.chain) == show &&
                        c.store == Charset::Utf8) {
                        const auto r = recode::repair::Repair(sample.stored);
                        std::lock_guard<std::mutex> guard(lock);
                        std::printf("=== %zu bytes: verdict %d, %s (%d%%)\n%s\n=== repaired\n%s\n=== original\n%s\n",
                                    Sizes[s], static_cast<int>(r.verdict.kind),
                                    cli::Describe(r.verdict.chain).c_str(), r.verdict.confidence,
                                    sample.stored.c_str(), r.text.c_str(), ToUtf8(sample.original).c_str());
                    }
                    Tally& t = tallies[s];
                    (o == Outcome::Right ? t.right : o == Outcome::Wrong ? t.wrong : t.none)++;
                }
            }
            std::lock_guard<std::mutex> guard(lock);
            for (std::size_t s = 0; s < std::size(Sizes); ++s) {
                Tally& t = bySize[Sizes[s]][std::min<std::size_t>(c.chain.steps.size(), 2)];
                t.right += tallies[s].right, t.wrong += tallies[s].wrong, t.none += tallies[s].none;
            }
            std::string name = cli::Describe(c.chain);
            if (c.chain.steps.empty())
                name = "no damage, " + std::string(recode::DisplayName(c.store));
            byChain[name] = tallies;
        }
    };
    std::vector<std::thread> threads;
    const unsigned n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < n; ++t)
        threads.emplace_back(work);
    for (std::thread& t : threads)
        t.join();

    auto pct = [](std::size_t part, std::size_t whole) { return whole ? 100.0 * double(part) / double(whole) : 0.0; };
    std::printf("%zu characters of text, %zu chains (%zu samples at most per chain and size)\n\n", text.size(),
                cases.size(), SamplesPerChain);
    std::printf("| Sample | Chains | Samples | Right | Wrong | No verdict |\n|---|---|---|---|---|---|\n");
    for (const std::size_t size : Sizes) {
        const char* names[] = {"none", "one", "two"};
        for (int len = 0; len < 3; ++len) {
            const Tally& t = bySize[size][static_cast<std::size_t>(len)];
            std::printf("| %zu bytes | %s | %zu | %.1f %% | %.1f %% | %.1f %% |\n", size, names[len], t.Total(),
                        pct(t.right, t.Total()), pct(t.wrong, t.Total()), pct(t.none, t.Total()));
        }
    }
    if (perChain) {
        std::printf("\nWrong / no verdict per chain (100, 300, 1000, 4000 bytes):\n");
        for (const auto& [name, t] : byChain) {
            bool any = false;
            for (const Tally& x : t)
                any = any || x.wrong || (x.none && &x != &t[0]);
            if (any)
                std::printf("  %-70s %zu/%zu %zu/%zu %zu/%zu %zu/%zu\n", name.c_str(), t[0].wrong, t[0].none,
                            t[1].wrong, t[1].none, t[2].wrong, t[2].none, t[3].wrong, t[3].none);
        }
    }
    return 0;
}
