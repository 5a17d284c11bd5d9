// Measures --repair on corpora of real text. Each corpus is a folder of
// UTF-8 text files (or one file); its right text is cut into samples of 100,
// 300, 1024 and 4096 bytes and taken whole, in UTF-8 and in each 8-bit
// Cyrillic page that holds it, and the same text is put through every chain
// of one and two wrong readings among UTF-8, Windows-1251, KOI8-R, CP866,
// Windows-1252 and ISO-8859-1, and every single reading that KOI8-U,
// ISO-8859-5, Mac Cyrillic or CP1125 takes part in (kept in UTF-8), and cut
// the same way. Each
// sample is repaired as the command line repairs a file.
//
//     ruconv-repair-measure [--samples N] [--per-chain] [--show CHAIN]... CORPUS...
//
// Right text is counted as changed when its bytes do not come back as they
// were, and as left without a verdict when the repair could not tell.
// Damaged text is repaired when the text it was made from comes back (a
// character the repair says it lost may be U+FFFD), left as it is when its
// bytes come back unchanged, and made wrong otherwise. Of the letters that
// a reading lost (UTF-8 read as Windows-1252 drops five of its bytes, with
// U+FFFD or nothing in their place) the put back are counted apart.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "cli/core_chain.h"
#include "recode/repair.h"
#include "recode/utf8.h"

