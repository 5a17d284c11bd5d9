#pragma once
// Undoing wrong decodings: Russian text whose bytes were read in the wrong
// character set once or twice ("РџСЂРёРІРµС‚" is UTF-8 read as Windows-1251).
// Every chain of at most two such readings is tried backwards; the one whose
// result reads most like Russian, by the detector's letter statistics, wins.
// No I/O here: the text comes in and goes out as bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recode/charsets.h"

namespace recode::repair {

// The letters whose runs the repair reads as words: U+0400..U+045F, Ґ and ґ.
inline bool IsCyrillicLetter(char32_t c) { return (c >= 0x400 && c <= 0x45F) || c == 0x490 || c == 0x491; }

// A Cyrillic capital made small, as words are looked up; anything else as it is.
inline char32_t SmallLetter(char32_t c)
{
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    return c == 0x490 ? char32_t{0x491} : c;
}

// Bytes written in one character set and read as another.
struct Step {
    Charset written;
    Charset readAs;
    bool operator==(const Step&) const = default;
};

struct Chain {
    Charset stored = Charset::Utf8;  // what the damaged text's bytes are in now
    std::vector<Step> steps;         // the first damage first
    bool operator==(const Chain&) const = default;
};

struct Verdict {
    enum class Kind {
        NoLetters,  // nothing above ASCII: nothing to repair
        Right,      // the text reads best as it is
        Repaired,   // chain undone on the lines that carry its marks
        TooLittle,  // no reading stands out clearly enough: left as it is
    };
    // TooLittle: why.
    enum class Doubt {
        FewLetters,  // too few letters either way
        Close,       // two readings score too close
        Page,        // the text's own 8-bit page is not clear
    };
    Kind kind = Kind::NoLetters;
    Doubt doubt = Doubt::FewLetters;
    Charset asIs = Charset::Utf8;  // the best reading of the bytes as they are
    Chain chain;          // Repaired: the chain; otherwise the reading as it is
    int confidence = 0;   // percent, for the winning reading
    std::size_t letters = 0;  // Russian letters in the winning reading
    // Repaired: no line that tells reads right as it is, so the lines too
    // short to carry marks are repaired too where they read no worse.
    bool throughout = false;
    // Repaired: the text undone reads as Russian, so a lost letter may be
    // told by the Russian letters beside it.
    bool russian = false;
    // Repaired: the languages whose words the text undone holds most often,
    // a bit each (Russian, Ukrainian, Belarusian, Bulgarian, Serbian,
    // Macedonian), to tell a lost letter by its word.
    unsigned languages = ~0u;
};

// This much of a text is enough to find its chain; the rest is repaired the
// same way, line by line.
inline constexpr std::size_t JudgeLimit = 256 << 10;
// Fewer Russian letters than this are too few to decide on.
inline constexpr std::size_t MinLetters = 8;

// Judges the text. Only its first JudgeLimit bytes are looked at, and a
// text longer than that is taken as the start of one that goes on.
Verdict Judge(std::string_view text);

// Writes each line undone along a Repaired verdict's chain where it carries
// the chain's marks and reads much better so (or, in a file damaged
// throughout, where it reads no worse), and the other lines as they are, all
// in the target character set. Characters that the damage lost come out as
// U+FFFD (or "?" in an 8-bit target) and are counted, so are characters that
// the target has no code for. A line that is not well formed in the
// character set it is kept in has U+FFFD for each byte that means nothing
// there, counted as lost: UTF-8 output is always well formed. Any other
// verdict's text is only converted.
class Repairer {
public:
    Repairer(const Verdict& verdict, Charset target);
    // One line with its line feed, if any; the result is appended to out.
    void Line(std::string_view line, std::string& out);
    // Where a line too long to take whole may be cut: a byte offset in
    // piece, after at least half of it, between two characters of the text
    // as it was before the damage; piece.size() when there is none.
    std::size_t CutPoint(std::string_view piece) const;

    std::size_t Lines() const { return lines_; }
    std::size_t LinesRepaired() const { return repaired_; }
    std::size_t Lost() const { return lost_; }            // not recovered
    std::size_t Unwritable() const { return unwritable_; }  // no code in the target

private:
    bool Undoes(std::u32string_view asIs, const std::u32string& undone) const;

    Chain chain_;
    Charset asIs_;
    Step markStep_;
    Charset target_;
    bool repairs_;
    bool throughout_;
    bool russian_;
    unsigned languages_;
    std::size_t lines_ = 0, repaired_ = 0, lost_ = 0, unwritable_ = 0;
    // The text may go on before the next line: its start, or after a piece
    // of a line cut.
    bool cutBefore_ = true;
    // Room to work in, kept from line to line.
    std::u32string read_, stored_, undone_, spare_;
    std::vector<std::int16_t> bytes_;
};

// Splits text into lines, each with its line feed.
std::vector<std::string_view> SplitLines(std::string_view text);

// The whole of a text judged and repaired in memory, as the command line
// repairs a file. With no target, text judged right, text with no letters
// and text with too little evidence come back byte for byte, and repaired
// text comes in UTF-8. With a target, all text is written in the target,
// repaired where the verdict says so. Any input is taken; the call always
// ends.
struct Result {
    Verdict verdict;
    std::string text;
    std::size_t lines = 0, linesRepaired = 0, lost = 0, unwritable = 0;
};
Result Repair(std::string_view text, std::optional<Charset> target = std::nullopt);

// Whether the text is to be written through a Repairer, or left as it is.
bool Rewrites(const Verdict& verdict, std::optional<Charset> target);

} // namespace recode::repair
