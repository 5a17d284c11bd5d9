#include "cli/repair.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "cli/detect.h"

namespace cli::repair {

namespace {

constexpr char32_t Replacement = 0xFFFD;
// A byte that a wrong reading lost: the page read as had no character for it.
constexpr std::int16_t LostByte = 256;
using Bytes = std::vector<std::int16_t>;
using Text = std::u32string;

constexpr Charset EightBit[] = {Charset::Win1251, Charset::Koi8R, Charset::Dos866, Charset::Win1252,
                                Charset::Latin1};

// A line repaired must read better than as it is by this much (natural log
// of the odds): a word or two of evidence, so that a right line stays.
constexpr double LineMargin = 3.0;
// The scale at which score differences of whole texts are taken as odds, and
// the least tempered margin a verdict needs (as the detector's).
constexpr double Temper = 4.0;
constexpr double MinMargin = 1.5;

bool IsRussianLetter(char32_t c) { return (c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451; }

// UTF-8 of one character.
void AppendUtf8(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The length of the UTF-8 sequence that lead starts, 0 if it starts none.
int SequenceLength(unsigned lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The character of a complete sequence, or nothing if it is not well formed.
std::optional<char32_t> SequenceValue(const unsigned* b, int n)
{
    char32_t c = b[0] & (n == 1 ? 0x7Fu : 0x7Fu >> n);
    for (int k = 1; k < n; ++k) {
        if ((b[k] & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (b[k] & 0x3F);
    }
    static constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < Least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    return c;
}

// Decodes bytes as UTF-8; gives false at the first sequence that is not well
// formed. At the end a cut sequence is taken as complete text only with cut.
bool DecodeUtf8(std::string_view bytes, Text& out, bool allowCutEnd = false)
{
    out.clear();
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned lead = static_cast<unsigned char>(bytes[i]);
        const int n = SequenceLength(lead);
        if (n == 0)
            return false;
        if (i + static_cast<std::size_t>(n) > bytes.size())
            return allowCutEnd;
        unsigned b[4] = {lead, 0, 0, 0};
        for (int k = 1; k < n; ++k)
            b[k] = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
        const auto c = SequenceValue(b, n);
        if (!c)
            return false;
        out += *c;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

// Bytes that a page leaves unassigned.
std::vector<int> UnassignedOf(Charset page)
{
    std::vector<int> codes;
    const auto& points = recode::CodePoints(page);
    for (int b = 128; b < 256; ++b)
        if (points[static_cast<std::size_t>(b)] == recode::Unassigned)
            codes.push_back(b);
    return codes;
}

const std::vector<int>& Unassigned(Charset page)
{
    static const std::vector<int> all[] = {UnassignedOf(Charset::Win1251), UnassignedOf(Charset::Koi8R),
                                           UnassignedOf(Charset::Dos866), UnassignedOf(Charset::Win1252),
                                           UnassignedOf(Charset::Latin1), {}};
    return all[static_cast<int>(page)];
}

// The bytes of text in an 8-bit page. A reading that put U+FFFD for a byte it
// had no character for lost that byte; one that put the C1 control of the
// byte's number kept it.
int ByteIn(Charset page, char32_t c)
{
    if (c < 0x80)
        return static_cast<int>(c);
    const int b = recode::ByteOf(page, c);
    if (b >= 0)
        return b;
    if (c < 0xA0 && recode::CodePoints(page)[c] == recode::Unassigned)
        return static_cast<int>(c);
    return -1;
}

// A character that a lost byte leaves open: it is told by what comes of it,
// a Russian letter at the end of the chain or a character the next page holds
// before that. Kept as a private-use character naming the page read as and
// either the 8-bit page written or the UTF-8 lead byte before the gap.
constexpr char32_t PendingBase = 0xF0000;
bool IsPending(char32_t c) { return c >= PendingBase && c < PendingBase + 0x1000; }
char32_t Pending(bool utf8, Charset readAs, unsigned pageOrLead)
{
    return PendingBase | (utf8 ? 0x800u : 0u) | (static_cast<unsigned>(readAs) << 8) | pageOrLead;
}

std::vector<char32_t> CandidatesOf(char32_t pending);

// The one candidate that fits, or Replacement.
template <typename Fits>
char32_t Choose(char32_t pending, Fits fits)
{
    char32_t found = Replacement;
    int n = 0;
    for (const char32_t c : CandidatesOf(pending))
        if (fits(c)) {
            found = c;
            ++n;
        }
    return n == 1 ? found : Replacement;
}

// Settles what lost bytes left open as the letters they must have been.
void Settle(Text& text)
{
    for (char32_t& c : text)
        if (IsPending(c))
            c = Choose(c, IsRussianLetter);
}

bool Encode(const Text& text, Charset page, Bytes& out)
{
    out.clear();
    for (const char32_t c : text) {
        if (IsPending(c)) {
            const char32_t chosen = Choose(c, [&](char32_t k) { return ByteIn(page, k) >= 0; });
            out.push_back(chosen == Replacement ? LostByte : static_cast<std::int16_t>(ByteIn(page, chosen)));
            continue;
        }
        const int b = ByteIn(page, c);
        if (b >= 0)
            out.push_back(static_cast<std::int16_t>(b));
        else if (c == Replacement)
            out.push_back(LostByte);
        else
            return false;
    }
    return true;
}

// Reads bytes in page `written`, the bytes having gone through a reading as
// `readAs`, which may have lost some of them: a lost byte is one of the codes
// that readAs leaves unassigned. Where that leaves one Russian letter it is
// put back; otherwise U+FFFD stands in. A lost byte inside a UTF-8 sequence
// may also show as "?" or be missing.
bool Decode(const Bytes& bytes, Charset written, Charset readAs, Text& out)
{
    out.clear();
    const std::vector<int>& lost = Unassigned(readAs);
    if (written != Charset::Utf8) {
        const auto& points = recode::CodePoints(written);
        for (const std::int16_t b : bytes) {
            if (b == LostByte) {
                out += lost.empty() ? Replacement : Pending(false, readAs, static_cast<unsigned>(written));
                continue;
            }
            const char32_t c = points[static_cast<std::size_t>(b)];
            if (c == recode::Unassigned)
                return false;
            out += c;
        }
        return true;
    }
    bool lostContinuations = false;
    for (const int u : lost)
        lostContinuations = lostContinuations || (u & 0xC0) == 0x80;
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] == LostByte) {
            out += Replacement;
            ++i;
            continue;
        }
        const unsigned lead = static_cast<unsigned>(bytes[i]);
        const int n = SequenceLength(lead);
        if (n == 0)
            return false;
        if (n == 1) {
            out += lead;
            ++i;
            continue;
        }
        unsigned b[4] = {lead, 0, 0, 0};
        int gap = -1;  // where a lost continuation byte goes
        std::size_t used = 1;
        for (int k = 1; k < n; ++k) {
            const std::size_t at = i + used;
            const int next = at < bytes.size() ? bytes[at] : -1;
            if (next >= 0x80 && next < 0xC0) {
                b[k] = static_cast<unsigned>(next);
                ++used;
            } else if (gap < 0 && lostContinuations && next == LostByte) {
                gap = k;
                ++used;
            } else if (gap < 0 && lostContinuations && next == '?') {
                gap = k;
                ++used;
            } else if (gap < 0 && lostContinuations) {
                gap = k;  // dropped
            } else {
                return false;
            }
        }
        i += used;
        if (gap < 0) {
            const auto c = SequenceValue(b, n);
            if (!c)
                return false;
            out += *c;
            continue;
        }
        // Only two-byte sequences are kept open; longer ones are not letters.
        out += n == 2 && gap == 1 ? Pending(true, readAs, lead) : Replacement;
    }
    return true;
}

std::vector<char32_t> CandidatesOf(char32_t pending)
{
    const bool utf8 = (pending & 0x800u) != 0;
    const auto readAs = static_cast<Charset>((pending >> 8) & 7u);
    const unsigned low = pending & 0xFFu;
    std::vector<char32_t> found;
    for (const int u : Unassigned(readAs)) {
        if (utf8) {
            const unsigned b[2] = {low, static_cast<unsigned>(u)};
            if (const auto c = SequenceValue(b, 2))
                found.push_back(*c);
        } else {
            const char32_t c = recode::CodePoints(static_cast<Charset>(low))[static_cast<std::size_t>(u)];
            if (c != recode::Unassigned)
                found.push_back(c);
        }
    }
    return found;
}

// A line read as it is stored: strict, every byte must mean something.
bool Read(std::string_view line, Charset stored, Text& out)
{
    if (stored == Charset::Utf8)
        return DecodeUtf8(line, out);
    out.clear();
    const auto& points = recode::CodePoints(stored);
    for (const char ch : line) {
        const char32_t c = points[static_cast<unsigned char>(ch)];
        if (c == recode::Unassigned)
            return false;
        out += c;
    }
    return true;
}

bool Undo(const Text& in, const Step& step, Text& out)
{
    Bytes bytes;
    return Encode(in, step.readAs, bytes) && Decode(bytes, step.written, step.readAs, out);
}

// The line undone along the chain, read from its stored bytes.
bool Apply(std::string_view line, const Chain& chain, Text& out)
{
    Text text;
    if (!Read(line, chain.stored, text))
        return false;
    for (auto step = chain.steps.rbegin(); step != chain.steps.rend(); ++step) {
        Text undone;
        if (!Undo(text, *step, undone))
            return false;
        text = std::move(undone);
    }
    Settle(text);
    out = std::move(text);
    return true;
}

struct Scored {
    double score = 0;
    std::size_t letters = 0;
};

Scored ScoreOf(const Text& text)
{
    TextScore s;
    for (const char32_t c : text)
        s.Add(c);
    s.End();
    return {s.Value(), s.Letters()};
}

// A reading that fails counts as this much per byte: far below any reading.
constexpr double FailedCost = -20.0;

std::uint64_t Mix(std::uint64_t h, std::uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

std::uint64_t HashOf(const Text& text)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const char32_t c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// The steps a chain may take back: UTF-8 or an 8-bit page read as another
// 8-bit page. 8-bit text read as UTF-8 is not among them: such a reading
// turns every letter into the same U+FFFD, and nothing is left to undo.
std::vector<Step> AllSteps()
{
    std::vector<Step> steps;
    for (const Charset readAs : EightBit)
        steps.push_back({Charset::Utf8, readAs});
    for (const Charset written : EightBit)
        for (const Charset readAs : EightBit)
            if (written != readAs)
                steps.push_back({written, readAs});
    return steps;
}

struct LineInfo {
    std::string_view bytes;
    Text asIs;
    Scored asIsScore;
};

// A candidate: its per-line results (nothing where the chain cannot be taken back).
using Results = std::vector<std::optional<Text>>;

struct Outcome {
    Chain chain;
    double score = 0;   // the text with the chain undone on the lines it improves
    std::size_t letters = 0;
    std::uint64_t output = 0;  // which text it gives
    bool repairs = false;
};

Outcome Evaluate(const Chain& chain, const Results& results, const std::vector<LineInfo>& lines)
{
    Outcome o;
    o.chain = chain;
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineInfo& line = lines[i];
        const Text* chosen = &line.asIs;
        Scored s = line.asIsScore;
        Text settled;
        if (results[i]) {
            settled = *results[i];
            Settle(settled);
            const Scored r = ScoreOf(settled);
            if (r.score >= line.asIsScore.score + LineMargin) {
                chosen = &settled;
                s = r;
                o.repairs = true;
            }
        }
        o.score += s.score;
        o.letters += s.letters;
        h = Mix(h, HashOf(*chosen));
    }
    o.output = h;
    return o;
}

Results UndoAll(const Results& from, const Step& step)
{
    Results to(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (!from[i])
            continue;
        Text out;
        if (Undo(*from[i], step, out))
            to[i] = std::move(out);
    }
    return to;
}

bool AnyResult(const Results& r)
{
    return std::any_of(r.begin(), r.end(), [](const std::optional<Text>& t) { return t.has_value(); });
}

std::uint64_t HashOf(const Results& r)
{
    std::uint64_t h = 7;
    for (const auto& t : r)
        h = Mix(h, t ? HashOf(*t) : 0);
    return h;
}

} // namespace

std::string Describe(const Chain& chain)
{
    std::string text;
    for (const Step& step : chain.steps) {
        if (!text.empty())
            text += ", then ";
        text += std::string(recode::DisplayName(step.written)) + " read as " +
                std::string(recode::DisplayName(step.readAs));
    }
    if (chain.steps.empty())
        return "as it is, in " + std::string(recode::DisplayName(chain.stored));
    if (chain.stored != Charset::Utf8)
        text += ", kept in " + std::string(recode::DisplayName(chain.stored));
    return text;
}

std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::size_t n = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, n));
        text.remove_prefix(n);
    }
    return lines;
}