namespace {

namespace fs = std::filesystem;
using recode::Charset;
using recode::repair::Chain;
using recode::repair::IsCyrillicLetter;
using recode::repair::SmallLetter;
using recode::repair::Step;

constexpr Charset EightBit[] = {Charset::Win1251, Charset::Koi8R, Charset::Dos866, Charset::Win1252,
                                Charset::Latin1};
constexpr Charset Cyrillic[] = {Charset::Win1251, Charset::Koi8R, Charset::Dos866};
// The other Cyrillic pages: right text in each, and every single reading
// they take part in.
constexpr Charset OtherCyrillic[] = {Charset::Koi8U, Charset::Iso8859_5, Charset::MacCyrillic, Charset::Cp1125};
constexpr std::size_t Whole = 0;
constexpr std::size_t Sizes[] = {100, 300, 1024, 4096, Whole};
// Whole files longer than this are taken by their start.
constexpr std::size_t WholeLimit = 256 << 10;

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

bool Holds(Charset page, char32_t c) { return c < 0x80 || page == Charset::Utf8 || recode::ByteOf(page, c) >= 0; }

// Text with what the pages lack put in plain forms or left out; nothing
// when that would leave out more than one letter in two hundred.
std::optional<std::u32string> Fit(const std::u32string& in, const std::vector<Charset>& pages)
{
    std::u32string out;
    std::size_t high = 0, dropped = 0;
    for (const char32_t c : in) {
        if (c == U'\r' || (c < 0x20 && c != U'\n' && c != U'\t') || c == 0x7F || c == 0xFFFD)
            continue;
        const bool everywhere = std::all_of(pages.begin(), pages.end(), [&](Charset p) { return Holds(p, c); });
        if (everywhere) {
            out += c;
            high += c >= 0x80;
            continue;
        }
        switch (c) {
        case U'«': case U'»': case U'„': case U'“': case U'”': out += U'"'; continue;
        case U'‘': case U'’': case U'ʼ': out += U'\''; continue;
        case U'–': case U'—': case U'‐': case U'−': out += U'-'; continue;
        case U'…': out += U"..."; continue;
        case U'№': out += U'N'; continue;
        case 0xA0: out += U' '; continue;
        default: break;
        }
        ++high;
        ++dropped;
    }
    if (dropped * 200 > high)
        return std::nullopt;
    return out;
}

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

// One wrong reading of bytes, as a decoder that puts U+FFFD for a byte its
// page does not assign, or one that leaves it out.
std::u32string ReadBytes(const std::string& bytes, Charset page, bool drop)
{
    std::u32string out;
    for (const char ch : bytes) {
        const char32_t c = recode::CodePoints(page)[static_cast<unsigned char>(ch)];
        if (c != recode::Unassigned)
            out += c;
        else if (!drop)
            out += char32_t{0xFFFD};
    }
    return out;
}

bool Damage(char32_t c, const Chain& chain, bool drop, std::u32string& out)
{
    std::u32string text(1, c);
    for (const Step& step : chain.steps) {
        std::string bytes;
        for (const char32_t t : text)
            if (!EncodeChar(t, step.written, bytes))
                return false;
        text = ReadBytes(bytes, step.readAs, drop);
    }
    out = text;
    return true;
}

struct Corpus {
    std::string name;
    std::vector<std::u32string> files;
    std::unordered_set<std::u32string> words;  // every word of it, in small letters
};

// One way of keeping a corpus: right in a page, or damaged along a chain.
struct Case {
    Chain chain;
    bool drop = false;  // lost bytes left out rather than made U+FFFD
    Charset store = Charset::Utf8;
    std::string Name() const
    {
        if (chain.steps.empty())
            return "right, " + std::string(recode::DisplayName(store));
        return cli::Describe(chain) + (drop ? " (lost bytes left out)" : "");
    }
};

struct Sample {
    std::string stored;
    std::u32string original;
};

// The files of a corpus fitted to the case, each as the bytes of each of
// its characters.
struct Prepared {
    std::vector<std::u32string> originals;
    std::vector<std::vector<std::string>> pieces;
};

Prepared Prepare(const Corpus& corpus, const Case& c)
{
    std::vector<Charset> pages;
    for (const Step& s : c.chain.steps)
        pages.push_back(s.written);
    pages.push_back(c.store);
    Prepared p;
    for (const std::u32string& file : corpus.files) {
        const auto fitted = Fit(file, pages);
        if (!fitted)
            continue;
        std::vector<std::string> pieces(fitted->size());
        std::map<char32_t, std::string> memo;
        bool ok = true;
        for (std::size_t i = 0; i < fitted->size() && ok; ++i) {
            const char32_t ch = (*fitted)[i];
            auto found = memo.find(ch);
            if (found == memo.end()) {
                std::u32string damaged;
                std::string bytes;
                ok = Damage(ch, c.chain, c.drop, damaged);
                for (const char32_t t : damaged)
                    ok = ok && EncodeChar(t, c.store, bytes);
                found = memo.emplace(ch, bytes).first;
            }
            pieces[i] = found->second;
        }
        if (!ok)
            continue;
        p.originals.push_back(*fitted);
        p.pieces.push_back(std::move(pieces));
    }
    return p;
}

// Up to count samples of about n bytes, whole characters, spread over the
// files; whole files for n == Whole.
std::vector<Sample> Cut(const Prepared& p, std::size_t n, std::size_t count)
{
    std::vector<Sample> samples;
    if (n == Whole) {
        const std::size_t step = std::max<std::size_t>(1, (p.originals.size() + count - 1) / count);
        for (std::size_t f = 0; f < p.originals.size() && samples.size() < count; f += step) {
            Sample s;
            for (std::size_t i = 0; i < p.originals[f].size() && s.stored.size() < WholeLimit; ++i) {
                s.stored += p.pieces[f][i];
                s.original += p.originals[f][i];
            }
            samples.push_back(std::move(s));
        }
        return samples;
    }
    std::size_t total = 0;
    for (const auto& o : p.originals)
        total += o.size();
    if (total == 0)
        return samples;
    const std::size_t stride = std::max<std::size_t>(1, total / count);
    std::size_t f = 0, base = 0;
    for (std::size_t at = 0; at < total && samples.size() < count; at += stride) {
        while (f < p.originals.size() && at >= base + p.originals[f].size()) {
            base += p.originals[f].size();
            ++f;
        }
        if (f == p.originals.size())
            break;
        Sample s;
        for (std::size_t i = at - base; i < p.originals[f].size() && s.stored.size() + p.pieces[f][i].size() <= n; ++i) {
            s.stored += p.pieces[f][i];
            s.original += p.originals[f][i];
        }
        if (s.stored.size() + 16 < n)
            continue;  // the end of a file: too short a sample
        samples.push_back(std::move(s));
    }
    return samples;
}

bool SameText(const std::u32string& got, const std::u32string& want)
{
    if (got.size() != want.size())
        return false;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && got[i] != 0xFFFD)
            return false;
    return true;
}

