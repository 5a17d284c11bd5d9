#pragma once
// Which of the three code pages a text is in, told from letter statistics: the
// bytes are read as each page in turn, and each reading is scored by how
// Russian its letter pairs and its use of capitals look.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "recode/names.h"
#include "recode/rules.h"

namespace recode {

inline constexpr CodePage AllPages[] = {CodePage::Win1251, CodePage::Koi8R, CodePage::Dos866};

// "cp1251", "koi8-r", "cp866".
std::string_view PageName(CodePage page);
// The page of a common name (cp1251, windows-1251, koi8-r, koi8, cp866, ibm866,
// W, U, D; case ignored).
std::optional<CodePage> PageFromName(std::string_view name);

struct Verdict {
    enum class Kind {
        Decided,        // page, with confidence
        NoLetters,      // no byte above 127: nothing to tell the pages apart by
        TooFewLetters,  // a handful of such bytes only
        Unclear,        // enough bytes, but two readings score too close
        Utf8,           // the bytes above 127 form UTF-8 sequences
        BrokenUtf8,     // nearly all of them do, but some sequence is broken
        Binary,         // control codes that text does not hold
    };
    Kind kind = Kind::NoLetters;
    CodePage page = CodePage::Win1251;  // the best reading, whatever the kind
    int confidence = 0;                 // percent, for the best reading
    std::size_t evidence = 0;           // bytes above 127 seen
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
    struct Reading {
        double score = 0;
        std::uint8_t previous = 0;  // letter symbol, 0 = boundary
        std::uint8_t previousCase = 0;  // 0 boundary, 1 small, 2 capital
    };
    std::array<Reading, 3> readings_{};
    std::size_t evidence_ = 0;
    // UTF-8 check: continuation bytes still due, and whether anything broke it.
    int utf8Pending_ = 0;
    std::uint8_t utf8Low_ = 0x80, utf8High_ = 0xBF;  // the next continuation byte's range
    bool utf8Broken_ = false;
    std::size_t utf8Sequences_ = 0;  // complete multi-byte sequences
    std::size_t utf8SequenceBytes_ = 0;  // the bytes in them
    int utf8Length_ = 0;  // of the sequence under way
    bool binary_ = false;
};

} // namespace recode