Verdict Judge(std::string_view text)
{
    Verdict verdict;
    bool cut = false;
    if (text.size() > JudgeLimit) {
        const auto lastLine = text.rfind('\n', JudgeLimit - 1);
        text = text.substr(0, lastLine == std::string_view::npos ? JudgeLimit : lastLine + 1);
        cut = true;
    }
    // Only the lines with something above ASCII tell the readings apart.
    std::vector<std::string_view> evidence;
    for (const std::string_view line : SplitLines(text))
        if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            evidence.push_back(line);
    if (evidence.empty())
        return verdict;

    Text whole;
    const bool utf8 = DecodeUtf8(text, whole, cut);
    std::vector<Charset> stores;
    if (utf8)
        stores.push_back(Charset::Utf8);
    else
        stores.assign(std::begin(EightBit), std::end(EightBit));

    // The reading as it is: the stored character set that reads best.
    std::vector<LineInfo> lines(evidence.size());
    double bestAsIs = -INFINITY;
    for (const Charset stored : stores) {
        double total = 0;
        std::vector<LineInfo> read(evidence.size());
        for (std::size_t i = 0; i < evidence.size(); ++i) {
            read[i].bytes = evidence[i];
            if (Read(evidence[i], stored, read[i].asIs)) {
                read[i].asIsScore = ScoreOf(read[i].asIs);
            } else {
                // The line stays unread: any reading that can take it wins it.
                read[i].asIs.clear();
                read[i].asIsScore.score = FailedCost * static_cast<double>(evidence[i].size());
            }
            total += read[i].asIsScore.score;
        }
        if (total > bestAsIs) {
            bestAsIs = total;
            verdict.asIs = stored;
            lines = std::move(read);
        }
    }

    // Every chain, shortest first; a chain giving the text of one before it
    // is the same answer told longer and is not followed further.
    std::vector<Outcome> outcomes;
    {
        Outcome asIs;
        asIs.chain.stored = verdict.asIs;
        for (const LineInfo& line : lines) {
            asIs.score += line.asIsScore.score;
            asIs.letters += line.asIsScore.letters;
            asIs.output = Mix(asIs.output, HashOf(line.asIs));
        }
        outcomes.push_back(asIs);
    }
    const std::vector<Step> steps = AllSteps();
    std::unordered_set<std::uint64_t> seen;
    struct Open {
        Chain chain;
        Results results;
    };
    std::vector<Open> level;
    for (const Charset stored : stores) {
        Results read(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            Text t;
            if (Read(lines[i].bytes, stored, t))
                read[i] = std::move(t);
        }
        const Chain chain{stored, {}};
        if (!AnyResult(read) || !seen.insert(HashOf(read)).second)
            continue;
        if (stored != verdict.asIs)
            outcomes.push_back(Evaluate(chain, read, lines));
        level.push_back({chain, std::move(read)});
    }
    for (int depth = 1; depth <= 2; ++depth) {
        std::vector<Open> next;
        for (const Open& open : level) {
            for (const Step& step : steps) {
                // Reading back as the page just written would only repeat the text.
                const Charset previous = open.chain.steps.empty() ? open.chain.stored : open.chain.steps.front().written;
                if (step.readAs == previous)
                    continue;
                Results results = UndoAll(open.results, step);
                if (!AnyResult(results) || !seen.insert(HashOf(results)).second)
                    continue;
                Chain chain = open.chain;
                chain.steps.insert(chain.steps.begin(), step);
                outcomes.push_back(Evaluate(chain, results, lines));
                if (depth < 2)
                    next.push_back({std::move(chain), std::move(results)});
            }
        }
        level = std::move(next);
    }

    // Chains that give the same text are one answer; the shortest names it.
    std::vector<Outcome> answers;
    for (const Outcome& o : outcomes) {
        auto same = std::find_if(answers.begin(), answers.end(),
                                 [&](const Outcome& a) { return a.output == o.output; });
        if (same == answers.end())
            answers.push_back(o);
        else if (o.score > same->score)
            same->score = o.score;
    }
    std::sort(answers.begin(), answers.end(),
              [](const Outcome& a, const Outcome& b) { return a.score > b.score; });
    const Outcome& best = answers.front();
    double sum = 0;
    for (const Outcome& a : answers)
        sum += std::exp((a.score - best.score) / Temper);
    verdict.confidence = static_cast<int>(std::floor(100.0 / sum));
    verdict.letters = best.letters;
    verdict.chain = best.chain;
    const double margin = answers.size() > 1 ? (best.score - answers[1].score) / Temper : INFINITY;
    const bool repairs = best.output != outcomes.front().output;
    if (best.letters < MinLetters || margin < MinMargin)
        verdict.kind = Verdict::Kind::TooLittle;
    else
        verdict.kind = repairs ? Verdict::Kind::Repaired : Verdict::Kind::Right;
    if (!repairs)
        verdict.chain = Chain{verdict.asIs, {}};
    return verdict;
}