struct Tally {
    std::size_t samples = 0;
    std::size_t good = 0;      // right text kept, damaged text repaired
    std::size_t left = 0;      // right text without a verdict; damaged text left as it is
    std::size_t wrong = 0;     // right text changed; damaged text made wrong
    std::size_t lost = 0, back = 0, backWrong = 0;  // letters lost by the damage
    // Of them, those whose word decides: the only one lost in a word of the
    // corpus, and no other letter the damage leaves open there makes one.
    std::size_t decided = 0, decidedBack = 0, decidedWrong = 0;
    void Add(const Tally& t)
    {
        samples += t.samples, good += t.good, left += t.left, wrong += t.wrong;
        lost += t.lost, back += t.back, backWrong += t.backWrong;
        decided += t.decided, decidedBack += t.decidedBack, decidedWrong += t.decidedWrong;
    }
};

// Whether the damage lost the character (a byte of it became U+FFFD or went).
bool LostBy(const Case& c, char32_t ch)
{
    std::u32string d;
    Damage(ch, c.chain, true, d);
    std::u32string r;
    Damage(ch, c.chain, false, r);
    return d != r;
}

// The letters that the damage turns into what it turns ch into.
const std::vector<char32_t>& LeftOpen(const Case& c, char32_t ch)
{
    thread_local std::map<std::pair<const Case*, char32_t>, std::vector<char32_t>> known;
    const auto found = known.find({&c, ch});
    if (found != known.end())
        return found->second;
    std::u32string mine;
    Damage(ch, c.chain, false, mine);
    std::vector<char32_t> open;
    for (char32_t k = 0x400; k <= 0x491; ++k) {
        std::u32string other;
        if (IsCyrillicLetter(k) && Damage(k, c.chain, false, other) && other == mine)
            open.push_back(k);
    }
    return known.emplace(std::pair{&c, ch}, std::move(open)).first->second;
}

// Whether the word around the lost letter at i decides it.
bool WordDecides(const Case& c, const std::u32string& text, std::size_t i, const std::vector<bool>& lost,
                 const std::unordered_set<std::u32string>& words)
{
    std::size_t from = i, to = i + 1;
    while (from > 0 && IsCyrillicLetter(text[from - 1]))
        --from;
    while (to < text.size() && IsCyrillicLetter(text[to]))
        ++to;
    for (std::size_t k = from; k < to; ++k)
        if (k != i && lost[k])
            return false;
    std::u32string word;
    for (std::size_t k = from; k < to; ++k)
        word += SmallLetter(text[k]);
    std::size_t known = 0;
    for (const char32_t k : LeftOpen(c, text[i])) {
        word[i - from] = SmallLetter(k);
        known += words.count(word);
    }
    return known == 1;
}

std::string SizeName(std::size_t n)
{
    switch (n) {
    case Whole: return "whole files";
    case 1024: return "1 KiB";
    case 4096: return "4 KiB";
    default: return std::to_string(n) + " B";
    }
}

