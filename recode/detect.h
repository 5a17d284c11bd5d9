#pragma once
// Which character set a Cyrillic text is in, told from letter statistics: the
// bytes are read as each 8-bit page in turn, and each reading is scored by how
// much its letter pairs look like each language's and how usual its capitals
// and signs are; UTF-8 and UTF-16 are told by their own forms.

#include <array>
#include <cmath>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "recode/charsets.h"
#include "recode/names.h"
#include "recode/rules.h"

namespace recode {

inline constexpr CodePage AllPages[] = {CodePage::Win1251, CodePage::Koi8R, CodePage::Dos866};

// "cp1251", "koi8-r", "cp866".
std::string_view PageName(CodePage page);
// The page of a common name (cp1251, windows-1251, koi8-r, koi8, cp866, ibm866,
// W, U, D; case ignored).
std::optional<CodePage> PageFromName(std::string_view name);

// The languages whose letter statistics the detector knows.
enum class Language : std::uint8_t { Russian, Ukrainian, Belarusian, Bulgarian, Serbian, Macedonian, Unknown };
inline constexpr int LanguageCount = 6;

// "Russian", "Ukrainian", ... (English; the command line translates them);
// empty for Unknown.
std::string_view LanguageName(Language language);
// "ru", "uk", "be", "bg", "sr", "mk"; empty for Unknown.
std::string_view LanguageCode(Language language);

// The 8-bit pages told apart, the more common first: where two of them give
// the same text, the first is named.
inline constexpr Charset DetectedPages[] = {Charset::Win1251,   Charset::Koi8R,       Charset::Dos866,
                                            Charset::Iso8859_5, Charset::MacCyrillic, Charset::Koi8U,
                                            Charset::Cp1125};

struct Verdict {
    enum class Kind {
        Decided,        // charset, with confidence
        NoLetters,      // no byte above 127: nothing to tell the pages apart by
        TooFewLetters,  // a handful of such bytes only
        Unclear,        // enough bytes, but two readings that give different texts score too close
        Utf8,           // the bytes above 127 form UTF-8 sequences
        BrokenUtf8,     // nearly all of them do, but some sequence is broken
        Binary,         // control codes that text does not hold
        Utf16,          // UTF-16: charset is Utf16 with a byte-order mark, else Utf16LE or Utf16BE
    };
    Kind kind = Kind::NoLetters;
    Charset charset = Charset::Win1251;  // the best reading, whatever the kind
    Charset other = Charset::Win1251;    // Unclear: the close reading that gives another text
    Language language = Language::Unknown;  // of the best reading, where its letters tell
    int confidence = 0;                  // percent, for the best reading
    // Another page reads what was seen alike (KOI8-R and KOI8-U before a
    // Ukrainian letter) but would read some byte not seen yet otherwise:
    // more of the text could still tell them apart.
    bool unsettled = false;
    std::size_t evidence = 0;            // bytes above 127 seen
};

// The control codes that no text holds: every code below 32 but TAB, LF,
// VT, FF, CR, SUB (an old end of file mark) and ESC (terminal colours).
// A file with any of them is taken for binary data.
constexpr bool IsBinaryByte(std::uint8_t byte)
{
    return byte < 32 && byte != 9 && byte != 10 && byte != 11 && byte != 12 && byte != 13 && byte != 26 &&
           byte != 27;
}

// Whether any of the n bytes is such a code; many bytes at a time, since
// every file of a batch passes through it.
bool HasBinaryByte(const std::uint8_t* data, std::size_t n);

// What TextScore adds up for each character: inline, as the repair scores
// every character of every line it looks at.
namespace text_score {

// ln P(next | previous) * 256 for the letter symbols 1..33 (а..я, ё) and the
// boundary 0, counted on real Russian text.
inline constexpr std::int16_t LetterPairs[34][34] = {
#include "recode/letter_pairs.inc"
};

inline constexpr std::uint8_t Boundary = 0;
inline constexpr std::uint8_t SmallYo = 33;

enum class Class : std::uint8_t { Plain, Punctuation, Letter, Foreign };

struct ByteInfo {
    Class kind = Class::Plain;
    std::uint8_t symbol = Boundary;
    bool capital = false;
};

// A code that Russian text in this page would hardly hold.
inline constexpr double ForeignCost = -7.0;
// Punctuation above 127 is far rarer than letters: free, it would let a
// wrong reading turn a run of capitals into dashes and quotes at no cost.
inline constexpr double PunctuationCost = -3.0;

// ln P(case | case of the byte before): 0 boundary, 1 small, 2 capital. Words
// start with a capital now and then, go on in small letters, and a capital
// after a small letter inside a word is rare; all-capital words happen.
inline const double CaseCost[3][2] = {
    {std::log(0.85), std::log(0.15)},
    {std::log(0.995), std::log(0.005)},
    {std::log(0.6), std::log(0.4)},
};

// What one character costs a reading, given the one before it.
inline void Score(const ByteInfo& info, double& score, std::uint8_t& previous, std::uint8_t& previousCase)
{
    const std::uint8_t symbol = info.kind == Class::Letter ? info.symbol : Boundary;
    if (info.kind == Class::Foreign)
        score += ForeignCost;
    else if (info.kind == Class::Punctuation)
        score += PunctuationCost;
    if (previous != Boundary || symbol != Boundary)
        score += LetterPairs[previous][symbol] / 256.0;
    if (info.kind == Class::Letter) {
        score += CaseCost[previousCase][info.capital ? 1 : 0];
        previousCase = info.capital ? 2 : 1;
    } else {
        previousCase = 0;
    }
    previous = symbol;
}

// A character as the readings above see a byte: the Russian letters, the
// punctuation that the pages' punctuation codes stand for, and the rest.
inline ByteInfo InfoOf(char32_t c)
{
    if (c < 128)
        return {};
    if (c >= 0x410 && c <= 0x44F)
        return {Class::Letter, static_cast<std::uint8_t>((c - 0x410) % 32 + 1), c < 0x430};
    if (c == 0x451 || c == 0x401)
        return {Class::Letter, SmallYo, c == 0x401};
    switch (c) {
    case 0xA0: case 0xA7: case 0xA9: case 0xAB: case 0xB0: case 0xB7: case 0xBB:
    case 0x2013: case 0x2014: case 0x2018: case 0x2019: case 0x201A: case 0x201C: case 0x201D: case 0x201E:
    case 0x2022: case 0x2026: case 0x2039: case 0x203A: case 0x2116: case 0x2219:
        return {Class::Punctuation, Boundary, false};
    default:
        return {Class::Foreign, Boundary, false};
    }
}

// Readings of one text compared as characters may differ in length: one
// foreign character may stand where two or three letters would be, so it
// costs more than those letters together would.
inline constexpr double LongForeignCost = -20.0;
// U+FFFD stands for a character that was lost, most often a letter.
inline constexpr double LostCost = -8.0;

} // namespace text_score

// How Russian a decoded text looks, on the same letter statistics: the sum of
// what each character costs, so that two readings of one text compare.
class TextScore {
public:
    void Add(char32_t c);
    // The end of the text or line: closes its last word.
    void End();
    double Value() const { return score_; }
    // Russian letters seen.
    std::size_t Letters() const { return letters_; }

private:
    double score_ = 0;
    std::uint8_t previous_ = 0;
    std::uint8_t previousCase_ = 0;
    std::size_t letters_ = 0;
};

inline void TextScore::Add(char32_t c)
{
    const text_score::ByteInfo info = text_score::InfoOf(c);
    if (info.kind == text_score::Class::Letter)
        ++letters_;
    else if (info.kind == text_score::Class::Plain && previous_ == text_score::Boundary && previousCase_ == 0)
        return;
    if (info.kind == text_score::Class::Foreign)
        score_ += (c == 0xFFFD ? text_score::LostCost : text_score::LongForeignCost) - text_score::ForeignCost;
    text_score::Score(info, score_, previous_, previousCase_);
}

inline void TextScore::End() { Add(U' '); }

// How well a word of Cyrillic letters (either case) reads in the language
// it reads best in, on the letter pairs from its start to its end: ln of
// its probability, letters of none of the languages counted at a cost.
double BestWordScore(std::u32string_view word);
// The same among the languages of a mask: bit 0 Russian, then Ukrainian,
// Belarusian, Bulgarian, Serbian, Macedonian.
double BestWordScore(std::u32string_view word, unsigned languages);

// Fed the text piece by piece (any split gives the same verdict).
class Detector {
public:
    Detector();
    void Feed(const std::uint8_t* data, std::size_t n);
    // The input ended: a UTF-8 sequence left open is broken.
    void End();
    Verdict Result() const;

