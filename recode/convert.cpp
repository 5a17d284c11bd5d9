/*
 * Converts a text chunk by chunk and counts lines and columns, so that a character it cannot
 * convert can be reported by its place. Runs of plain text go through the fast paths. Where those
 * stop, Step, or Step16 from UTF-16, takes one character and Emit writes it, with a byte-order
 * mark first if one is due. A character cut off by the end of a chunk waits in pending_ for the
 * next Convert or for Finish, which comes last. After a problem has stopped the converter, both
 * write nothing more. StartPiece, GivesWay and Append join pieces converted separately.
 */
#include "recode/convert.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "recode/fast_paths.h"
#include "recode/utf8.h"

namespace recode {

namespace {

constexpr int kCharsets = CharsetCount;

using utf8::Decoded;
using utf8::Decode;

std::size_t EncodeUtf8(char32_t cp, std::uint8_t* out) { return utf8::Encode(cp, out); }

// text is UTF-8 and may itself be Cyrillic, so EncodeUnmappable looks up each of its characters in
// the target charset.
struct Approx {
    char32_t cp;
    std::string_view text;
};

// Sorted by code point.
constexpr Approx kApproximations[] = {
    {0x00A0, " "},   {0x00A9, "(C)"}, {0x00AB, "\""},  {0x00AD, ""},    {0x00AE, "(R)"}, {0x00B1, "+-"},
    {0x00B7, "."},   {0x00BB, "\""},  {0x00C0, "A"},   {0x00C1, "A"},   {0x00C2, "A"},   {0x00C3, "A"},
    {0x00C4, "A"},   {0x00C5, "A"},   {0x00C6, "AE"},  {0x00C7, "C"},   {0x00C8, "E"},   {0x00C9, "E"},
    {0x00CA, "E"},   {0x00CB, "E"},   {0x00CC, "I"},   {0x00CD, "I"},   {0x00CE, "I"},   {0x00CF, "I"},
    {0x00D1, "N"},   {0x00D2, "O"},   {0x00D3, "O"},   {0x00D4, "O"},   {0x00D5, "O"},   {0x00D6, "O"},
    {0x00D7, "x"},   {0x00D8, "O"},   {0x00D9, "U"},   {0x00DA, "U"},   {0x00DB, "U"},   {0x00DC, "U"},
    {0x00DD, "Y"},   {0x00DF, "ss"},  {0x00E0, "a"},   {0x00E1, "a"},   {0x00E2, "a"},   {0x00E3, "a"},
    {0x00E4, "a"},   {0x00E5, "a"},   {0x00E6, "ae"},  {0x00E7, "c"},   {0x00E8, "e"},   {0x00E9, "e"},
    {0x00EA, "e"},   {0x00EB, "e"},   {0x00EC, "i"},   {0x00ED, "i"},   {0x00EE, "i"},   {0x00EF, "i"},
    {0x00F1, "n"},   {0x00F2, "o"},   {0x00F3, "o"},   {0x00F4, "o"},   {0x00F5, "o"},   {0x00F6, "o"},
    {0x00F7, ":"},   {0x00F8, "o"},   {0x00F9, "u"},   {0x00FA, "u"},   {0x00FB, "u"},   {0x00FC, "u"},
    {0x00FD, "y"},   {0x00FF, "y"},
    {0x0404, "Е"},   {0x0406, "I"},   {0x0407, "I"},   {0x040E, "У"},   {0x0454, "е"},   {0x0456, "i"},
    {0x0457, "i"},   {0x045E, "у"},   {0x0490, "Г"},   {0x0491, "г"},
    {0x2010, "-"},   {0x2011, "-"},   {0x2012, "-"},   {0x2013, "-"},   {0x2014, "-"},   {0x2015, "-"},
    {0x2018, "'"},   {0x2019, "'"},   {0x201A, "'"},   {0x201B, "'"},   {0x201C, "\""},  {0x201D, "\""},
    {0x201E, "\""},  {0x201F, "\""},  {0x2022, "*"},   {0x2026, "..."}, {0x2032, "'"},   {0x2033, "\""},
    {0x2039, "<"},   {0x203A, ">"},   {0x20AC, "EUR"}, {0x2116, "N"},   {0x2122, "(TM)"}, {0x2212, "-"},
    {0x2219, "."},   {0x2248, "~"},   {0x2264, "<="},  {0x2265, ">="},
    {0x2500, "-"},   {0x2502, "|"},   {0x250C, "+"},   {0x2510, "+"},   {0x2514, "+"},   {0x2518, "+"},
    {0x251C, "+"},   {0x2524, "+"},   {0x252C, "+"},   {0x2534, "+"},   {0x253C, "+"},   {0x2550, "="},
    {0x2551, "|"},   {0x2552, "+"},   {0x2553, "+"},   {0x2554, "+"},   {0x2555, "+"},   {0x2556, "+"},
    {0x2557, "+"},   {0x2558, "+"},   {0x2559, "+"},   {0x255A, "+"},   {0x255B, "+"},   {0x255C, "+"},
    {0x255D, "+"},   {0x255E, "+"},   {0x255F, "+"},   {0x2560, "+"},   {0x2561, "+"},   {0x2562, "+"},
    {0x2563, "+"},   {0x2564, "+"},   {0x2565, "+"},   {0x2566, "+"},   {0x2567, "+"},   {0x2568, "+"},
    {0x2569, "+"},   {0x256A, "+"},   {0x256B, "+"},   {0x256C, "+"},   {0x2580, "#"},   {0x2584, "#"},
    {0x2588, "#"},   {0x258C, "#"},   {0x2590, "#"},   {0x2591, "#"},   {0x2592, "#"},   {0x2593, "#"},
    {0x25A0, "#"},
};

std::string Hex(char32_t cp)
{
    char buffer[16];
    // At least four digits are written: 0x41 gives U+0041 and 0x1F600 gives U+1F600. Even eight
    // digits would fit the buffer.
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
    return buffer;
}

// Characters that show nothing on their own are named by code point alone.
bool Shows(char32_t cp)
{
    return cp > 0x20 && !(cp >= 0x7F && cp <= 0xA0) && cp != 0xAD && !(cp >= 0x2000 && cp <= 0x200F) &&
           !(cp >= 0x2028 && cp <= 0x202F) && cp != 0xFEFF;
}

} // namespace

// TablesFor fills only the member that the pair of charsets needs and leaves the others at their
// defaults. Between two Unicode forms none is needed.
struct Converter::Tables {
    fast::ToUtf8Table toUtf8;
    fast::FromUtf8Table fromUtf8;    // also from UTF-16
    fast::ToUtf16Table toUtf16;
    std::array<std::int16_t, 256> pair{};  // 8-bit to 8-bit: the byte, -1 none, -2 unassigned
};

namespace {

// The tables stay in the cache until the program ends, so a Converter can keep a plain pointer to
// them.
const Converter::Tables& TablesFor(Charset from, Charset to)
{
    static std::unique_ptr<Converter::Tables> cache[kCharsets][kCharsets];
    static std::mutex mutex;
    const int f = static_cast<int>(from) % kCharsets, t = static_cast<int>(to) % kCharsets;
    // Held while the tables are built, so two threads that want the same pair do not build it
    // twice. A finished table is no longer changed and is read without the lock.
    const std::lock_guard lock(mutex);
    if (!cache[f][t]) {
        auto tables = std::make_unique<Converter::Tables>();
        if (IsEightBit(from) && to == Charset::Utf8)
            tables->toUtf8 = fast::MakeToUtf8(from);
        if (IsEightBit(from) && IsUtf16(to))
            tables->toUtf16 = fast::MakeToUtf16(from);
        if (!IsEightBit(from) && IsEightBit(to))
            tables->fromUtf8 = fast::MakeFromUtf8(to);
        if (IsEightBit(from) && IsEightBit(to))
            for (int b = 0; b < 256; ++b) {
                const char32_t cp = CodePoints(from)[b];
                // KOI8-R byte 0xE1 is U+0410, which is 0x80 in CP866, so pair[0xE1] is 0x80.
                // Either negative value ends the fast loop in Convert, and Step then finds out
                // which of the two cases it is.
                tables->pair[b] = static_cast<std::int16_t>(cp == Unassigned ? -2 : ByteOf(to, cp));
            }
        cache[f][t] = std::move(tables);
    }
    return *cache[f][t];
}

} // namespace

std::string_view Approximation(char32_t cp)
{
    // lower_bound gives the first entry that is not below cp, which may be a different character:
    // U+00A1 lands on U+00A9. Hence the test for equality.
    const auto it = std::lower_bound(std::begin(kApproximations), std::end(kApproximations), cp,
                                     [](const Approx& a, char32_t c) { return a.cp < c; });
    return it != std::end(kApproximations) && it->cp == cp ? it->text : std::string_view{};
}

std::string ShowCharacter(char32_t cp)
{
    if (!Shows(cp))
        return Hex(cp);
    // Four bytes hold the longest UTF-8 character. U+0416 is shown as "Ж (U+0416)", while a soft
    // hyphen gives only "U+00AD".
    std::uint8_t utf8[4];
    return std::string(reinterpret_cast<const char*>(utf8), EncodeUtf8(cp, utf8)) + " (" + Hex(cp) + ")";
}

std::string ShowBytes(std::string_view bytes)
{
    std::string text;
    for (const char c : bytes) {
        // Room for the space, "0x", two digits and the terminator. The bytes D0 41 give "0xD0
        // 0x41".
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%s0x%02X", text.empty() ? "" : " ", static_cast<unsigned char>(c));
        text += buffer;
    }
    return text;
}

InvalidDetail DetailOf(const Problem& problem, Charset from)
{
    if (IsEightBit(from))
        return InvalidDetail::NoCharacter;
    if (IsUtf16(from))
        return problem.cutOff ? InvalidDetail::Incomplete : InvalidDetail::None;
    // C2 to F4 are the bytes that can start a UTF-8 character of several bytes. D0 alone is
    // therefore reported as incomplete, while 80 or FF, which start nothing, get no detail.
    const auto lead = problem.bytes.empty() ? 0 : static_cast<unsigned char>(problem.bytes[0]);
    return problem.bytes.size() < 4 && lead >= 0xC2 && lead <= 0xF4 ? InvalidDetail::Incomplete : InvalidDetail::None;
}

std::string Describe(const Problem& problem, Charset from, Charset to)
{
    std::string text = "line " + std::to_string(problem.line) + ", column " + std::to_string(problem.column);
    if (problem.kind == Problem::Kind::Unmappable) {
        text += ": " + ShowCharacter(problem.codePoint) + " has no code in " + std::string(DisplayName(to));
    } else if (problem.kind == Problem::Kind::Invalid) {
        // The byte offset counts from 0, unlike the line and the column, which count from 1.
        text += ", byte " + std::to_string(problem.offset) + ": invalid " + std::string(DisplayName(from)) + " input " +
                ShowBytes(problem.bytes);
        switch (DetailOf(problem, from)) {
        case InvalidDetail::None: break;
        case InvalidDetail::NoCharacter: text += " (no character)"; break;
        case InvalidDetail::Incomplete: text += " (incomplete character)"; break;
        }
    }
    return text;
}

namespace {

Converter::Form FormOf(Charset c)
{
    if (c == Charset::Utf8)
        return Converter::Form::Utf8;
    // Plain UTF-16 starts as little-endian here. On output it stays so; on input Convert16 changes
    // it when the mark says big-endian.
    if (IsUtf16(c))
        return c == Charset::Utf16BE ? Converter::Form::Utf16BE : Converter::Form::Utf16LE;
    return Converter::Form::EightBit;
}

} // namespace

// bomDone_ means that no mark is left to write, so it starts true when none is wanted and also for
// an 8-bit target, whatever writeBom says.
Converter::Converter(const ConvertSettings& settings)
    : settings_(settings), tables_(&TablesFor(settings.from, settings.to)), from_(FormOf(settings.from)),
      to_(FormOf(settings.to))
{
    // A mark is written to UTF-8 and UTF-16 only (plain UTF-16 always has
    // one); from Unicode one already there is kept.
    bomDone_ = !(settings_.writeBom || settings_.to == Charset::Utf16) || to_ == Form::EightBit;
    // Plain UTF-16 input: its mark, if it starts with one, says the byte order.
    orderKnown_ = settings_.from != Charset::Utf16;
}

Converter::~Converter() = default;

// Tries the approximation first, then leaving the character out, and asks for a stop only when the
// settings allow neither. With transliterate, the euro sign becomes "EUR" in KOI8-R, which has no
// code for it.
void Converter::EncodeUnmappable(char32_t cp, std::uint8_t*& out, bool& stop)
{
    stop = false;
    if (settings_.transliterate) {
        const std::string_view text = Approximation(cp);
        // An empty text usually means there is no entry. The soft hyphen is the one entry whose
        // approximation is empty, so it is dropped as a success and not counted as omitted.
        if (!text.empty() || cp == 0x00AD) {
            // Every character of the approximation must be in the target.
            std::uint8_t buffer[16];
            // The approximation is gathered here first, so one that fails halfway leaves nothing
            // in the output. The longest in the table has four characters, well within the buffer.
            std::size_t length = 0;
            bool ok = true;
            for (std::size_t k = 0; ok && k < text.size();) {
                char32_t c = 0;
                std::size_t used = 1;
                Decode(reinterpret_cast<const std::uint8_t*>(text.data()) + k, text.size() - k, c, used);
                const int b = ByteOf(settings_.to, c);
                // A failed lookup still stores a byte, but ok then ends the loop and the buffer is
                // not used. U+0404 fails this way for Latin1, since its approximation is a
                // Cyrillic letter.
                ok = b >= 0;
                buffer[length++] = static_cast<std::uint8_t>(b);
                k += used;
            }
            if (ok) {
                std::memcpy(out, buffer, length);
                out += length;
                return;
            }
        }
    }
    // transliterate also allows leaving out: a character it cannot approximate is counted as
    // omitted and does not stop the conversion.
    if (settings_.omit || settings_.transliterate) {
        ++omittedCharacters_;
        return;
    }
    stop = true;
}

std::size_t Converter::EncodeUnicode(char32_t cp, std::uint8_t* out) const
{
    if (to_ == Form::Utf8)
        return EncodeUtf8(cp, out);
    const bool big = to_ == Form::Utf16BE;
    // Writes one 16-bit unit, with the high byte first only for big-endian.
    auto put = [big](std::uint8_t* p, char32_t u) {
        p[big ? 0 : 1] = static_cast<std::uint8_t>(u >> 8);
        p[big ? 1 : 0] = static_cast<std::uint8_t>(u & 0xFF);
    };
    if (cp < 0x10000) {
        put(out, cp);
        return 2;
    }
    // Characters above U+FFFF take two units, each with ten bits of cp - 0x10000. For U+1F600 that
    // is 0xF600: the upper bits 0x3D give D83D, the lower bits 0x200 give DE00.
    put(out, 0xD800 + ((cp - 0x10000) >> 10));
    put(out + 2, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    return 4;
}

Converter::StepResult Converter::Invalid(const std::uint8_t* p, std::size_t length, bool cutOff)
{
    // Only omit passes over invalid input; transliterate alone does not. The caller still moves on
    // by the length it has put into used.
    if (settings_.omit) {
        ++omittedInvalid_;
        return StepResult::Done;
    }
    problem_.kind = Problem::Kind::Invalid;
    // A new string, not assign(): GCC 12 sees a false overlap in assign at -O3.
    problem_.bytes = std::string(reinterpret_cast<const char*>(p), length);
    problem_.cutOff = cutOff;
    return StepResult::Stop;
}

// Takes one character. Done means the caller moves on by used, and NeedMore means nothing was
// written and the bytes must be kept. On Stop, problem_ says what is wrong, and the caller has to
// add where.
Converter::StepResult Converter::Step(const std::uint8_t* p, std::size_t avail, bool final, std::uint64_t offset,
                                      std::size_t& used, std::uint8_t*& out)
{
    char32_t cp;
    if (from_ == Form::EightBit) {
        used = 1;
        cp = CodePoints(settings_.from)[p[0]];
        if (cp == Unassigned)
            return Invalid(p, 1, false);
    } else {
        const Decoded d = Decode(p, avail, cp, used);
        // An unfinished character at the end of a chunk may go on in the next one. When final is
        // set nothing more comes, and it is invalid input.
        if (d == Decoded::Incomplete && !final)
            return StepResult::NeedMore;
        if (d != Decoded::Character)
            return Invalid(p, used, d == Decoded::Incomplete);
    }
    return Emit(cp, offset, out);
}

// The counterpart of Step for UTF-16, with the same results and the same duties for the caller.
Converter::StepResult Converter::Step16(const std::uint8_t* p, std::size_t avail, bool final, std::uint64_t offset,
                                        std::size_t& used, std::uint8_t*& out)
{
    const bool big = from_ == Form::Utf16BE;
    auto unit = [big](const std::uint8_t* q) { return static_cast<char32_t>(big ? q[0] << 8 | q[1] : q[1] << 8 | q[0]); };
    // Convert16 calls with less than a unit only when final is set, so there is nothing to wait
    // for here.
    if (avail < 2) {  // an odd length: half a unit at the end
        used = avail;
        return Invalid(p, avail, true);
    }
    used = 2;
    char32_t cp = unit(p);
    if (cp >= 0xDC00 && cp < 0xE000)
        return Invalid(p, 2, false);  // a low surrogate with no high one before it
    if (cp >= 0xD800 && cp < 0xDC00) {
        if (avail < 4) {
            if (!final)
                return StepResult::NeedMore;
            // Only the high surrogate is taken. If a third byte follows, the next step judges it
            // by itself.
            return Invalid(p, 2, true);
        }
        const char32_t low = unit(p + 2);
        // Again only the first unit is taken, because the second may be a good character. In D83D
        // 0041 the first unit is invalid, and the letter A is still converted if omit is set.
        if (low < 0xDC00 || low >= 0xE000)
            return Invalid(p, 2, false);
        // The reverse of EncodeUnicode: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is
        // U+1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        used = 4;
    }
    return Emit(cp, offset, out);
}

Converter::StepResult Converter::Emit(char32_t cp, std::uint64_t offset, std::uint8_t*& out)
{
    // Unicode to Unicode: a mark already there is the mark.
    const bool leadingMark = offset == 0 && cp == 0xFEFF && from_ != Form::EightBit;
    // The mark goes out ahead of the first character. If that character is itself a mark it is
    // written below as usual, so the output does not get two.
    if (!bomDone_) {
        bomDone_ = true;
        if (!leadingMark)
            out += EncodeUnicode(0xFEFF, out);
    }
    if (to_ != Form::EightBit) {
        out += EncodeUnicode(cp, out);
        return StepResult::Done;
    }
    if (leadingMark)
        return StepResult::Done;  // the mark says Unicode; an 8-bit page has no use for it
    const int b = ByteOf(settings_.to, cp);
    if (b >= 0) {
        *out++ = static_cast<std::uint8_t>(b);
        return StepResult::Done;
    }
    bool stop;
    EncodeUnmappable(cp, out, stop);
    if (!stop)
        return StepResult::Done;
    // The callers of Step and Step16 add the line, the column and the offset, which are not known
    // here.
    problem_.kind = Problem::Kind::Unmappable;
    problem_.codePoint = cp;
    return StepResult::Stop;
}

// The line ends and the characters after the last of them in n bytes of
// whole UTF-16 code units; column counts on from the value given when there
// is no line end.
void Converter::Tally16(const std::uint8_t* p, std::size_t n, std::uint64_t& lines, std::uint64_t& column) const
{
    const std::size_t units = n / 2;
    const bool big = from_ == Form::Utf16BE;
    const int high = big ? 0 : 1;  // the unit's high byte
    // The full mask compares whole units. U+040A also contains the byte 0A and must not count as a
    // line end.
    const std::size_t newlines = fast::CountUnits(p, units, big, 0xFFFF, '\n');
    std::size_t from = 0;
    if (newlines > 0) {
        lines += newlines;
        column = 0;
        from = units;
        // Walks back until the unit before from is a line end. It needs no lower bound, since at
        // least one was counted. For "a\nbc" from stops at 2, which leaves two characters for the
        // column.
        while (!(p[2 * (from - 1) + high] == 0 && p[2 * (from - 1) + 1 - high] == '\n'))
            --from;
    }
    // A low surrogate is the second half of a character.
    column += units - from - fast::CountUnits(p + 2 * from, units - from, big, 0xFC00, 0xDC00);
}

namespace {

std::uint64_t CountCharacters(const std::uint8_t* p, std::size_t n, bool utf8)
{
    // In UTF-8 each character has one byte that is no continuation byte. D0 96 41 has three bytes,
    // one of them a continuation, so it is two characters.
    return utf8 ? n - fast::CountContinuation(p, n) : n;
}

} // namespace

// Where the character at chunk[pos] is, for the problem just found.
void Converter::Locate(const std::uint8_t* chunk, std::size_t pos, std::uint64_t offset)
{
    // Convert sends UTF-16 elsewhere before it uses this or Account, so a charset that is not
    // 8-bit is UTF-8 here.
    const bool utf8 = !IsEightBit(settings_.from);
    problem_.offset = offset;
    problem_.line = lines_ + 1 + fast::CountByte(chunk, pos, '\n');
    const auto* nl = static_cast<const std::uint8_t*>(pos ? memrchr(chunk, '\n', pos) : nullptr);
    if (nl)
        problem_.column = CountCharacters(nl + 1, static_cast<std::size_t>(chunk + pos - nl - 1), utf8) + 1;
    else
        problem_.column = lineCharacters_ + CountCharacters(chunk, pos, utf8) + 1;
}

// The line and column count after taking chunk[0..n).
void Converter::Account(const std::uint8_t* chunk, std::size_t n)
{
    const bool utf8 = !IsEightBit(settings_.from);
    // An empty chunk may come with a null pointer, which memrchr must not be given.
    const auto* nl = static_cast<const std::uint8_t*>(n ? memrchr(chunk, '\n', n) : nullptr);
    if (nl) {
        lines_ += fast::CountByte(chunk, static_cast<std::size_t>(nl + 1 - chunk), '\n');
        // After a line end in the chunk the old column no longer matters. Without one, the
        // characters are added to it, as the line goes on.
        lineCharacters_ = CountCharacters(nl + 1, static_cast<std::size_t>(chunk + n - nl - 1), utf8);
    } else {
        lineCharacters_ += CountCharacters(chunk, n, utf8);
    }
}

// Takes the whole chunk unless a problem stops it, and returns the number of bytes written. The
// caller must provide enough room at out, counting a possible mark and the character left over
// from the last chunk.
std::size_t Converter::Convert(const std::uint8_t* in, std::size_t n, std::uint8_t* out)
{
    if (Stopped())
        return 0;
    if (IsUtf16(settings_.from))
        return Convert16(in, n, out, false);
    std::uint8_t* const start = out;
    std::size_t i = 0;
    // From UTF-8, consumed_ includes the bytes waiting in pending_, so a waiting character starts
    // at base - had.
    const std::uint64_t base = consumed_;  // offset of in[0]
    const bool fromUtf8 = from_ == Form::Utf8;

    // An 8-bit text cannot bring a mark of its own, so there is nothing to wait for, and the mark
    // goes out even for an empty chunk.
    if (!bomDone_ && from_ == Form::EightBit) {
        out += EncodeUnicode(0xFEFF, out);
        bomDone_ = true;
    }

    // Finish the character the last chunk cut off (an empty chunk, as a
    // step before that failed passes on, leaves it as it is).
    if (pendingLength_ > 0 && n > 0) {
        // At most three bytes wait, and four more complete any character, so eight are enough.
        // With D0 waiting and a chunk of 96 41, Step reads D0 96, used is 2, and the loop below
        // starts at index 1.
        std::uint8_t joined[8];
        const std::size_t had = pendingLength_;
        const std::size_t add = std::min<std::size_t>(n, 4);
        std::memcpy(joined, pending_, had);
        std::memcpy(joined + had, in, add);
        std::size_t used = 0;
        const auto r = Step(joined, had + add, false, base - had, used, out);
        if (r == StepResult::NeedMore) {
            std::memcpy(pending_ + had, in, n);  // n < 4 - had here, or it would be complete
            pendingLength_ += n;
            consumed_ += n;
            Account(in, n);
            return static_cast<std::size_t>(out - start);
        }
        pendingLength_ = 0;
        if (r == StepResult::Stop) {
            problem_.offset = base - had;
            problem_.line = lines_ + 1;
            problem_.column = lineCharacters_;  // its lead byte is counted already
            return static_cast<std::size_t>(out - start);
        }
        i = used - had;  // > 0: a character or an invalid sequence reaches into this chunk
    }

    const auto& paths = fast::ChosenPaths();
    while (i < n) {
        // The first character of UTF-8 input may be a byte-order mark: the careful step decides.
        // So it does while a mark is still to be written (invalid input left out before the
        // first character), or the fast path would put characters ahead of the mark.
        if (bomDone_ && !(fromUtf8 && base + i == 0)) {
            // Each path takes what it can from the front and may take nothing. The single Step
            // after it handles what stopped the path, so the loop moves on in either case.
            std::size_t written = 0, taken = 0;
            const bool big = to_ == Form::Utf16BE;
            if (!fromUtf8 && to_ == Form::Utf8) {
                taken = paths.toUtf8(tables_->toUtf8, in + i, n - i, out, written);
            } else if (fromUtf8 && to_ == Form::EightBit) {
                taken = paths.fromUtf8(tables_->fromUtf8, in + i, n - i, out, written);
            } else if (fromUtf8 && to_ == Form::Utf8) {
                taken = written = fast::CopyValidUtf8(in + i, n - i, out);
            } else if (fromUtf8) {
                taken = paths.utf8ToUtf16(in + i, n - i, big, out, written);
            } else if (to_ != Form::EightBit) {
                taken = fast::EightBitToUtf16(tables_->toUtf16, in + i, n - i, big, out, written);
            } else {
                const auto& pair = tables_->pair;
                // Both negative values stop this loop, for a byte with no character and for a
                // character with no code in the target.
                while (taken < n - i && pair[in[i + taken]] >= 0) {
                    out[taken] = static_cast<std::uint8_t>(pair[in[i + taken]]);
                    ++taken;
                }
                written = taken;
            }
            out += written;
            i += taken;
            if (i >= n)
                break;
        }
        std::size_t used = 0;
        const auto r = Step(in + i, n - i, false, base + i, used, out);
        if (r == StepResult::NeedMore) {
            // What is left is the beginning of one character. It counts as consumed, and Account
            // counts its lead byte as a character.
            std::memcpy(pending_, in + i, n - i);
            pendingLength_ = n - i;
            i = n;
            break;
        }
        if (r == StepResult::Stop) {
            // Locate has to run before the counters change. After a stop they stay at the start of
            // the chunk, while consumed_ points at the character that caused it.
            Locate(in, i, base + i);
            consumed_ = base + i;
            return static_cast<std::size_t>(out - start);
        }
        i += used;
    }
    consumed_ = base + n;
    Account(in, n);
    return static_cast<std::size_t>(out - start);
}

// Sets the place from which offsets, lines and columns count on: lines is the number of line ends
// before it and column the number of characters already on its line. Held bytes and the mark are
// not touched.
void Converter::Resume(std::uint64_t offset, std::uint64_t lines, std::uint64_t column)
{
    consumed_ = offset;
    lines_ = lines;
    lineCharacters_ = column;
}

// Gives the offset reached if it falls between two characters, and nothing while part of a
// character is held back or after a stop.
std::optional<std::uint64_t> Converter::Boundary() const
{
    if (Stopped() || pendingLength_ > 0)
        return std::nullopt;
    return consumed_;
}

// Prepares a converter to begin inside a text, where the byte order is known and the mark is dealt
// with. The line counts are left at zero, because Append expects them to count from the start of
// the piece.
void Converter::StartPiece(std::uint64_t offset, Form from)
{
    consumed_ = offset;
    from_ = from;
    orderKnown_ = true;
    bomDone_ = true;
}

// Tells whether a piece started at offset can take over from this converter: it must have the same
// form, hold exactly the bytes given and stand at the same place. If so, it gives up the held
// bytes, which the piece converts itself. If not, nothing is changed.
bool Converter::GivesWay(std::uint64_t offset, Form from, const std::uint8_t* held, std::size_t n)
{
    // From UTF-8 what is held back is taken already, its lead counted as a character.
    const bool utf8 = from_ == Form::Utf8;
    if (Stopped() || from_ != from || !orderKnown_ || !bomDone_ || pendingLength_ != n ||
        (n > 0 && std::memcmp(pending_, held, n) != 0) || consumed_ - (utf8 ? n : 0) != offset)
        return false;
    if (utf8) {
        // If 100 bytes are taken and the last one is a held D0, the piece starts at 99. consumed_
        // goes back to 99 and the column loses the character counted for D0.
        consumed_ -= n;
        lineCharacters_ -= CountCharacters(pending_, n, true);
    }
    pendingLength_ = 0;
    return true;
}

// Joins the state of the piece that directly follows, leaving this converter as if it had
// converted that text itself.
void Converter::Append(const Converter& piece)
{
    if (piece.Stopped()) {
        problem_ = piece.problem_;
        // The piece's first line goes on from this one's last.
        if (problem_.line == 1)
            problem_.column += lineCharacters_;
        problem_.line += lines_;
    }
    // If the piece has a line end, its last line began inside it and its count stands alone.
    // Otherwise both parts belong to one line.
    if (piece.lines_ > 0)
        lineCharacters_ = piece.lineCharacters_;
    else
        lineCharacters_ += piece.lineCharacters_;
    lines_ += piece.lines_;
    consumed_ = piece.consumed_;
    omittedCharacters_ += piece.omittedCharacters_;
    omittedInvalid_ += piece.omittedInvalid_;
    // What is held back, the form and the mark are taken from the piece, since the next chunk goes
    // on from its end.
    std::memcpy(pending_, piece.pending_, sizeof pending_);
    pendingLength_ = piece.pendingLength_;
    bomDone_ = piece.bomDone_;
    from_ = piece.from_;
    orderKnown_ = piece.orderKnown_;
}

// Ends the text: held bytes can no longer be completed, so they are left out or reported as a
// problem, and a mark still due is written.
std::size_t Converter::Finish(std::uint8_t* out)
{
    if (Stopped())
        return 0;
    std::uint8_t* const start = out;
    if (IsUtf16(settings_.from)) {
        // An empty chunk with final set makes Convert16 judge the bytes it has kept.
        out += Convert16(nullptr, 0, out, true);
        if (Stopped())
            return static_cast<std::size_t>(out - start);
    } else if (pendingLength_ > 0) {
        std::size_t done = 0;
        // One step may take only part of the held bytes when invalid input is left out, so this
        // goes on until none remain.
        while (done < pendingLength_) {
            std::size_t used = 0;
            const std::uint64_t offset = consumed_ - pendingLength_ + done;
            if (Step(pending_ + done, pendingLength_ - done, true, offset, used, out) == StepResult::Stop) {
                problem_.offset = offset;
                problem_.line = lines_ + 1;
                problem_.column = lineCharacters_;
                pendingLength_ = 0;
                return static_cast<std::size_t>(out - start);
            }
            done += used;
        }
        pendingLength_ = 0;
    }
    // Reached when no character came out before, as with an empty text, which still gets its mark.
    if (!bomDone_) {
        out += EncodeUnicode(0xFEFF, out);
        bomDone_ = true;
    }
    return static_cast<std::size_t>(out - start);
}

// From UTF-16: whole code units only, so what a chunk cuts off waits, joined
// to the next chunk, and consumed_ is where the units not yet taken start.
std::size_t Converter::Convert16(const std::uint8_t* in, std::size_t n, std::uint8_t* out, bool final)
{
    std::uint8_t* const start = out;
    const std::uint8_t* p = in;
    std::size_t length = n;
    if (pendingLength_ > 0) {
        // The held bytes and the chunk are joined so that units can be read across the border.
        // consumed_ does not include held bytes, so it is already the offset of the first byte in
        // joined_.
        joined_.assign(pending_, pending_ + pendingLength_);
        joined_.insert(joined_.end(), in, in + n);
        p = joined_.data();
        length = joined_.size();
        pendingLength_ = 0;
    }
    const std::uint64_t base = consumed_;  // offset of p[0]
    std::size_t i = 0;
    if (!orderKnown_) {
        // One byte cannot show whether the text starts with a mark, so it waits for the next call.
        if (length < 2 && !final) {
            if (length > 0)
                std::memcpy(pending_, p, length);
            pendingLength_ = length;
            return 0;
        }
        orderKnown_ = true;
        // FF FE means little-endian and FE FF big-endian. Without either, from_ stays
        // little-endian as FormOf set it, and the first two bytes are read as text.
        if (length >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
            from_ = p[0] == 0xFE ? Form::Utf16BE : Form::Utf16LE;
            i = 2;  // the mark is no character of the text
        }
    }
    // The tallies start behind the mark, so it does not move the first line's columns.
    const std::size_t counted = i;
    const bool big = from_ == Form::Utf16BE;
    while (i < length) {
        if (length - i < 2 && !final)
            break;
        // At offset 0 the unit may be a mark, and while one is still due nothing may get ahead of
        // it, so Step16 takes both cases. A mark skipped above has already moved i to 2.
        if (bomDone_ && base + i != 0) {
            std::size_t written = 0, taken = 0;
            switch (to_) {
            case Form::Utf8:
                taken = fast::ChosenPaths().utf16ToUtf8(p + i, length - i, big, out, written);
                break;
            case Form::EightBit:
                taken = fast::Utf16ToEightBit(tables_->fromUtf8, p + i, length - i, big, out, written);
                break;
            case Form::Utf16LE:
            case Form::Utf16BE:
                taken = fast::Utf16ToUtf16(p + i, length - i, big, to_ == Form::Utf16BE, out, written);
                break;
            }
            out += written;
            i += taken;
            if (length - i < 2 && !final)
                break;
            if (i >= length)
                break;
        }
        std::size_t used = 0;
        const auto r = Step16(p + i, length - i, final, base + i, used, out);
        // A high surrogate without its partner stays for the next chunk.
        if (r == StepResult::NeedMore)
            break;
        if (r == StepResult::Stop) {
            // The place is worked out in copies, so the members keep the counts from before this
            // chunk, as they do when Convert stops.
            std::uint64_t lines = lines_, column = lineCharacters_;
            Tally16(p + counted, i - counted, lines, column);
            problem_.offset = base + i;
            problem_.line = lines + 1;
            problem_.column = column + 1;
            consumed_ = base + i;
            return static_cast<std::size_t>(out - start);
        }
        i += used;
    }
    // Whole units only: an odd byte left out with -c at the end is no unit.
    Tally16(p + counted, (i - counted) & ~std::size_t{1}, lines_, lineCharacters_);
    // At most three bytes remain, a high surrogate and half of the next unit. After a final call
    // none do.
    pendingLength_ = length - i;
    if (pendingLength_ > 0)
        std::memmove(pending_, p + i, pendingLength_);
    // Unlike in Convert, the held bytes are not included, so the next call can use this as the
    // offset of its joined text.
    consumed_ = base + i;
    return static_cast<std::size_t>(out - start);
}

} // namespace recode