void Measure(const Case& c, const Sample& s, std::size_t size, Tally& t, const std::set<std::string>& show,
             std::mutex& lock, const std::unordered_set<std::u32string>& words)
{
    const bool shown = show.count(c.Name()) > 0;
    ++t.samples;
    const auto r = recode::repair::Repair(s.stored);
    if (c.chain.steps.empty()) {
        if (r.text != s.stored)
            ++t.wrong;
        else if (r.verdict.kind == recode::repair::Verdict::Kind::TooLittle)
            ++t.left;
        else
            ++t.good;
        if (r.text != s.stored && shown) {
            std::lock_guard<std::mutex> guard(lock);
            std::printf("=== changed (%s)\n%s\n=== into\n%s\n", cli::Describe(r.verdict.chain).c_str(),
                        s.stored.c_str(), r.text.c_str());
        }
        return;
    }
    const std::u32string got = FromUtf8(r.text);
    const bool same = r.text == s.stored;
    const bool right = !same && SameText(got, s.original);
    if (!same && got.size() == s.original.size()) {
        std::vector<bool> lost(got.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            lost[i] = LostBy(c, s.original[i]);
        for (std::size_t i = 0; i < got.size(); ++i)
            if (lost[i]) {
                ++t.lost;
                t.back += got[i] == s.original[i];
                t.backWrong += got[i] != s.original[i] && got[i] != 0xFFFD;
                if (IsCyrillicLetter(s.original[i]) && WordDecides(c, s.original, i, lost, words)) {
                    ++t.decided;
                    t.decidedBack += got[i] == s.original[i];
                    t.decidedWrong += got[i] != s.original[i] && got[i] != 0xFFFD;
                }
            }
    }
    if (right) {
        ++t.good;
    } else if (same) {
        ++t.left;
    } else {
        ++t.wrong;
    }
    if (!right && shown) {
        std::lock_guard<std::mutex> guard(lock);
        if (show.size() > 1)
            std::printf("=== case %s, %s\n", c.Name().c_str(), SizeName(size).c_str());
        std::printf("=== %s: %s (%d%%)\n%s\n=== gave\n%s\n=== original\n%s\n", same ? "left" : "wrong",
                    cli::Describe(r.verdict.chain).c_str(), r.verdict.confidence, s.stored.c_str(), r.text.c_str(),
                    ToUtf8(s.original).c_str());
        // The first line that differs, for a long sample.
        const auto gaveLines = recode::repair::SplitLines(r.text);
        const std::string original = ToUtf8(s.original);
        const auto wantLines = recode::repair::SplitLines(original);
        for (std::size_t i = 0; i < std::min(gaveLines.size(), wantLines.size()); ++i)
            if (!SameText(FromUtf8(std::string(gaveLines[i])), FromUtf8(std::string(wantLines[i])))) {
                std::printf("=== line %zu gave\n%.*s=== wanted\n%.*s", i + 1, static_cast<int>(gaveLines[i].size()),
                            gaveLines[i].data(), static_cast<int>(wantLines[i].size()), wantLines[i].data());
                break;
            }
    }
}

Corpus Load(const std::string& arg)
{
    Corpus corpus{arg, {}, {}};
    std::vector<fs::path> paths;
    if (fs::is_directory(arg)) {
        for (const auto& e : fs::recursive_directory_iterator(arg))
            if (e.is_regular_file())
                paths.push_back(e.path());
    } else {
        paths.push_back(arg);
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty())
            continue;
        corpus.files.push_back(FromUtf8(bytes));
        std::u32string word;
        for (const char32_t c : corpus.files.back() + U' ') {
            if (IsCyrillicLetter(c)) {
                word += SmallLetter(c);
            } else if (!word.empty()) {
                corpus.words.insert(word);
                word.clear();
            }
        }
    }
    return corpus;
}

double Pct(std::size_t part, std::size_t whole) { return whole ? 100.0 * double(part) / double(whole) : 0.0; }

} // namespace