    // Fewer bytes above 127 than this are too few to decide on.
    static constexpr std::size_t MinEvidence = 8;

private:
    static constexpr int Pages = static_cast<int>(std::size(DetectedPages));
    static constexpr int Slots = 8;  // languages, padded to one vector
    // Each page's reading: what its letter pairs cost in each language, what
    // its cases and signs cost in all, and its last letter and case.
    // The pairs' sums are kept in 32 bits, eight to a vector, and moved to
    // 64 bits before they could overflow: exact either way, so the verdict
    // does not depend on when.
    alignas(64) std::int32_t recent_[Pages][Slots] = {};
    std::int64_t pairs_[Pages][Slots] = {};
    std::size_t recentBytes_ = 0;
    void Flush();
    // Readings dropped for being far behind the best, a bit each.
    std::uint32_t dead_ = 0;
    void Prune();
    std::int64_t common_[Pages] = {};
    std::uint8_t previous_[Pages] = {};      // letter symbol, 0 = boundary
    std::uint8_t previousCase_[Pages] = {};  // 0 boundary, 1 small, 2 capital
    // The last byte was ASCII, read alike by every page: its symbol (a
    // boundary, a digit or a Latin letter).
    bool lastAscii_ = true;
    std::uint8_t asciiSymbol_ = 0;
    // A bit for each two pages whose readings of some byte so far differ.
    std::uint64_t differs_ = 0;
    std::size_t evidence_ = 0;
    // UTF-8 check: continuation bytes still due, and whether anything broke it.
    int utf8Pending_ = 0;
    std::uint8_t utf8Low_ = 0x80, utf8High_ = 0xBF;  // the next continuation byte's range
    bool utf8Broken_ = false;
    std::size_t utf8Sequences_ = 0;  // complete multi-byte sequences
    std::size_t utf8SequenceBytes_ = 0;  // the bytes in them
    int utf8Length_ = 0;  // of the sequence under way
    bool binary_ = false;
    // UTF-16, read both ways: 0 little-endian, 1 big-endian.
    struct Utf16Reading {
        bool broken = false;        // a lone surrogate or a control code
        bool highPending = false;   // a high surrogate waits for its low one
        std::size_t known = 0;      // units of the scripts and signs Cyrillic text holds
    };
    Utf16Reading utf16_[2];
    std::uint64_t bytes_ = 0;
    std::uint8_t firstByte_ = 0;  // of the unit under way
    std::uint8_t mark_[2] = {};   // the first two bytes
    void Utf16Unit(std::uint8_t first, std::uint8_t second);
    bool ended_ = false;
    // Text in UTF-8 or UTF-16 is read as characters for its language alone:
    // its letter pairs in each language.
    struct CharacterReading {
        std::int64_t pairs[Slots] = {};
        std::int64_t aliens[Slots] = {};
        std::uint8_t previous = 0;  // symbol
        std::size_t letters = 0;
        void Add(char32_t c);
    };
    CharacterReading utf8Text_;
    char32_t utf8Code_ = 0;  // of the sequence under way
    CharacterReading utf16Text_[2];
    static Language LanguageOf(const CharacterReading& r);
    std::size_t letters_[Pages] = {};  // of each page's reading
    // Each reading's letters that are none of each language's.
    std::int64_t aliens_[Pages][Slots] = {};
};

} // namespace recode
