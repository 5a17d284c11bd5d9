#include "recode/detect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "recode/rules.h"

namespace recode {

bool HasBinaryByte(const std::uint8_t* data, std::size_t n)
{
    // The codes are the ranges 0..8, 14..25 and 28..31: three unsigned
    // comparisons that the compiler's vectors do 16 bytes at a time.
    auto binary = [](auto b) { return (b < 9) | (static_cast<decltype(b)>(b - 14) < 12) | (static_cast<decltype(b)>(b - 28) < 4); };
    std::size_t i = 0;
#if defined(__GNUC__)
    using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
    decltype(binary(Bytes16{})) any = {};  // a mask: every bit set where a code was seen
    for (; i + 16 <= n; i += 16) {
        Bytes16 block;
        std::memcpy(&block, data + i, sizeof block);
        any |= binary(block);
    }
    for (int k = 0; k < 16; ++k)
        if (any[k])
            return true;
#endif
    for (; i < n; ++i)
        if (binary(data[i]))
            return true;
    return false;
}

std::string_view PageName(CodePage page)
{
    switch (page) {
    case CodePage::Win1251: return "cp1251";
    case CodePage::Koi8R: return "koi8-r";
    case CodePage::Dos866: return "cp866";
    }
    return "";
}

std::optional<CodePage> PageFromName(std::string_view name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    for (const char* n : {"cp1251", "windows-1251", "w"})
        if (lower == n)
            return CodePage::Win1251;
    for (const char* n : {"koi8-r", "koi8", "u"})
        if (lower == n)
            return CodePage::Koi8R;
    for (const char* n : {"cp866", "ibm866", "d"})
        if (lower == n)
            return CodePage::Dos866;
    return std::nullopt;
}

std::string_view LanguageName(Language language)
{
    switch (language) {
    case Language::Russian: return "Russian";
    case Language::Ukrainian: return "Ukrainian";
    case Language::Belarusian: return "Belarusian";
    case Language::Bulgarian: return "Bulgarian";
    case Language::Serbian: return "Serbian";
    case Language::Macedonian: return "Macedonian";
    case Language::Unknown: break;
    }
    return "";
}

std::string_view LanguageCode(Language language)
{
    static constexpr std::string_view Codes[] = {"ru", "uk", "be", "bg", "sr", "mk", ""};
    return Codes[static_cast<int>(language)];
}

namespace {

namespace stats {
struct PageByte {
    char32_t codePoint;  // 0xFFFFFFFF where the page assigns none
    std::uint8_t symbol;  // 0: not a letter
    std::uint8_t capital;
    std::int16_t cost;  // of a sign, ln of its frequency * 256
};
#include "recode/detect_stats.inc"
} // namespace stats

static_assert(stats::PageCount == static_cast<int>(std::size(DetectedPages)));
static_assert(stats::LanguageCount == LanguageCount);

constexpr int PairBit(int p, int q)
{
    if (p > q)
        std::swap(p, q);
    return p * stats::PageCount + q;
}

// For each byte above 127, a bit for each two pages that read it as
// different characters.
constexpr std::array<std::uint64_t, 128> MakeDiffers()
{
    std::array<std::uint64_t, 128> d{};
    for (int b = 0; b < 128; ++b)
        for (int p = 0; p < stats::PageCount; ++p)
            for (int q = p + 1; q < stats::PageCount; ++q)
                if (stats::PageBytes[p][b].codePoint != stats::PageBytes[q][b].codePoint)
                    d[static_cast<std::size_t>(b)] |= std::uint64_t{1} << PairBit(p, q);
    return d;
}
constexpr std::array<std::uint64_t, 128> Differs = MakeDiffers();

constexpr int LetterSymbols = stats::Digit - 1;

// The symbol of each ASCII byte: a digit, a Latin letter, or a boundary.
constexpr std::array<std::uint8_t, 128> MakeAsciiSymbols()
{
    std::array<std::uint8_t, 128> s{};
    for (int c = 0; c < 128; ++c)
        s[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(
            c >= '0' && c <= '9' ? stats::Digit : (c | 32) >= 'a' && (c | 32) <= 'z' ? stats::Latin : 0);
    return s;
}
constexpr std::array<std::uint8_t, 128> AsciiSymbols = MakeAsciiSymbols();

// The symbol of each character of the Cyrillic block: a letter of the union
// alphabet, either case, or another sign.
struct CyrillicSymbol {
    std::uint8_t symbol = stats::RareLetter;
};
constexpr std::array<CyrillicSymbol, 0x100> MakeCyrillicSymbols()
{
    std::array<CyrillicSymbol, 0x100> s{};
    for (int i = 0; i < LetterSymbols; ++i) {
        const char32_t small = stats::AlphabetLetters[i];
        const char32_t capital = small >= 0x460 ? small - 1 : small >= 0x450 ? small - 0x50 : small - 0x20;
        s[small - 0x400].symbol = s[capital - 0x400].symbol = static_cast<std::uint8_t>(i + 1);
    }
    return s;
}
constexpr std::array<CyrillicSymbol, 0x100> CyrillicSymbols = MakeCyrillicSymbols();

constexpr std::uint8_t SymbolOf(char32_t c)
{
    if (c < 0x80)
        return AsciiSymbols[c];
    if (c >= 0x400 && c < 0x500)
        return CyrillicSymbols[c - 0x400].symbol;
    // Latin letters beyond ASCII, and the combining marks (stress marks).
    if ((c >= 0xC0 && c < 0x370 && c != 0xD7 && c != 0xF7) || (c >= 0x1E00 && c < 0x1F00))
        return stats::RareLetter;
    for (const char32_t sign : stats::CommonSigns)
        if (c == sign)
            return stats::CommonSign;
    return stats::RareSign;
}

constexpr bool IsAsciiSymbol(std::uint8_t s) { return s == 0 || s == stats::Digit || s == stats::Latin; }

// A language is named only on this many letters at least.
constexpr std::size_t MinLanguageLetters = 12;

// The scale at which the scores' differences are taken as odds: the letters
// of a text are not independent, so the raw differences overstate the odds.
constexpr double Temper8 = 4.0 * 256;
// Readings that give different texts and score closer than this (in the
// tempered scale) are not told apart.
constexpr double PageMargin = 2.0;
// A language is named only this far ahead of the next.
constexpr double LanguageMargin = 2.0;
// UTF-16 without a mark: the share of units that Cyrillic text is made of.
constexpr std::size_t Utf16KnownPercent = 90;

// Units of the scripts and signs a Cyrillic text in UTF-16 is made of:
// Latin, Greek and Cyrillic, general punctuation, letterlike signs, arrows
// and mathematics, box drawing, the byte-order mark.
constexpr bool Utf16Known(std::uint32_t u)
{
    return u < 0x530 || (u >= 0x2000 && u < 0x2300) || (u >= 0x2500 && u < 0x2600) || u == 0xFEFF;
}

} // namespace

Detector::Detector() = default;

double BestWordScore(std::u32string_view word) { return BestWordScore(word, ~0u); }

double BestWordScore(std::u32string_view word, unsigned languages)
{
    std::int64_t sums[stats::LanguageSlots] = {};
    std::uint8_t previous = 0;
    auto add = [&](std::uint8_t symbol) {
        const std::int16_t* pair = stats::Pairs[previous][symbol];
        for (int l = 0; l < stats::LanguageSlots; ++l)
            sums[l] += pair[l];
        if (symbol != 0 && symbol <= LetterSymbols)
            for (int l = 0; l < stats::LanguageSlots; ++l)
                sums[l] += stats::Aliens[symbol][l] * stats::AlienCost;
        previous = symbol;
    };
    for (const char32_t c : word)
        add(SymbolOf(c));
    add(0);
    std::int64_t best = INT64_MIN;
    for (int l = 0; l < LanguageCount; ++l)
        if (languages >> l & 1)
            best = std::max(best, sums[l]);
    if (best == INT64_MIN)
        return -INFINITY;
    return static_cast<double>(best) / 256.0;
}

void Detector::Utf16Unit(std::uint8_t first, std::uint8_t second)
{
    const std::uint32_t units[2] = {static_cast<std::uint32_t>(first | second << 8),
                                    static_cast<std::uint32_t>(first << 8 | second)};
    for (int e = 0; e < 2; ++e) {
        Utf16Reading& r = utf16_[e];
        const std::uint32_t u = units[e];
        if (u >= 0xD800 && u < 0xDC00) {
            r.broken = r.broken || r.highPending;
            r.highPending = true;
            continue;
        }
        if (u >= 0xDC00 && u < 0xE000) {
            r.broken = r.broken || !r.highPending;
            r.highPending = false;
            continue;
        }
        r.broken = r.broken || r.highPending || (u < 32 && IsBinaryByte(static_cast<std::uint8_t>(u))) ||
                   u == 0xFFFE || u == 0xFFFF;
        r.highPending = false;
        r.known += Utf16Known(u);
        // Only text with zero bytes can be UTF-16 worth naming a language for.
        if (binary_ && !r.broken)
            utf16Text_[e].Add(u);
    }
}

// Every so many bytes above 127, the readings far behind the best are
// dropped: no text of one character set makes up such a lead, and the rest
// of a long file goes the faster.
constexpr std::size_t PruneEvery = 256;
constexpr std::int64_t DeadMargin = 256 * 256;  // 256 nats

void Detector::Prune()
{
    std::int64_t best[Pages];
    std::int64_t top = INT64_MIN;
    for (int p = 0; p < Pages; ++p) {
        best[p] = INT64_MIN;
        for (int l = 0; l < LanguageCount; ++l)
            best[p] = std::max(best[p], common_[p] + pairs_[p][l] + recent_[p][l]);
        if (!(dead_ >> p & 1))
            top = std::max(top, best[p]);
    }
    for (int p = 0; p < Pages; ++p)
        if (best[p] < top - DeadMargin)
            dead_ |= 1u << p;
}

void Detector::CharacterReading::Add(char32_t c)
{
    const std::uint8_t symbol = SymbolOf(c);
    // As in the pages' readings, runs of ASCII count only where they start.
    if ((previous != 0 || symbol != 0) && !(IsAsciiSymbol(previous) && IsAsciiSymbol(symbol))) {
        const std::int16_t* pair = stats::Pairs[previous][symbol];
        for (int l = 0; l < Slots; ++l)
            pairs[l] += pair[l];
    }
    if (symbol != 0 && symbol <= LetterSymbols) {
        ++letters;
        for (int l = 0; l < Slots; ++l)
            aliens[l] += stats::Aliens[symbol][l];
    }
    previous = symbol;
}

void Detector::Flush()
{
    for (int p = 0; p < Pages; ++p)
        for (int l = 0; l < Slots; ++l) {
            pairs_[p][l] += recent_[p][l];
            recent_[p][l] = 0;
        }
    recentBytes_ = 0;
}

// A byte adds at most one pair, of less than 2^13, to a sum.
constexpr std::size_t FlushEvery = 1 << 15;

void Detector::Feed(const std::uint8_t* data, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (++recentBytes_ == FlushEvery)
            Flush();
        const std::uint8_t byte = data[i];
        if (bytes_ < 2)
            mark_[bytes_] = byte;
        if (bytes_++ & 1)
            Utf16Unit(firstByte_, byte);
        else
            firstByte_ = byte;
        if (byte >= 128) {
            ++evidence_;
            if (utf8Pending_ > 0) {
                if (byte >= utf8Low_ && byte <= utf8High_) {
                    utf8Low_ = 0x80, utf8High_ = 0xBF;
                    utf8Code_ = utf8Code_ << 6 | (byte & 0x3Fu);
                    if (--utf8Pending_ == 0) {
                        ++utf8Sequences_;
                        utf8SequenceBytes_ += static_cast<std::size_t>(utf8Length_);
                        if (!utf8Broken_)
                            utf8Text_.Add(utf8Code_);
                    }
                } else {
                    utf8Broken_ = true;
                    utf8Pending_ = 0;
                }
            } else if (byte >= 0xC2 && byte <= 0xF4) {
                utf8Pending_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
                utf8Length_ = utf8Pending_ + 1;
                utf8Code_ = byte & (byte >= 0xF0 ? 0x07u : byte >= 0xE0 ? 0x0Fu : 0x1Fu);
                // No overlong forms, no surrogates, nothing past U+10FFFF.
                utf8Low_ = byte == 0xE0 ? 0xA0 : byte == 0xF0 ? 0x90 : 0x80;
                utf8High_ = byte == 0xED ? 0x9F : byte == 0xF4 ? 0x8F : 0xBF;
            } else {
                utf8Broken_ = true;
            }
            differs_ |= Differs[byte - 128u];
            for (int p = 0; p < Pages; ++p) {
                if (dead_ >> p & 1)
                    continue;
                const stats::PageByte& b = stats::PageBytes[p][byte - 128u];
                const std::uint8_t prev = lastAscii_ ? asciiSymbol_ : previous_[p];
                if (prev != 0 || b.symbol != 0) {
                    const std::int16_t* pair = stats::Pairs[prev][b.symbol];
                    for (int l = 0; l < Slots; ++l)
                        recent_[p][l] += pair[l];
                }
                if (b.symbol != 0 && b.symbol <= LetterSymbols) {
                    ++letters_[p];
                    const std::int16_t* alien = stats::Aliens[b.symbol];
                    for (int l = 0; l < Slots; ++l)
                        aliens_[p][l] += alien[l];
                    const int state = lastAscii_ ? 0 : previousCase_[p];
                    common_[p] += stats::CaseCost[state][b.capital];
                    previousCase_[p] = b.capital ? 2 : 1;
                } else {
                    common_[p] += b.cost;
                    previousCase_[p] = 0;
                }
                previous_[p] = b.symbol;
            }
            lastAscii_ = false;
            if (evidence_ % PruneEvery == 0)
                Prune();
        } else {
            if (utf8Pending_ > 0)
                utf8Broken_ = true;
            utf8Pending_ = 0;
            if (IsBinaryByte(byte))
                binary_ = true;
            if (!utf8Broken_)
                utf8Text_.Add(byte);
            // Runs of ASCII score alike in every reading: only the step out
            // of a reading's last character counts.
            const std::uint8_t symbol = AsciiSymbols[byte];
            if (!lastAscii_) {
                for (int p = 0; p < Pages; ++p) {
                    if (dead_ >> p & 1)
                        continue;
                    if (previous_[p] != 0 || symbol != 0) {
                        const std::int16_t* pair = stats::Pairs[previous_[p]][symbol];
                        for (int l = 0; l < Slots; ++l)
                            recent_[p][l] += pair[l];
                    }
                    previousCase_[p] = 0;
                }
                lastAscii_ = true;
            }
            asciiSymbol_ = symbol;
        }
    }
}

void Detector::End()
{
    if (utf8Pending_ > 0)
        utf8Broken_ = true;
    utf8Pending_ = 0;
    ended_ = true;
}

// The language whose score is far enough ahead of the others, if one is.
Language LanguageAhead(const std::int64_t (&score)[LanguageCount])
{
    int first = 0;
    for (int l = 1; l < LanguageCount; ++l)
        if (score[l] > score[first])
            first = l;
    std::int64_t second = INT64_MIN;
    for (int l = 0; l < LanguageCount; ++l)
        if (l != first)
            second = std::max(second, score[l]);
    return static_cast<double>(score[first] - second) / Temper8 >= LanguageMargin ? static_cast<Language>(first)
                                                                                 : Language::Unknown;
}

Language Detector::LanguageOf(const CharacterReading& r)
{
    if (r.letters < MinLanguageLetters)
        return Language::Unknown;
    std::int64_t score[LanguageCount];
    for (int l = 0; l < LanguageCount; ++l)
        score[l] = r.pairs[l] + std::int64_t{stats::AlienCost} * r.aliens[l];
    return LanguageAhead(score);
}

Verdict Detector::Result() const
{
    Verdict verdict;
    verdict.evidence = evidence_;

    // Each page's score in its best language, and the best page.
    double best[Pages];
    for (int p = 0; p < Pages; ++p) {
        double first = -1e300;
        for (int l = 0; l < LanguageCount; ++l)
            first = std::max(first, static_cast<double>(common_[p] + pairs_[p][l] + recent_[p][l]));
        best[p] = dead_ >> p & 1 ? -1e300 : first;
    }
    int top = 0;
    for (int p = 1; p < Pages; ++p)
        if (best[p] > best[top])
            top = p;
    // Only the readings that give another text compete; the others are the
    // same answer.
    double sum = 1;
    int rival = -1;
    for (int p = 0; p < Pages; ++p) {
        if (p != top && !(differs_ >> PairBit(p, top) & 1))
            verdict.unsettled = true;
        if (p == top || !(differs_ >> PairBit(p, top) & 1))
            continue;
        sum += std::exp((best[p] - best[top]) / Temper8);
        if (rival < 0 || best[p] > best[rival])
            rival = p;
    }
    verdict.charset = DetectedPages[top];
    verdict.other = DetectedPages[rival < 0 ? top : rival];
    verdict.confidence = static_cast<int>(std::floor(100.0 / sum));
    const double margin = rival < 0 ? 1e300 : (best[top] - best[rival]) / Temper8;
    if (letters_[top] >= MinLanguageLetters) {
        std::int64_t score[LanguageCount];
        for (int l = 0; l < LanguageCount; ++l)
            score[l] = pairs_[top][l] + recent_[top][l] + std::int64_t{stats::AlienCost} * aliens_[top][l];
        verdict.language = LanguageAhead(score);
    }

    // UTF-16: an even length, no lone surrogate, no control code, and
    // without a mark nearly every unit of the scripts of Cyrillic text.
    auto utf16 = [&](int e) {
        const Utf16Reading& r = utf16_[e];
        if (r.broken || (ended_ && (bytes_ % 2 != 0 || r.highPending)) || bytes_ < 2)
            return false;
        const bool marked = e == 0 ? mark_[0] == 0xFF && mark_[1] == 0xFE : mark_[0] == 0xFE && mark_[1] == 0xFF;
        return marked || r.known * 100 >= (bytes_ / 2) * Utf16KnownPercent;
    };

    if (binary_) {
        verdict.kind = Verdict::Kind::Binary;
        for (int e = 0; e < 2; ++e) {
            if (utf16(e) && (!utf16(1 - e) || utf16_[e].known > utf16_[1 - e].known)) {
                verdict.kind = Verdict::Kind::Utf16;
                const bool marked = (mark_[0] == 0xFF && mark_[1] == 0xFE) || (mark_[0] == 0xFE && mark_[1] == 0xFF);
                verdict.charset = marked ? Charset::Utf16 : e == 0 ? Charset::Utf16LE : Charset::Utf16BE;
                verdict.other = verdict.charset;
                verdict.unsettled = false;
                verdict.language = LanguageOf(utf16Text_[e]);
                verdict.confidence = 100;
            }
        }
    } else if (evidence_ == 0) {
        verdict.kind = Verdict::Kind::NoLetters;
    } else if (!utf8Broken_ && utf8Sequences_ > 0) {
        verdict.kind = Verdict::Kind::Utf8;
    // UTF-8 with a stray byte or a letter cut off, not an 8-bit page: read as
    // one it would be garbled. In 8-bit Russian text far fewer of the bytes
    // above 127 happen to pair up as UTF-8 (DOS 866 the most, under half of
    // them even in 100-byte pieces).
    } else if (evidence_ >= MinEvidence && utf8SequenceBytes_ * 10 >= evidence_ * 9) {
        verdict.kind = Verdict::Kind::BrokenUtf8;
    } else if (evidence_ < MinEvidence) {
        verdict.kind = Verdict::Kind::TooFewLetters;
    } else if (margin < PageMargin) {
        verdict.kind = Verdict::Kind::Unclear;
    } else {
        verdict.kind = Verdict::Kind::Decided;
    }
    if (verdict.kind == Verdict::Kind::Utf8 || verdict.kind == Verdict::Kind::BrokenUtf8) {
        verdict.charset = verdict.other = Charset::Utf8;
        verdict.unsettled = false;
        verdict.language = verdict.kind == Verdict::Kind::Utf8 ? LanguageOf(utf8Text_) : Language::Unknown;
    }
    return verdict;
}

} // namespace recode