int main(int argc, char** argv)
{
    bool perChain = false;
    std::set<std::string> show;
    std::size_t count = 60;
    std::vector<Corpus> corpora;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--per-chain") {
            perChain = true;
        } else if (arg == "--show" && a + 1 < argc) {
            show.insert(argv[++a]);
        } else if (arg == "--samples" && a + 1 < argc) {
            count = std::max(1, std::atoi(argv[++a]));
        } else {
            if (!fs::exists(arg)) {
                std::fprintf(stderr, "cannot read %s\n", arg.c_str());
                return 1;
            }
            corpora.push_back(Load(arg));
        }
    }
    if (corpora.empty()) {
        std::fprintf(stderr, "usage: ruconv-repair-measure [--samples N] [--per-chain] [--show CHAIN]... CORPUS...\n");
        return 2;
    }

    // Right text in UTF-8 and each Cyrillic page; every chain of one wrong
    // reading and two from text in UTF-8 or a Cyrillic page, kept in UTF-8
    // (a reading as UTF-8 of 8-bit text leaves nothing to repair).
    std::vector<Case> cases;
    cases.push_back({Chain{Charset::Utf8, {}}, false, Charset::Utf8});
    for (const Charset page : Cyrillic)
        cases.push_back({Chain{page, {}}, false, page});
    std::vector<Step> firsts, seconds;
    for (const Charset readAs : EightBit) {
        firsts.push_back({Charset::Utf8, readAs});
        seconds.push_back({Charset::Utf8, readAs});
    }
    for (const Charset written : EightBit)
        for (const Charset readAs : EightBit)
            if (written != readAs) {
                seconds.push_back({written, readAs});
                if (std::find(std::begin(Cyrillic), std::end(Cyrillic), written) != std::end(Cyrillic))
                    firsts.push_back({written, readAs});
            }
    for (const Step& first : firsts) {
        cases.push_back({Chain{Charset::Utf8, {first}}, false, Charset::Utf8});
        for (const Step& second : seconds)
            if (second.written != first.readAs)
                cases.push_back({Chain{Charset::Utf8, {first, second}}, false, Charset::Utf8});
    }
    for (const Charset page : OtherCyrillic) {
        cases.push_back({Chain{page, {}}, false, page});
        cases.push_back({Chain{Charset::Utf8, {{Charset::Utf8, page}}}, false, Charset::Utf8});
        cases.push_back(
            {Chain{Charset::Utf8, {{Charset::Utf8, page}, {Charset::Utf8, Charset::Win1252}}}, false, Charset::Utf8});
        for (const Charset other : EightBit)
            cases.push_back({Chain{Charset::Utf8, {{page, other}}}, false, Charset::Utf8});
        for (const Charset other : OtherCyrillic)
            if (other != page)
                cases.push_back({Chain{Charset::Utf8, {{page, other}}}, false, Charset::Utf8});
        for (const Charset other : Cyrillic)
            cases.push_back({Chain{Charset::Utf8, {{other, page}}}, false, Charset::Utf8});
    }
    cases.push_back({Chain{Charset::Utf8, {{Charset::Utf8, Charset::Win1252}}}, true, Charset::Utf8});
    cases.push_back({Chain{Charset::Utf8, {{Charset::Utf8, Charset::Win1251}}}, true, Charset::Utf8});

    // By corpus, case and size.
    std::vector<std::vector<std::array<Tally, std::size(Sizes)>>> tallies(
        corpora.size(), std::vector<std::array<Tally, std::size(Sizes)>>(cases.size()));
    std::mutex lock;
    std::atomic<std::size_t> next{0};
    const std::size_t jobs = corpora.size() * cases.size();
    auto work = [&] {
        for (std::size_t j = next++; j < jobs; j = next++) {
            const std::size_t k = j / cases.size(), c = j % cases.size();
            const Case& theCase = cases[c];
            const Prepared p = Prepare(corpora[k], theCase);
            // Right text is what must never change: more samples of it.
            const std::size_t n = theCase.chain.steps.empty() ? count * 4 : count;
            for (std::size_t s = 0; s < std::size(Sizes); ++s) {
                Tally t;
                for (const Sample& sample : Cut(p, Sizes[s], Sizes[s] == Whole ? n / 2 : n)) {
                    if (theCase.chain.steps.empty() || sample.stored != ToUtf8(sample.original))
                        Measure(theCase, sample, Sizes[s], t, show, lock, corpora[k].words);
                }
                tallies[k][c][s] = t;
            }
        }
    };
    std::vector<std::thread> threads;
    const unsigned n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < n; ++t)
        threads.emplace_back(work);
    for (std::thread& t : threads)
        t.join();

    std::printf("Right text\n\n| Corpus | Page | Size | Samples | Changed | No verdict |\n|---|---|---|---|---|---|\n");
    for (std::size_t k = 0; k < corpora.size(); ++k)
        for (std::size_t c = 0; c < cases.size(); ++c) {
            if (!cases[c].chain.steps.empty())
                continue;
            for (std::size_t s = 0; s < std::size(Sizes); ++s) {
                const Tally& t = tallies[k][c][s];
                if (t.samples)
                    std::printf("| %s | %s | %s | %zu | %zu | %.1f %% |\n", corpora[k].name.c_str(),
                                std::string(recode::DisplayName(cases[c].store)).c_str(), SizeName(Sizes[s]).c_str(),
                                t.samples, t.wrong, Pct(t.left, t.samples));
            }
        }
    std::printf("\nDamaged text (%zu chains)\n\n| Corpus | Size | Samples | Repaired | Left as it is | Made wrong "
                "| Worst chain repaired |\n|---|---|---|---|---|---|---|\n",
                static_cast<std::size_t>(std::count_if(cases.begin(), cases.end(),
                                                       [](const Case& c) { return !c.chain.steps.empty(); })));
    std::map<std::string, std::array<Tally, std::size(Sizes)>> byChain;
    for (std::size_t k = 0; k < corpora.size(); ++k)
        for (std::size_t s = 0; s < std::size(Sizes); ++s) {
            Tally all;
            double worst = 100;
            std::string worstName;
            for (std::size_t c = 0; c < cases.size(); ++c) {
                if (cases[c].chain.steps.empty())
                    continue;
                const Tally& t = tallies[k][c][s];
                all.Add(t);
                byChain[cases[c].Name()][s].Add(t);
                if (t.samples && Pct(t.good, t.samples) < worst) {
                    worst = Pct(t.good, t.samples);
                    worstName = cases[c].Name();
                }
            }
            if (all.samples)
                std::printf("| %s | %s | %zu | %.2f %% | %.2f %% | %.2f %% | %.1f %% (%s) |\n", corpora[k].name.c_str(),
                            SizeName(Sizes[s]).c_str(), all.samples, Pct(all.good, all.samples),
                            Pct(all.left, all.samples), Pct(all.wrong, all.samples), worst, worstName.c_str());
        }
    std::printf("\nLetters lost by the damage\n\n| Corpus | Lost | Put back | Put back "
                "wrong | Decided by their word | Of them put back | Put back wrong |\n|---|---|---|---|---|---|---|\n");
    for (std::size_t k = 0; k < corpora.size(); ++k) {
        Tally all;
        for (std::size_t c = 0; c < cases.size(); ++c)
            for (std::size_t s = 0; s < std::size(Sizes); ++s)
                all.Add(tallies[k][c][s]);
        std::printf("| %s | %zu | %.1f %% | %.1f %% | %zu | %.1f %% | %.1f %% |\n", corpora[k].name.c_str(), all.lost,
                    Pct(all.back, all.lost), Pct(all.backWrong, all.lost), all.decided,
                    Pct(all.decidedBack, all.decided), Pct(all.decidedWrong, all.decided));
    }
    if (perChain) {
        std::printf("\nRepaired / left / wrong per chain (100 B, 300 B, 1 KiB, 4 KiB, whole files):\n");
        for (const auto& [name, t] : byChain) {
            std::printf("  %-72s", name.c_str());
            for (const Tally& x : t)
                std::printf(" %zu/%zu/%zu", x.good, x.left, x.wrong);
            std::printf("\n");
        }
    }
    return 0;
}