Repairer::Repairer(const Verdict& verdict, Charset target)
    : chain_(verdict.chain), asIs_(verdict.asIs), target_(target)
{
}

void Repairer::Line(std::string_view line, std::string& out)
{
    ++lines_;
    Text asIs;
    if (!Read(line, asIs_, asIs)) {
        out.append(line);  // nothing can be said about it: kept as it came
        return;
    }
    const Text* chosen = &asIs;
    Text undone;
    if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
        Apply(line, chain_, undone) && ScoreOf(undone).score >= ScoreOf(asIs).score + LineMargin) {
        chosen = &undone;
        ++repaired_;
        const auto lostNow = std::count(undone.begin(), undone.end(), Replacement);
        const auto lostBefore = std::count(asIs.begin(), asIs.end(), Replacement);
        if (lostNow > lostBefore)
            lost_ += static_cast<std::size_t>(lostNow - lostBefore);
    }
    for (const char32_t c : *chosen) {
        if (target_ == Charset::Utf8) {
            AppendUtf8(c, out);
            continue;
        }
        const int b = c < 0x80 ? static_cast<int>(c) : recode::ByteOf(target_, c);
        if (b >= 0) {
            out += static_cast<char>(b);
        } else {
            out += '?';
            if (c != Replacement)
                ++unwritable_;
        }
    }
}

} // namespace cli::repair
