#pragma once
// Conversion between two character sets, character for character as the
// pages define them, fed chunk by chunk: memory stays the same whatever the
// length of the input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recode/charsets.h"

namespace recode {

struct ConvertSettings {
    Charset from = Charset::Win1251;
    Charset to = Charset::Utf8;
    // Characters the target lacks, and invalid input, are left out and counted
    // rather than stopping the conversion.
    bool omit = false;
    // Characters the target lacks are written as their approximation (see
    // Approximation); those without one are left out and counted.
    bool transliterate = false;
    // UTF-8 or UTF-16 output starts with a byte-order mark (UTF-16 always does).
    bool writeBom = false;
};

// The room to set aside in the output file for n bytes of input. Into
// UTF-8 from a page the text grows, its letters taking two bytes each, and
// a file that outgrows its room is slower to write; what goes unused is
// given back when the file is released.
constexpr std::uint64_t OutputRoom(const ConvertSettings& settings, std::uint64_t n)
{
    // Into UTF-16 ASCII takes two bytes too; UTF-16's letters take two in UTF-8 as well.
    if (IsUtf16(settings.to) && !IsUtf16(settings.from))
        return 2 * n;
    return settings.to == Charset::Utf8 && IsEightBit(settings.from) ? 2 * n : n;
}

// What stopped a conversion.
struct Problem {
    enum class Kind : std::uint8_t { None, Unmappable, Invalid };
    Kind kind = Kind::None;
    std::uint64_t line = 0;    // from 1
    std::uint64_t column = 0;  // from 1, in characters of the input
    std::uint64_t offset = 0;  // of the character's first byte in the input, from 0
    char32_t codePoint = 0;    // Unmappable: the character
    std::string bytes;         // Invalid: the bytes that are no character
    bool cutOff = false;       // Invalid: they begin a character that the input's end cuts off
};

// "line 3, column 17: « (U+00AB) has no code in KOI8-R";
// "line 1, column 5, byte 4: invalid UTF-8 input 0xD0 0x41".
std::string Describe(const Problem& problem, Charset from, Charset to);

// The pieces of that text, for programs that word it in another language.
// A character as it is shown: "« (U+00AB)", or the code point alone for one
// that shows nothing by itself (a control, a space, a mark).
std::string ShowCharacter(char32_t cp);
// Bytes as they are shown: "0xD0 0x41".
std::string ShowBytes(std::string_view bytes);
// What else is known of invalid input: an 8-bit code that stands for no
// character, or the start of a UTF-8 or UTF-16 character cut short.
enum class InvalidDetail : std::uint8_t { None, NoCharacter, Incomplete };
InvalidDetail DetailOf(const Problem& problem, Charset from);

// The text written in place of a character the target lacks, as UTF-8; empty
// when there is none.
std::string_view Approximation(char32_t cp);

class Converter {
public:
    explicit Converter(const ConvertSettings& settings);
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter();

    // The most that Convert or Finish write for n bytes of input.
    static constexpr std::size_t OutputBound(std::size_t n) { return 4 * n + 16; }

    // Converts the next n bytes of the input into out, which has room for
    // OutputBound(n); gives the number of bytes written. A character cut by
    // the end of the chunk is completed by the next one. At a character that
    // stops the conversion everything before it is written and Stopped()
    // turns true; later calls write nothing.
    std::size_t Convert(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
    // The input given from now on starts after bytes that went out by another
    // road, unconverted: offset of them, holding lines line ends, with column
    // characters after the last. Before the first Convert only.
    void Resume(std::uint64_t offset, std::uint64_t lines, std::uint64_t column);
    // The end of the input: a character left incomplete is invalid input.
    std::size_t Finish(std::uint8_t* out);

    struct Tables;
    // How the characters are written down.
    enum class Form : std::uint8_t { EightBit, Utf8, Utf16LE, Utf16BE };

    // A text converted in pieces side by side, each by a converter of its
    // own, and joined in order. Where this one stands when nothing is held
    // back from the next input (none when something is, or it stopped).
    std::optional<std::uint64_t> Boundary() const;
    // How the input is read: for UTF-16 with a byte-order mark, once it is seen.
    Form InputForm() const { return from_; }
    // Makes a new converter one for a piece starting at offset, past the
    // start of the text, read as from, with lines and columns counted from
    // the piece's start. Before the first Convert only.
    void StartPiece(std::uint64_t offset, Form from);
    // Whether a piece started at offset as from goes on exactly where this
    // one would: it stands there but for the n bytes held (the start of a
    // character it holds back, which the piece begins with), the mark
    // question settled. If so, it gives them back, for the piece to take.
    bool GivesWay(std::uint64_t offset, Form from, const std::uint8_t* held, std::size_t n);
    // Takes on where such a piece ended: its counts added, and its lines,
    // columns and the place it stopped at counted on from here.
    void Append(const Converter& piece);

    bool Stopped() const { return problem_.kind != Problem::Kind::None; }
    const Problem& StoppedAt() const { return problem_; }
    // Characters left out because the target lacks them (omit or transliterate).
    std::uint64_t OmittedCharacters() const { return omittedCharacters_; }
    // Invalid sequences left out (omit).
    std::uint64_t OmittedInvalid() const { return omittedInvalid_; }

private:
    enum class StepResult { Done, NeedMore, Stop };
    StepResult Step(const std::uint8_t* p, std::size_t avail, bool final, std::uint64_t offset,
                    std::size_t& used, std::uint8_t*& out);
    StepResult Step16(const std::uint8_t* p, std::size_t avail, bool final, std::uint64_t offset,
                      std::size_t& used, std::uint8_t*& out);
    StepResult Emit(char32_t cp, std::uint64_t offset, std::uint8_t*& out);
    StepResult Invalid(const std::uint8_t* p, std::size_t length, bool cutOff);
    std::size_t EncodeUnicode(char32_t cp, std::uint8_t* out) const;
    std::size_t Convert16(const std::uint8_t* in, std::size_t n, std::uint8_t* out, bool final);
    void Tally16(const std::uint8_t* p, std::size_t n, std::uint64_t& lines, std::uint64_t& column) const;
    void EncodeUnmappable(char32_t cp, std::uint8_t*& out, bool& stop);
    void Locate(const std::uint8_t* chunk, std::size_t pos, std::uint64_t offset);
    void Account(const std::uint8_t* chunk, std::size_t n);

    ConvertSettings settings_;
    const Tables* tables_;
    Problem problem_;
    std::uint64_t consumed_ = 0;            // input bytes taken, pending_ included
    std::uint64_t lines_ = 0;               // line ends taken
    std::uint64_t lineCharacters_ = 0;      // characters taken since the last line end
    std::uint64_t omittedCharacters_ = 0, omittedInvalid_ = 0;
    std::uint8_t pending_[4] = {};          // an incomplete character at the end of the last chunk
    std::size_t pendingLength_ = 0;         // (from UTF-16: not in consumed_ yet)
    bool bomDone_ = false;                  // the byte-order mark question is settled
    Form from_, to_;
    bool orderKnown_ = true;                // UTF-16 input: its byte order is settled
    std::vector<std::uint8_t> joined_;      // UTF-16 input: what was pending and the next chunk
};

} // namespace recode
