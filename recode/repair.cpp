#include "recode/repair.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <unordered_set>

#include "recode/detect.h"
#include "recode/utf8.h"

namespace recode::repair {

namespace {

constexpr char32_t Replacement = 0xFFFD;
// What stands for input that means nothing, in a line to be undone: unlike a
// U+FFFD that a wrong reading put, it says nothing of the byte before. Past
// the last character, as the sets below, and past them.
constexpr char32_t Unreadable = 0x120000;

using Text = std::u32string;

constexpr Charset EightBit[] = {Charset::Win1251, Charset::Koi8R,     Charset::Dos866,      Charset::Win1252,
                                Charset::Latin1,  Charset::Koi8U,     Charset::Iso8859_5,   Charset::MacCyrillic,
                                Charset::Cp1125};

// The pages of the older chains; a reading before another is one of theirs
// unless it is of UTF-8 bytes and so is the one after it.
bool IsCommon(Charset c)
{
    return c == Charset::Utf8 || c == Charset::Win1251 || c == Charset::Koi8R || c == Charset::Dos866 ||
           c == Charset::Win1252 || c == Charset::Latin1;
}

// A line repaired must read better than as it is by this much (natural log
// of the odds): a word or two of evidence, so that a right line stays.
constexpr double LineMargin = 3.0;
// The scale at which score differences of whole texts are taken as odds, and
// the least tempered margin a verdict needs (as the detector's).
constexpr double Temper = 4.0;
constexpr double MinMargin = 1.5;
// The damage of a file is established when the lines that carry its marks
// gain this much together, undone, and hold this many marks.
constexpr double FileGain = 12.0;
constexpr std::size_t FileMarks = 3;
// With this many marks, and two a letter, this many letters are enough.
constexpr std::size_t ManyMarks = 12;
constexpr std::size_t FewLetters = 4;

struct Scored {
    double score = 0;
    std::size_t letters = 0;
};

bool IsRussianLetter(char32_t c) { return (c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451; }

bool IsLatinLetter(char32_t c)
{
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    if (c >= 0xC0 && c <= 0xFF)
        return c != 0xD7 && c != 0xF7;
    switch (c) {
    case 0x152: case 0x153: case 0x160: case 0x161: case 0x178: case 0x17D: case 0x17E: case 0x192: return true;
    default: return false;
    }
}

bool IsLetter(char32_t c) { return IsCyrillicLetter(c) || IsLatinLetter(c); }

bool IsCapital(char32_t c)
{
    if (IsCyrillicLetter(c))
        return c < 0x430 || c == 0x490;
    if (c < 0x80)
        return c >= 'A' && c <= 'Z';
    if (c >= 0xC0 && c <= 0xDE)
        return true;
    return c == 0x152 || c == 0x160 || c == 0x178 || c == 0x17D;
}

// Signs that right Cyrillic text holds between words and beside them.
bool IsCommonPunctuation(char32_t c)
{
    switch (c) {
    case 0xA0: case 0xAB: case 0xBB: case 0x2013: case 0x2014: case 0x2026: case 0x2018: case 0x2019:
    case 0x201C: case 0x201D: case 0x201E: case 0x2116: case 0xB0: case 0xA7: case 0xA9: case 0xAE:
        return true;
    default: return false;
    }
}

bool IsGraphic(char32_t c)
{
    return (c >= 0x2500 && c <= 0x25FF) || c == 0x2320 || c == 0x2321 || c == 0x2219 || c == 0x221A ||
           c == 0x2248 || c == 0x2264 || c == 0x2265;
}

// The weights of a box-drawing sign's arms to the left and to the right: 0
// none, 1 single, 2 double, 3 a block, which joins only blocks.
std::pair<int, int> ArmsOf(char32_t c)
{
    if (c >= 0x2580 && c <= 0x2593)
        return {3, 3};
    switch (c) {
    case 0x2500: case 0x252C: case 0x2534: case 0x253C: case 0x2565: case 0x2568: case 0x256B: return {1, 1};
    case 0x2550: case 0x2564: case 0x2566: case 0x2567: case 0x2569: case 0x256A: case 0x256C: return {2, 2};
    case 0x250C: case 0x2514: case 0x251C: case 0x2553: case 0x2559: case 0x255F: return {0, 1};
    case 0x2510: case 0x2518: case 0x2524: case 0x2556: case 0x255C: case 0x2562: return {1, 0};
    case 0x2552: case 0x2554: case 0x2558: case 0x255A: case 0x255E: case 0x2560: return {0, 2};
    case 0x2555: case 0x2557: case 0x255B: case 0x255D: case 0x2561: case 0x2563: return {2, 0};
    default: return {0, 0};
    }
}

// The languages whose alphabet has a Cyrillic letter, as bits: Russian,
// Ukrainian, Belarusian, Bulgarian, Serbian, Macedonian, Russian of the old
// spelling; every bit for a letter of the other languages, which are not
// told apart here.
unsigned LanguagesOfSlowly(char32_t c)
{
    // Old Russian spelling (і beside ъ) counts as a language of its own.
    enum : unsigned { Ru = 1, Uk = 2, Be = 4, Bg = 8, Sr = 16, Mk = 32, Old = 64, All = 127 };
    if (c >= 0x400 && c < 0x430)
        c += c < 0x410 ? 0x50 : 0x20;
    if (c == 0x490)
        c = 0x491;
    switch (c) {
    case U'ё': return Ru | Be | Old;
    case U'и': return Ru | Uk | Bg | Sr | Mk | Old;
    case U'й': return Ru | Uk | Be | Bg | Old;
    case U'щ': return Ru | Uk | Bg | Old;
    case U'ъ': return Ru | Bg | Old;
    case U'ы': case U'э': return Ru | Be | Old;
    case U'ь': case U'ю': case U'я': return Ru | Uk | Be | Bg | Old;
    case U'і': return Uk | Be | Old;
    case U'ґ': return Uk | Be;  // Belarusian in its classical spelling too
    case U'ї': case U'є': return Uk;
    case U'ў': return Be;
    case U'ђ': case U'ћ': return Sr;
    case U'ј': case U'љ': case U'њ': case U'џ': return Sr | Mk;
    case U'ѓ': case U'ѕ': case U'ќ': return Mk;
    case U'ѐ': case U'ѝ': return Bg | Mk;
    default: break;
    }
    return All;
}

// Looked up for every Cyrillic letter of every line.
const std::array<std::uint8_t, 0x60> LanguageTable = [] {
    std::array<std::uint8_t, 0x60> t{};
    for (char32_t c = 0; c < 0x60; ++c)
        t[c] = static_cast<std::uint8_t>(LanguagesOfSlowly(0x400 + c));
    return t;
}();

inline unsigned LanguagesOf(char32_t c)
{
    if (c >= 0x400 && c < 0x460)
        return LanguageTable[c - 0x400];
    return LanguagesOfSlowly(c);
}

// The Russian letter that a letter of the other languages is scored as,
// at a small cost, so that their text reads as text.
char32_t RussianFor(char32_t c)
{
    switch (c) {
    case U'і': case U'ї': return U'и';
    case U'І': case U'Ї': return U'И';
    case U'є': return U'е';
    case U'Є': return U'Е';
    case U'ґ': case U'ѓ': return U'г';
    case U'Ґ': case U'Ѓ': return U'Г';
    case U'ў': return U'у';
    case U'Ў': return U'У';
    case U'ј': return U'й';
    case U'Ј': return U'Й';
    case U'љ': return U'л';
    case U'Љ': return U'Л';
    case U'њ': return U'н';
    case U'Њ': return U'Н';
    case U'ђ': return U'д';
    case U'Ђ': return U'Д';
    case U'ћ': return U'ч';
    case U'Ћ': return U'Ч';
    case U'џ': return U'ц';
    case U'Џ': return U'Ц';
    case U'ѕ': return U'з';
    case U'Ѕ': return U'З';
    case U'ќ': return U'к';
    case U'Ќ': return U'К';
    default: return 0;
    }
}
constexpr double OtherLetterCost = -1.0;

constexpr double GluedWordCost = -6.0;
// A Latin word, not a Latin letter or two typed for their Cyrillic twins
// ("Прафiляваць ycе").
constexpr std::size_t GluedLatinRun = 3;

// The Latin letters that run from text[from] in the direction step.
std::size_t LatinRun(std::u32string_view text, std::size_t from, std::ptrdiff_t step)
{
    std::size_t n = 0;
    for (auto i = static_cast<std::ptrdiff_t>(from);
         i >= 0 && i < static_cast<std::ptrdiff_t>(text.size()) && IsLatinLetter(text[static_cast<std::size_t>(i)]);
         i += step)
        ++n;
    return n;
}

// A word whose letters no one language has together is scored as it is:
// mojibake such as "РђРїРїРµС‚" would otherwise read as letters. Cyrillic
// letters glued to a Latin word ("ГЛіыoverlays" for "«overlays»") are what
// a wrong reading makes of the signs in Latin text: they cost, and count
// as no letters.
// Every character costs, so the score only falls as the text goes on: with
// a rival, the scoring stops once the rival leads by LineMargin, giving
// what it has, which the rival leads by that much or more.
Scored ScoreOf(std::u32string_view text, double rival = -INFINITY)
{
    TextScore s;
    double extra = 0;
    std::size_t wordEnd = 0, glued = 0;
    bool oneLanguage = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        // After one plain character the score waits for something else.
        if (c < 0x80 && i > 0 && text[i - 1] < 0x80)
            continue;
        if (rival > -INFINITY && rival - (s.Value() + extra) >= LineMargin)
            return {s.Value() + extra, s.Letters() - std::min(glued, s.Letters())};
        if (i >= wordEnd && IsCyrillicLetter(c)) {
            unsigned languages = ~0u;
            for (wordEnd = i; wordEnd < text.size() && IsCyrillicLetter(text[wordEnd]); ++wordEnd)
                languages &= LanguagesOf(text[wordEnd]);
            oneLanguage = languages != 0;
            if ((i > 0 && LatinRun(text, i - 1, -1) >= GluedLatinRun) || LatinRun(text, wordEnd, 1) >= GluedLatinRun) {
                extra += GluedWordCost;
                glued += wordEnd - i;
            }
        }
        if (c >= 0x400 && oneLanguage && !IsRussianLetter(c)) {
            if (const char32_t r = RussianFor(c)) {
                s.Add(r);
                extra += OtherLetterCost;
                continue;
            }
        }
        s.Add(c);
    }
    s.End();
    return {s.Value() + extra, s.Letters() - std::min(glued, s.Letters())};
}

// The length of the UTF-8 sequence that lead starts, 0 if it starts none:
// a sequence with one byte left open is put together from its candidates.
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

// The character of a complete sequence of n bytes, or nothing if they are not one.
std::optional<char32_t> LongerSequenceValue(const unsigned* b, int n)
{
    std::uint8_t bytes[4] = {};
    for (int k = 0; k < n; ++k)
        bytes[k] = static_cast<std::uint8_t>(b[k]);
    char32_t c = 0;
    std::size_t length = 0;
    if (recode::utf8::Decode(bytes, static_cast<std::size_t>(n), c, length) != recode::utf8::Decoded::Character ||
        length != static_cast<std::size_t>(n))
        return std::nullopt;
    return c;
}

inline std::optional<char32_t> SequenceValue(const unsigned* b, int n)
{
    // (The leads of two are C2..DF: any continuation makes a character.)
    if (n == 2 && b[0] >= 0xC2 && b[0] <= 0xDF && b[1] >= 0x80 && b[1] <= 0xBF)
        return static_cast<char32_t>(((b[0] & 0x1F) << 6) | (b[1] & 0x3F));
    return LongerSequenceValue(b, n);
}

// Appends to a text sized beforehand for the most it can take, and trims it
// to what was written when done: a push_back per character costs more than
// the decoding.
class Writer {
public:
    Writer(Text& text, std::size_t most) : text_(text) { text_.resize(most); }
    ~Writer() { text_.resize(n_); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    void operator+=(char32_t c) { text_[n_++] = c; }

private:
    Text& text_;
    std::size_t n_ = 0;
};

// Decodes bytes as UTF-8; gives false at the first sequence that is not well
// formed. At the end a cut sequence is taken as complete text only with cut.
bool DecodeUtf8(std::string_view bytes, Text& text, bool allowCutEnd = false)
{
    Writer out(text, bytes.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        if (p[i] < 0x80) {
            out += p[i++];
            continue;
        }
        if (p[i] >= 0xC2 && p[i] <= 0xDF && i + 1 < bytes.size() && (p[i + 1] & 0xC0) == 0x80) {
            out += static_cast<char32_t>(((p[i] & 0x1F) << 6) | (p[i + 1] & 0x3F));
            i += 2;
            continue;
        }
        char32_t c = 0;
        std::size_t length = 0;
        switch (recode::utf8::Decode(p + i, bytes.size() - i, c, length)) {
        case recode::utf8::Decoded::Character: break;
        case recode::utf8::Decoded::Invalid: return false;
        case recode::utf8::Decoded::Incomplete: return allowCutEnd;
        }
        out += c;
        i += length;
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
    static const auto all = [] {
        std::array<std::vector<int>, recode::CharsetCount> a;
        for (int c = 0; c < recode::CharsetCount; ++c)
            if (recode::IsEightBit(static_cast<Charset>(c)))
                a[static_cast<std::size_t>(c)] = UnassignedOf(static_cast<Charset>(c));
        return a;
    }();
    return all[static_cast<std::size_t>(page)];
}

// The bytes of text in an 8-bit page. A reading that put U+FFFD for a byte it
// had no character for lost that byte; one that put the C1 control of the
// byte's number kept it.
int ByteInSlowly(Charset page, char32_t c)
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

// The characters the pages hold are all below this.
constexpr char32_t TableEnd = 0x2600;

// Every character of every line is looked up so, for each reading. Made on
// first use: at the library's loading it cost every program that links it,
// repairing or not, more than the rest of its start.
const std::array<std::int16_t, TableEnd>& ByteTable(Charset page)
{
    static const auto all = [] {
        std::vector<std::array<std::int16_t, TableEnd>> t(recode::CharsetCount);
        for (int p = 0; p < recode::CharsetCount; ++p)
            for (char32_t k = 0; k < TableEnd; ++k)
                t[static_cast<std::size_t>(p)][k] =
                    static_cast<std::int16_t>(ByteInSlowly(static_cast<Charset>(p), k));
        return t;
    }();
    return all[static_cast<std::size_t>(page)];
}

inline int ByteIn(Charset page, char32_t c)
{
    if (c >= TableEnd) [[unlikely]]
        return ByteInSlowly(page, c);
    return ByteTable(page)[c];
}

// A word in capitals that reads as no Russian word does, by far: a reading
// of 8-bit text that turned its small letters into capitals ("ПФМЙЮОП").
// Acronyms are shorter than the five letters asked for; words of the other
// languages are not judged.
constexpr double CapitalsCost = -5.0;  // per letter

bool ImplausibleCapitals(std::u32string_view word)
{
    Text small;
    for (const char32_t c : word) {
        if (!IsRussianLetter(c) || !IsCapital(c))
            return false;
        small += c == 0x401 ? char32_t{0x451} : c + 0x20;
    }
    TextScore s;
    s.Add(U' ');
    for (const char32_t c : small)
        s.Add(c);
    s.End();
    return s.Value() < CapitalsCost * static_cast<double>(word.size());
}

// A word in small letters, or with a capital first, that reads as no word
// of any of the languages does: a reading that moved letters among
// themselves but kept their case ("дфвързеппэе"). One right word in a
// thousand reads so badly, seven damaged ones in ten.
constexpr double WordCost = -5.0;  // per letter

bool ImplausibleWord(std::u32string_view word)
{
    for (std::size_t k = 0; k < word.size(); ++k)
        if (!IsCyrillicLetter(word[k]) || (k > 0 && IsCapital(word[k])))
            return false;
    return BestWordScore(word) < WordCost * static_cast<double>(word.size());
}

bool JoinsWords(char32_t c)
{
    switch (c) {
    case 0xA0: case 0xAD: case 0x2010: case 0x2011: case 0x2013: case 0x2014: case 0x2019: case 0x02BC: case 0xB7:
        return true;
    default: return false;
    }
}

// How many marks of the damage of one wrong reading a line as it is holds:
// sequences that right text practically never has and that this reading
// leaves. For text that was UTF-8: characters whose bytes in the page read
// as form a UTF-8 sequence, with a sign among them ("Р°", "Ð¿", "п╟",
// "╨Я") or a lost byte after the lead. For any reading: a word of letters
// no one language has together ("ЏаЁўҐв"), a small letter before a capital
// inside a longer word ("рТЙЧЕФ"), three or more Latin-1 letters or signs
// in a row ("Ïðèâåò"), pseudo-graphics between letters ("Ё╥╔").
// Characters whose bytes in the page read as form a UTF-8 sequence with a
// sign among them, or a lead byte before a lost one. Counting stops at
// enough.
std::size_t SequenceMarks(std::u32string_view line, Charset readAs, std::size_t enough = SIZE_MAX,
                          bool lostMarks = true)
{
    std::size_t marks = 0;
    const std::size_t n = line.size();
    auto sign = [](char32_t c) { return c >= 0x80 && !IsLetter(c); };
    const auto& table = ByteTable(readAs);
    auto byteIn = [&](char32_t c) { return c < TableEnd ? table[c] : ByteInSlowly(readAs, c); };
    for (std::size_t i = 0; i < n && marks < enough;) {
        const int lead = byteIn(line[i]);
        const int length = lead >= 0x80 ? SequenceLength(static_cast<unsigned>(lead)) : 0;
        if (length < 2 || i + 1 >= n) {
            ++i;
            continue;
        }
        if (line[i + 1] == Replacement || line[i + 1] == Unreadable) {
            marks += lostMarks;
            i += 2;
            continue;
        }
        unsigned b[4] = {static_cast<unsigned>(lead), 0, 0, 0};
        bool complete = i + static_cast<std::size_t>(length) <= n, anySign = sign(line[i]);
        for (int k = 1; complete && k < length; ++k) {
            const char32_t c = line[i + static_cast<std::size_t>(k)];
            const int byte = byteIn(c);
            complete = byte >= 0x80 && byte < 0xC0;
            b[k] = static_cast<unsigned>(byte);
            anySign = anySign || sign(c);
        }
        // (Two bytes that got this far always make a character.)
        if (complete && anySign && (length == 2 || SequenceValue(b, length))) {
            ++marks;
            i += static_cast<std::size_t>(length);
        } else {
            ++i;
        }
    }
    return marks;
}

// The marks of any reading, word by word.
std::size_t WordMarks(std::u32string_view line)
{
    std::size_t marks = 0;
    const std::size_t n = line.size();
    auto sign = [](char32_t c) { return c >= 0x80 && !IsLetter(c); };
    // Word by word: a word is a run of letters, the signs within it counted.
    for (std::size_t i = 0; i < n;) {
        if (line[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t j = i;
        unsigned languages = ~0u;
        std::size_t letters = 0, highRun = 0, longestHigh = 0;
        std::size_t caseFlips = 0;
        for (; j < n && (IsLetter(line[j]) || (line[j] >= 0x80 && !IsCommonPunctuation(line[j])) ||
                         (line[j] >= 0x80 && j > i && j + 1 < n && IsLetter(line[j + 1])));
             ++j) {
            const char32_t c = line[j];
            if (IsCyrillicLetter(c))
                languages &= LanguagesOf(c);
            letters += IsLetter(c);
            const bool latin1 = c >= 0x80 && !IsCyrillicLetter(c) && !IsGraphic(c);
            highRun = latin1 ? highRun + 1 : 0;
            longestHigh = std::max(longestHigh, highRun);
            if (j > i && c >= 0x80 && line[j - 1] >= 0x80 && IsLetter(c) && IsLetter(line[j - 1]) && IsCapital(c) &&
                !IsCapital(line[j - 1]))
                ++caseFlips;
            // A sign between two letters ("е®а"), but for those that join
            // words in right text.
            if (sign(c) && j > i && j + 1 < n && IsLetter(line[j - 1]) && line[j - 1] >= 0x80 &&
                IsLetter(line[j + 1]) && line[j + 1] >= 0x80 && !JoinsWords(c))
                ++marks;
            // Box drawing whose arms do not meet, or reach into a letter
            // ("╦┴╦", "Ё╥"): no drawing is made so.
            if (j > i && (IsGraphic(c) || IsGraphic(line[j - 1]))) {
                const char32_t left = line[j - 1];
                const int right = IsGraphic(left) ? ArmsOf(left).second : IsCyrillicLetter(left) ? 0 : -1;
                const int arm = IsGraphic(c) ? ArmsOf(c).first : IsCyrillicLetter(c) ? 0 : -1;
                if (right >= 0 && arm >= 0 && right != arm)
                    ++marks;
            }
        }
        if (j == i) {
            ++i;
            continue;
        }
        marks += languages == 0;
        // Two readings of UTF-8 through CP866 flip the case every few
        // letters ("тХитХЬтХитЦС"): a mark for every three flips.
        marks += letters >= 4 && caseFlips > 0 ? std::max<std::size_t>(1, caseFlips / 3) : 0;
        marks += letters == j - i && letters >= 5 && ImplausibleCapitals(line.substr(i, j - i));
        marks += letters == j - i && letters >= 5 && ImplausibleWord(line.substr(i, j - i));
        marks += longestHigh >= 3;
        i = j;
    }
    return marks;
}

// Whether a line carries enough marks to be taken for damaged: one for
// every forty characters above ASCII, at least one.
std::size_t HighOf(std::u32string_view line)
{
    return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char32_t c) { return c >= 0x80; }));
}

// The fewest marks that mark a line with this many characters above ASCII.
std::size_t MarksNeeded(std::size_t high) { return std::max<std::size_t>(1, (high + 39) / 40); }

// (high: its characters above ASCII.)
bool Marked(std::size_t high, std::size_t marks) { return marks >= MarksNeeded(high); }

// What a lost byte leaves open is carried along the chain as the set of what
// it may have been: a set of bytes between the pages, a set of characters in
// the text. A set of one is a certainty; an empty set is a loss for good.
// Sets are few and small, so each is kept once, and the text refers to it by
// a number past the last character, which no text can hold (the bytes by a
// number above 255).
constexpr char32_t PendingBase = 0x110000;
constexpr std::size_t MaxSets = 0xFFFD;
bool IsPending(char32_t c) { return c >= PendingBase && c < PendingBase + MaxSets; }
constexpr std::int16_t ByteSetBase = 256;

template <typename T>
struct Sets {
    std::vector<std::vector<T>> all;
    // Shorter sets first: an order, and one that GCC 12 at -O3 does not
    // mistake for a memcmp of unbounded length.
    struct Order {
        bool operator()(const std::vector<T>& a, const std::vector<T>& b) const
        {
            if (a.size() != b.size())
                return a.size() < b.size();
            for (std::size_t i = 0; i < a.size(); ++i)
                if (a[i] != b[i])
                    return a[i] < b[i];
            return false;
        }
    };
    std::map<std::vector<T>, std::size_t, Order> index;
    // Its number, or nothing when there is no room for another.
    std::optional<std::size_t> Of(std::vector<T> set)
    {
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
        if (const auto found = index.find(set); found != index.end())
            return found->second;
        if (all.size() >= MaxSets)
            return std::nullopt;
        index.emplace(set, all.size());
        all.push_back(std::move(set));
        return all.size() - 1;
    }
};

// One for each thread: judging needs no lock.
Sets<char32_t>& CharSets()
{
    thread_local Sets<char32_t> sets;
    return sets;
}
Sets<std::uint8_t>& ByteSets()
{
    thread_local Sets<std::uint8_t> sets;
    return sets;
}

char32_t PendingOf(std::vector<char32_t> candidates)
{
    if (candidates.size() == 1)
        return candidates.front();
    if (candidates.empty())
        return Replacement;
    const auto n = CharSets().Of(std::move(candidates));
    return n ? PendingBase + static_cast<char32_t>(*n) : Replacement;
}

const std::vector<char32_t>& CandidatesOf(char32_t pending) { return CharSets().all[pending - PendingBase]; }

// A byte that is one of these; a set of one is the byte itself.
std::optional<std::int16_t> ByteOfSet(std::vector<std::uint8_t> bytes)
{
    if (bytes.size() == 1)
        return bytes.front();
    const auto n = ByteSets().Of(std::move(bytes));
    if (!n || *n > 0x7FFF - ByteSetBase)
        return std::nullopt;
    return static_cast<std::int16_t>(ByteSetBase + static_cast<int>(*n));
}

const std::vector<std::uint8_t>& BytesOf(std::int16_t b) { return ByteSets().all[static_cast<std::size_t>(b - ByteSetBase)]; }

const std::vector<std::uint8_t>& LostIn(Charset readAs)
{
    static const auto all = [] {
        std::array<std::vector<std::uint8_t>, recode::CharsetCount> a;
        for (int c = 0; c < recode::CharsetCount; ++c)
            for (const int b : Unassigned(static_cast<Charset>(c)))
                a[static_cast<std::size_t>(c)].push_back(static_cast<std::uint8_t>(b));
        return a;
    }();
    return all[static_cast<std::size_t>(readAs)];
}

// ln P(c | a, b) * 32 for the letter symbols 1..33 (а..я, ё) and the
// boundary 0, counted on real Russian text.
constexpr std::int16_t LetterTriples[34 * 34][34] = {
#include "recode/letter_triples.inc"
};

// A character's letter symbol: 1..32 for а..я, 33 for ё (either case), 0
// for what is no letter, -1 for a letter of another kind.
int SymbolOf(char32_t c)
{
    if (c >= 0x410 && c <= 0x44F)
        return static_cast<int>((c - 0x410) % 32) + 1;
    if (c == 0x401 || c == 0x451)
        return 33;
    return IsLetter(c) || IsPending(c) || c == Replacement || c == Unreadable ? -1 : 0;
}

// How well letter k reads between its neighbours, on the counts of three
// letters in a row: the two before it, and the two after it as far as they
// are known.
double InPlace(const Text& text, std::size_t i, int k)
{
    auto at = [&](std::ptrdiff_t j) {
        return j < 0 || static_cast<std::size_t>(j) >= text.size() ? 0 : SymbolOf(text[static_cast<std::size_t>(j)]);
    };
    const auto n = static_cast<std::ptrdiff_t>(i);
    int p1 = at(n - 1), p2 = p1 > 0 ? at(n - 2) : 0;
    p1 = std::max(p1, 0);  // a letter of another kind: as if a boundary
    p2 = std::max(p2, 0);
    auto cost = [](int a, int b, int c) { return LetterTriples[a * 34 + b][c] / 32.0; };
    double score = cost(p2, p1, k);
    const int n1 = at(n + 1);
    if (n1 < 0)
        return score;
    score += cost(p1, k, n1);
    if (n1 == 0)
        return score;
    const int n2 = at(n + 2);
    if (n2 >= 0)
        score += cost(k, n1, n2);
    return score;
}

// The words of real text and of spelling dictionaries, every language, in
// small letters: their hashes, Rice-coded by language.
#include "recode/lost_words.inc"

// Reads a stream of Rice-coded gaps from a bit of LostWordBits on.
struct RiceReader {
    const std::uint64_t* at;
    unsigned used;  // of the bits of *at
    unsigned k;
    RiceReader(std::size_t bit, unsigned rice) : at(LostWordBits + bit / 64), used(bit % 64), k(rice) {}
    std::uint32_t Gap()
    {
        std::uint32_t gap = 0;
        for (;;) {
            const unsigned ones = static_cast<unsigned>(std::countr_one(*at >> used));
            if (used + ones < 64) {
                gap += ones << k;
                used += ones + 1;
                break;
            }
            gap += (64 - used) << k;
            used = 0;
            ++at;
        }
        if (used == 64) {
            used = 0;
            ++at;
        }
        if (k > 0) {
            std::uint64_t low = *at >> used;
            if (used + k >= 64) {
                ++at;
                if (used + k > 64)
                    low |= *at << (64 - used);
                used = used + k - 64;
            } else {
                used += k;
            }
            gap += static_cast<std::uint32_t>(low & ((std::uint64_t{1} << k) - 1));
        }
        return gap;
    }
};

// The words of text, looked up for many words of a line that lost letters:
// an open table, decoded on first use, four slots for every word (most
// words looked up are none, whose search ends at a free slot), each slot
// the low 26 bits of a word's hash above six bits, the languages whose
// text has it. A word's home slot comes from the top of its hash, so a
// hash is told apart from the others in full: two that share their low 26
// bits have homes at least a 64th of the table apart, further than its
// runs of full slots reach.
struct WordTable {
    static constexpr unsigned LanguageBits = 6;
    static constexpr std::uint32_t Languages = (1u << LanguageBits) - 1;
    static constexpr std::size_t Words = [] {
        std::size_t n = 0;
        for (std::size_t l = 0; l < LanguageBits; ++l)
            n += LostWordCount[l];
        return n;
    }();
    static constexpr std::size_t Slots = 4 * Words + 1;
    std::vector<std::uint32_t> slots = std::vector<std::uint32_t>(Slots);
    static std::size_t Home(std::uint32_t h) { return static_cast<std::size_t>((std::uint64_t{h} * Slots) >> 32); }
    static std::uint32_t Key(std::uint32_t h) { return h << LanguageBits; }
    // Each language's words in the order of their hashes, so of their
    // homes: the table is filled front to back, once for each.
    WordTable()
    {
        for (std::size_t l = 0; l < LanguageBits; ++l) {
            RiceReader reader(std::size_t{LostWordStart[l]} * 64, LostWordRice[l]);
            std::uint32_t h = 0;
            for (std::uint32_t n = 0; n < LostWordCount[l]; ++n) {
                h += reader.Gap();
                Add(h, 1u << l);
            }
        }
    }
    void Add(std::uint32_t h, std::uint32_t languages)
    {
        for (std::size_t slot = Home(h);; slot = slot + 1 == Slots ? 0 : slot + 1) {
            if (slots[slot] == 0 || (slots[slot] & ~Languages) == Key(h)) {
                slots[slot] |= Key(h) | languages;
                return;
            }
        }
    }
    unsigned Find(std::uint32_t h) const
    {
        for (std::size_t slot = Home(h);; slot = slot + 1 == Slots ? 0 : slot + 1) {
            if (slots[slot] == 0)
                return 0;
            if ((slots[slot] & ~Languages) == Key(h))
                return slots[slot] & Languages;
        }
    }
};
static_assert(std::size(LostWordCount) == 12 && std::size(LostWordRice) == 12 && std::size(LostWordStart) == 12 &&
              std::size(LostWordGroupStart) == 13);

constexpr std::uint32_t HashStart = 2166136261u;

std::uint32_t WordHash(std::u32string_view word)
{
    std::uint32_t h = HashStart;
    for (const char32_t c : word)
        h = (h ^ static_cast<std::uint32_t>(SmallLetter(c))) * 16777619u;
    return h;
}

// The same for letters already small, going on from the hash of those before.
std::uint32_t HashOn(std::uint32_t h, std::u32string_view small)
{
    for (const char32_t c : small)
        h = (h ^ static_cast<std::uint32_t>(c)) * 16777619u;
    return h;
}

const WordTable& Words()
{
    static const WordTable table;
    return table;
}

// The languages whose text a word was seen in, a bit each; 0 for a word
// never seen.
unsigned WordLanguages(std::u32string_view word) { return Words().Find(WordHash(word)); }

// Whether stream s holds the hash: looked up where it is, from the entry of
// its index at or before it on, so a dictionary costs no time nor memory
// until a word is looked up in it, and little then.
bool InStream(std::size_t s, std::uint32_t h)
{
    const std::uint32_t* first = LostWordGroupHash + LostWordGroupStart[s];
    const std::uint32_t* last = LostWordGroupHash + LostWordGroupStart[s + 1];
    const std::uint32_t* group = std::upper_bound(first, last, h);
    if (group == first)
        return false;
    --group;
    if (*group == h)
        return true;
    const auto g = static_cast<std::size_t>(group - first);
    const std::size_t after = LostWordCount[s] - g * LostWordGroup - 1;
    RiceReader reader(LostWordGroupBit[group - LostWordGroupHash], LostWordRice[s]);
    std::uint32_t at = *group;
    for (std::size_t n = std::min(after, LostWordGroup - 1); n > 0; --n) {
        at += reader.Gap();
        if (at >= h)
            return at == h;
    }
    return false;
}

// Of the languages asked, those whose dictionary has a word (and their
// text does not).
unsigned DictionaryLanguages(std::u32string_view word, unsigned asked)
{
    const std::uint32_t h = WordHash(word);
    unsigned languages = 0;
    for (std::size_t l = 0; l < 6; ++l)
        if ((asked >> l & 1) && LostWordCount[6 + l] > 0 && InStream(6 + l, h))
            languages |= 1u << l;
    return languages;
}

// The languages that have a dictionary, a bit each.
constexpr unsigned WithDictionary = [] {
    unsigned languages = 0;
    for (std::size_t l = 0; l < 6; ++l)
        languages |= LostWordCount[6 + l] > 0 ? 1u << l : 0;
    return languages;
}();

// A lost letter whose word decides it: of the ways to fill the open
// letters of a word, one makes a word of the line's language and the others
// none ("м�гких" is "мягких"). Where two do ("�тих" may be "этих" or
// "стих"), the word does not decide.
constexpr std::size_t WaysTried = 64;
constexpr double PairMargin = 8.0;
// How much better the word that a dictionary alone knows must read.
constexpr double DictionaryMargin = 2.0;

// What the words look at in an open letter's candidates, for every open
// letter of every line: made once for each set.
struct OpenLetter {
    std::vector<char32_t> letters;  // the Cyrillic ones, in their order
    bool atWordEdge = false;        // all of them letters or box drawing
};

const OpenLetter& OpenLetterOf(char32_t pending)
{
    // (A deque: what was given out stays where it is as sets are added.)
    thread_local std::deque<OpenLetter> made;
    const std::size_t n = pending - PendingBase;
    while (made.size() <= n) {
        const auto& candidates = CharSets().all[made.size()];
        OpenLetter o;
        std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(o.letters), IsCyrillicLetter);
        o.atWordEdge = std::all_of(candidates.begin(), candidates.end(),
                                   [](char32_t k) { return IsCyrillicLetter(k) || IsGraphic(k); });
        made.push_back(std::move(o));
    }
    return made[n];
}

bool MayBeLetter(char32_t c) { return IsPending(c) && !OpenLetterOf(c).letters.empty(); }

bool AtWordEdgeMayBeLetter(char32_t c) { return OpenLetterOf(c).atWordEdge; }

// Calls each(from, to) for each run of Cyrillic letters text[from, to), in
// order, while it gives true; gives whether it ran to the end.
template <typename Each>
bool EachCyrillicWord(std::u32string_view text, Each each)
{
    for (std::size_t i = 0; i < text.size();) {
        if (!IsCyrillicLetter(text[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && IsCyrillicLetter(text[j]))
            ++j;
        if (!each(i, j))
            return false;
        i = j;
    }
    return true;
}

// Adds a vote for each language of each whole known word of the text.
void VoteLanguages(const Text& text, int votes[8])
{
    const std::u32string_view view(text);
    EachCyrillicWord(view, [&](std::size_t i, std::size_t j) {
        const bool whole = (i == 0 || !IsPending(text[i - 1])) && (j == text.size() || !IsPending(text[j]));
        if (whole)
            if (const unsigned languages = WordLanguages(view.substr(i, j - i)))
                for (int l = 0; l < 8; ++l)
                    votes[l] += languages >> l & 1;
        return true;
    });
}

// The languages with the most votes; all of them where none has any.
unsigned MostVoted(const int votes[8])
{
    const int most = *std::max_element(votes, votes + 8);
    unsigned languages = 0;
    for (int l = 0; l < 8; ++l)
        if (most > 0 && votes[l] == most)
            languages |= 1u << l;
    return most > 0 ? languages : ~0u;
}

// The languages of a line: those its whole words are most often words of,
// narrowed to the text's where they meet; the text's where it has none.
// (`agreed`: whether its own words gave them and the text's agree.)
unsigned LineLanguages(const Text& text, unsigned ofText, bool& agreed)
{
    int votes[8] = {};
    VoteLanguages(text, votes);
    const unsigned line = MostVoted(votes);
    agreed = line != ~0u && ofText != ~0u && (line & ofText);
    if (line == ~0u)
        return ofText;
    return (line & ofText) ? line & ofText : line;
}

// Whether a word that only a dictionary knows may decide the letters open
// in text[i, j): not in a line that may be Russian, whose words the
// dictionaries do not hold; not a word of one or two letters, where a
// dictionary's rare words are many ("ся"); not part of a word cut by an
// accelerator's mark ("Від_арыс"); not a word that begins with a capital,
// often a name, which no dictionary holds but many a word of it may look
// like ("Берон" and "перон").
bool DictionaryDecides(const Text& text, std::size_t i, std::size_t j, unsigned languages)
{
    if (languages == ~0u || (languages & 1) || j - i < 3)
        return false;
    auto letter = [](char32_t c) { return IsLetter(c) || IsPending(c); };
    if ((i >= 2 && text[i - 1] == U'_' && letter(text[i - 2])) ||
        (j + 1 < text.size() && text[j] == U'_' && letter(text[j + 1])))
        return false;
    bool capital = SmallLetter(text[i]) != text[i];
    if (IsPending(text[i])) {
        const auto& candidates = CandidatesOf(text[i]);
        capital = std::any_of(candidates.begin(), candidates.end(), [](char32_t c) { return SmallLetter(c) != c; });
    }
    return !capital;
}

// cutBefore: the text may go on before the line (the first of a text, or
// a piece of a line cut), so that its first word may be the end of a
// longer one ("[с]ти" of "части" is no "эти"). One of six letters or more
// that a filling makes a word of is seldom a cut one's end, nor is one
// that begins with a capital before a small letter.
constexpr std::size_t WholeAtCut = 6;

// Whether c is, or may only be, a capital (small: a small letter).
bool CaseOf(char32_t c, bool capital)
{
    auto is = [capital](char32_t k) { return IsLetter(k) && (SmallLetter(k) != k) == capital; };
    if (!IsPending(c))
        return is(c);
    const auto& candidates = CandidatesOf(c);
    return std::all_of(candidates.begin(), candidates.end(), [&](char32_t k) { return !IsLetter(k) || is(k); }) &&
           std::any_of(candidates.begin(), candidates.end(), is);
}

// Whether the text's first word, if it is one, may have begun before it.
bool BeginsCut(const Text& text, bool cutBefore)
{
    return cutBefore && !(text.size() >= 2 && CaseOf(text[0], true) && CaseOf(text[1], false));
}

// The marks that put an accelerator inside a word ("Со_хранить").
bool IsAcceleratorMark(char32_t c) { return c == U'_' || c == U'~' || c == U'&'; }

void SettleByWords(Text& text, unsigned ofText, bool cutBefore)
{
    const std::size_t n = text.size();
    bool agreed = false;
    const unsigned languages = LineLanguages(text, ofText, agreed);
    const bool cutAtStart = BeginsCut(text, cutBefore);
    // Kept from line to line, as a line's allocations cost more than its work.
    thread_local Text word;
    thread_local std::vector<std::size_t> open, slot;
    // The letters each open one may be.
    thread_local std::vector<const std::vector<char32_t>*> letters;
    for (std::size_t i = 0; i < n;) {
        if (!IsCyrillicLetter(text[i]) && !MayBeLetter(text[i])) {
            ++i;
            continue;
        }
        auto inWord = [&](std::size_t k) { return IsCyrillicLetter(text[k]) || MayBeLetter(text[k]); };
        std::size_t j = i;
        for (; j < n && inWord(j); ++j) {
        }
        // A word with an accelerator's mark inside ("Со_хранить") is one
        // word: its parts are looked up together, not each alone ("Пог"
        // of "Пог_стойност" is no "Бог").
        while (j + 1 < n && IsAcceleratorMark(text[j]) && inWord(j + 1))
            for (++j; j < n && inWord(j); ++j) {
            }
        open.clear();
        slot.clear();
        letters.clear();
        word.clear();
        std::size_t ways = 1;
        bool known = true;
        for (std::size_t k = i; k < j && known; ++k) {
            if (!inWord(k))
                continue;  // the mark
            word.push_back(SmallLetter(text[k]));
            if (!IsPending(text[k]))
                continue;
            if ((k == i || k + 1 == j) && !AtWordEdgeMayBeLetter(text[k]))
                known = false;
            open.push_back(k);
            slot.push_back(word.size() - 1);
            letters.push_back(&OpenLetterOf(text[k]).letters);
            ways = std::min(ways * letters.back()->size(), WaysTried + 1);
        }
        // A word beside what was lost for good, beside other letters or
        // joined to another ("Н-ного"), is not known whole, nor is one that
        // the text ends in without a line feed: it may go on past a cut;
        // nor, but for a long one, one that a cut may have begun.
        auto whole = [&](std::size_t k) {
            const char32_t c = text[k];
            return !(c == Replacement || c == Unreadable || IsPending(c) || IsLetter(c) || c == U'-' ||
                     c == U'\'' || JoinsWords(c));
        };
        const bool cut = i == 0 && cutAtStart && j - i < WholeAtCut;
        if (!known || open.empty() || ways > WaysTried || cut || (i > 0 && !whole(i - 1)) || j == n || !whole(j)) {
            i = j;
            continue;
        }
        std::size_t found = 0, foundWay = 0;
        // The letters before the first open one hash the same in every way.
        const std::u32string_view small(word);
        const std::size_t first = slot.front();
        const std::uint32_t before = HashOn(HashStart, small.substr(0, first));
        // The word filled in the way-th way: the first open letter turns fastest.
        auto fill = [&](std::size_t way) {
            for (std::size_t o = 0; o < open.size(); ++o) {
                word[slot[o]] = SmallLetter((*letters[o])[way % letters[o]->size()]);
                way /= letters[o]->size();
            }
        };
        // The way whose word the letter pairs like best, and by how much.
        struct Ranked {
            std::size_t way = 0;
            double lead = 0;
        };
        auto rank = [&] {
            double best = -INFINITY, second = -INFINITY;
            Ranked r;
            for (std::size_t way = 0; way < ways; ++way) {
                fill(way);
                const double score = BestWordScore(word, languages);
                if (score > best) {
                    second = best;
                    best = score;
                    r.way = way;
                } else {
                    second = std::max(second, score);
                }
            }
            r.lead = best - second;
            return r;
        };
        for (std::size_t way = 0; way < ways && found < 2; ++way) {
            fill(way);
            if (Words().Find(HashOn(before, small.substr(first))) & languages) {
                ++found;
                foundWay = way;
            }
        }
        // Where no word of real text fits, a word that a dictionary alone
        // knows: it knows many rare ones, which would leave a common word
        // undecided if they counted with the others. Only where the line's
        // own words and the text's agree on its language: a word or two
        // of English text with Russian between may pass for Belarusian
        // ("это" put back as "сто").
        std::size_t inDictionary = 0, dictionaryWay = 0;
        if (found == 0 && agreed && (languages & WithDictionary) && DictionaryDecides(text, i, j, languages))
            for (std::size_t way = 0; way < ways && inDictionary < 2; ++way) {
                fill(way);
                if (DictionaryLanguages(word, languages & WithDictionary)) {
                    ++inDictionary;
                    dictionaryWay = way;
                }
            }
        if (inDictionary == 1) {
            // The letter pairs must agree: a word that no list knows (a
            // name, a word of another spelling) may look like one the
            // dictionary knows.
            const Ranked r = rank();
            if (r.way == dictionaryWay && r.lead >= DictionaryMargin) {
                found = 1;
                foundWay = dictionaryWay;
            }
        }
        // A word not known at all, of a line that is not Russian (whose
        // letters the triples below weigh): the letter pairs of its
        // language decide one open letter where one reads far best.
        if (found == 0 && open.size() == 1 && letters[0]->size() > 1 && languages != ~0u && !(languages & 1)) {
            const Ranked r = rank();
            foundWay = r.way;
            found = r.lead >= PairMargin ? 1 : 0;
        }
        if (found == 1) {
            std::size_t rest = foundWay;
            for (std::size_t o = 0; o < open.size(); ++o) {
                text[open[o]] = (*letters[o])[rest % letters[o]->size()];
                rest /= letters[o]->size();
            }
        }
        i = j;
    }
}

// Settles what lost bytes left open: the one letter among the candidates
// (in a Russian line, the one Russian letter); among several in a Russian
// line, the one that reads far better between its neighbours than any
// other ("м?гких" is "мягких"); otherwise U+FFFD.
constexpr double SettleMargin = 8.0;

// Whether a text holds what Settle settles: most lines lost nothing.
bool HasOpen(const Text& text)
{
    return std::any_of(text.begin(), text.end(), [](char32_t c) { return IsPending(c) || c == Unreadable; });
}

// A short word within a sentence that begins with a lost capital is often
// a name or an abbreviation ("Теодор Бер", "в РФЦ"), which no list holds
// but whose capital, put back as another, makes a word of one ("Пер",
// "ПФЦ"): it stays lost. (At a sentence's start it is mostly a common
// word: "На", "Не".)
constexpr std::size_t ShortName = 3;

void KeepShortNamesLost(Text& text)
{
    const std::size_t n = text.size();
    auto inWord = [](char32_t c) { return IsCyrillicLetter(c) || MayBeLetter(c); };
    for (std::size_t i = 0; i < n;) {
        if (!inWord(text[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n && inWord(text[j]))
            ++j;
        while (j + 1 < n && IsAcceleratorMark(text[j]) && inWord(text[j + 1]))
            for (++j; j < n && inWord(text[j]); ++j) {
            }
        // (Within a sentence: after a space that follows a letter, a
        // digit or a comma.)
        std::size_t b = i;
        while (b > 0 && text[b - 1] == U' ')
            --b;
        const char32_t before = b > 0 ? text[b - 1] : U'\n';
        const bool within = b < i && (IsLetter(before) || IsPending(before) || before == Replacement ||
                                      before == Unreadable || (before >= U'0' && before <= U'9') || before == U',');
        if (within && j - i <= ShortName && IsPending(text[i]) && CaseOf(text[i], true) &&
            (j == n || !IsLetter(text[j]))) {
            if (OpenLetterOf(text[i]).letters.size() > 1)
                text[i] = Replacement;
        }
        i = j;
    }
}

void Settle(Text& text, bool guess, unsigned languages, bool cutBefore)
{
    if (!HasOpen(text))
        return;
    KeepShortNamesLost(text);
    SettleByWords(text, languages, cutBefore);
    // Letters the triples would read beside a cut as if beside a word's
    // edge: those of a word that reaches a cut, two from it at most.
    auto ofWord = [](char32_t c) { return IsLetter(c) || IsPending(c) || c == Replacement || c == Unreadable; };
    const std::size_t n = text.size();
    std::size_t nearStart = 0, nearEnd = n;
    if (BeginsCut(text, cutBefore))
        while (nearStart < std::min<std::size_t>(n, 2) && ofWord(text[nearStart]))
            ++nearStart;
    if (n > 0 && text.back() != U'\n')
        while (nearEnd > 0 && n - nearEnd < 2 && ofWord(text[nearEnd - 1]))
            --nearEnd;
    // The counts are of Russian: a line with letters of another language
    // has its open letters left open.
    const bool russian = guess && std::none_of(text.begin(), text.end(), [](char32_t c) {
        return IsCyrillicLetter(c) && !IsRussianLetter(c);
    });
    std::vector<std::size_t> guessed;
    thread_local std::vector<char32_t> letters;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // (What cannot be read reads to the letters beside it as U+FFFD does.)
        if (text[i] == Unreadable)
            text[i] = Replacement;
        if (!IsPending(text[i]))
            continue;
        // In a Russian line, letters that Russian text never holds and the
        // others hardly do are not among them.
        letters.clear();
        for (const char32_t k : OpenLetterOf(text[i]).letters)
            if (!(russian && (k == U'Ѝ' || k == U'ѝ' || k == U'ѐ' || k == U'Џ' || k == U'џ')))
                letters.push_back(k);
        // A capital Ё is rare, and so often written Е that its counts say
        // little: it is not guessed.
        if (russian && letters.size() > 1)
            letters.erase(std::remove(letters.begin(), letters.end(), U'Ё'), letters.end());
        const bool guessable = russian && std::all_of(letters.begin(), letters.end(), IsRussianLetter);
        if (letters.size() > 1 && (!guessable || i < nearStart || i >= nearEnd)) {
            letters.clear();
        } else if (letters.size() > 1 && (i == 0 || SymbolOf(text[i - 1]) >= 0) &&
                   (i + 1 == text.size() || SymbolOf(text[i + 1]) >= 0)) {
            // (Both neighbours known: a lost one beside it tells nothing.)
            // Left to right: the letters before are settled already.
            double best = -INFINITY, second = -INFINITY;
            char32_t bestLetter = Replacement;
            for (const char32_t k : letters) {
                const double score = InPlace(text, i, SymbolOf(k));
                if (score > best) {
                    second = best;
                    best = score;
                    bestLetter = k;
                } else {
                    second = std::max(second, score);
                }
            }
            letters.assign(1, best - second >= SettleMargin ? bestLetter : Replacement);
            if (letters.front() != Replacement)
                guessed.push_back(i);
        } else if (letters.size() > 1) {
            letters.clear();
        }
        text[i] = letters.empty() ? Replacement : letters.front();
    }
    // A letter guessed from its neighbours in a word that lost another for
    // good inside it helps no reader, and is as often wrong: it is lost too.
    for (const std::size_t i : guessed) {
        std::size_t from = i, to = i + 1;
        auto inWord = [](char32_t c) { return IsLetter(c) || c == Replacement; };
        while (from > 0 && inWord(text[from - 1]))
            --from;
        while (to < text.size() && inWord(text[to]))
            ++to;
        // (One at an edge may have been a sign.)
        while (text[from] == Replacement)
            ++from;
        while (text[to - 1] == Replacement)
            --to;
        if (std::find(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(to),
                      Replacement) != text.begin() + static_cast<std::ptrdiff_t>(to))
            text[i] = Replacement;
    }
}

using Bytes = std::vector<std::int16_t>;

// The text's bytes in the page it was read as, which put U+FFFD for the bytes
// it has no character for.
bool Encode(const Text& text, Charset page, Bytes& out)
{
    out.resize(text.size());
    std::size_t n = 0;
    const auto& table = ByteTable(page);
    for (const char32_t c : text) {
        if (c < TableEnd && table[c] >= 0) {
            out[n++] = table[c];
            continue;
        }
        std::vector<std::uint8_t> set;
        if (IsPending(c)) {
            for (const char32_t k : CandidatesOf(c))
                if (const int b = ByteIn(page, k); b >= 0)
                    set.push_back(static_cast<std::uint8_t>(b));
            if (set.empty())
                return false;  // none of them was ever read so: not this chain
        } else if (const int b = ByteIn(page, c); b >= 0) {
            out[n++] = static_cast<std::int16_t>(b);
            continue;
        } else if (c == Replacement) {
            // The same set every time: its number is kept.
            thread_local std::array<std::int16_t, recode::CharsetCount> lost = [] {
                std::array<std::int16_t, recode::CharsetCount> a;
                a.fill(-1);
                return a;
            }();
            std::int16_t& known = lost[static_cast<std::size_t>(page)];
            if (known < 0) {
                const auto lostSet = ByteOfSet(LostIn(page));
                if (!lostSet)
                    return false;
                known = *lostSet;
            }
            out[n++] = known;
            continue;
        } else if (c == Unreadable) {
            // nothing is known of it: the empty set
        } else {
            return false;
        }
        const auto b = ByteOfSet(std::move(set));
        if (!b)
            return false;
        out[n++] = *b;
    }
    return true;
}

bool IsSet(std::int16_t b) { return b >= ByteSetBase; }

// The bytes a reading lost that may have stood inside a UTF-8 sequence.
const std::vector<std::uint8_t>& LostContinuationsIn(Charset readAs)
{
    static const auto all = [] {
        std::array<std::vector<std::uint8_t>, recode::CharsetCount> a;
        for (int c = 0; c < recode::CharsetCount; ++c)
            for (const std::uint8_t u : LostIn(static_cast<Charset>(c)))
                if ((u & 0xC0) == 0x80)
                    a[static_cast<std::size_t>(c)].push_back(u);
        return a;
    }();
    return all[static_cast<std::size_t>(readAs)];
}

// The characters that a lead of two bytes makes with a second byte left open,
// as the set of them. Text that lost bytes holds the same few such pairs
// over and over: the answer for each lead is kept.
char32_t WithOpenSecond(unsigned lead, std::int16_t second)
{
    struct Known {
        std::int16_t second = -1;
        char32_t pending = 0;
    };
    thread_local std::array<Known, 32> known;
    Known& k = known[lead - 0xC0];
    if (k.second != second) {
        std::vector<char32_t> candidates;
        for (const std::uint8_t u : BytesOf(second))
            if ((u & 0xC0) == 0x80)
                candidates.push_back(static_cast<char32_t>(((lead & 0x1F) << 6) | (u & 0x3F)));
        k = {second, PendingOf(std::move(candidates))};
    }
    return k.pending;
}

// Reads bytes in page `written`, the bytes having gone through a reading as
// `readAs`, which may have lost some of them: a byte that a set stands for
// gives the set of characters it may be. A lost byte inside a UTF-8 sequence
// may also show as "?" or be missing.
bool Decode(const Bytes& bytes, Charset written, Charset readAs, Text& text)
{
    Writer out(text, bytes.size());
    if (written != Charset::Utf8) {
        const auto& points = recode::CodePoints(written);
        for (const std::int16_t b : bytes) {
            if (IsSet(b)) {
                std::vector<char32_t> candidates;
                for (const std::uint8_t k : BytesOf(b))
                    if (points[k] != recode::Unassigned)
                        candidates.push_back(points[k]);
                out += PendingOf(std::move(candidates));
                continue;
            }
            const char32_t c = points[static_cast<std::size_t>(b)];
            if (c == recode::Unassigned)
                return false;
            out += c;
        }
        return true;
    }
    const std::vector<std::uint8_t>& lostContinuations = LostContinuationsIn(readAs);
    for (std::size_t i = 0; i < bytes.size();) {
        if (IsSet(bytes[i])) {
            // An open lead byte: taken as the first of two, before a
            // continuation byte (or what may be one).
            const int next = i + 1 < bytes.size() ? bytes[i + 1] : -1;
            std::vector<std::uint8_t> seconds;
            if (next >= 0x80 && next < 0xC0)
                seconds.push_back(static_cast<std::uint8_t>(next));
            else if (next >= ByteSetBase)
                seconds = BytesOf(static_cast<std::int16_t>(next));
            std::vector<char32_t> candidates;
            for (const std::uint8_t lead : BytesOf(bytes[i]))
                for (const std::uint8_t second : seconds) {
                    const unsigned b[2] = {lead, second};
                    if (SequenceLength(lead) == 2)
                        if (const auto c = SequenceValue(b, 2))
                            candidates.push_back(*c);
                }
            if (candidates.empty()) {
                out += Replacement;
                ++i;
                continue;
            }
            out += PendingOf(std::move(candidates));
            i += 2;
            continue;
        }
        const unsigned lead = static_cast<unsigned>(bytes[i]);
        if (lead < 0x80) {
            out += lead;
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF && i + 1 < bytes.size() && bytes[i + 1] >= 0x80 && bytes[i + 1] < 0xC0) {
            out += static_cast<char32_t>(((lead & 0x1F) << 6) | (static_cast<unsigned>(bytes[i + 1]) & 0x3F));
            i += 2;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF && i + 1 < bytes.size() && IsSet(bytes[i + 1])) {
            out += WithOpenSecond(lead, bytes[i + 1]);
            i += 2;
            continue;
        }
        const int n = SequenceLength(lead);
        if (n == 0)
            return false;
        if (n == 1) {
            out += lead;
            ++i;
            continue;
        }
        unsigned b[4] = {lead, 0, 0, 0};
        int gap = -1;  // where the one open byte of the sequence goes
        bool dropped = false;  // and it is not known where it was
        bool truncated = false;
        std::vector<std::uint8_t> gapBytes;
        std::size_t used = 1;
        for (int k = 1; k < n; ++k) {
            const std::size_t at = i + used;
            const int next = at < bytes.size() ? bytes[at] : -1;
            if (next >= 0x80 && next < 0xC0) {
                b[k] = static_cast<unsigned>(next);
                ++used;
            } else if (gap < 0 && next >= ByteSetBase) {
                gap = k;
                for (const std::uint8_t u : BytesOf(static_cast<std::int16_t>(next)))
                    if ((u & 0xC0) == 0x80)
                        gapBytes.push_back(u);
                ++used;
            } else if (gap < 0 && !lostContinuations.empty()) {
                gap = k;
                gapBytes = lostContinuations;
                if (next == '?')
                    ++used;
                else
                    dropped = true;
            } else if (next < 0) {
                truncated = true;  // by the end of what was given
                break;
            } else {
                return false;
            }
        }
        if (truncated) {
            out += Unreadable;
            break;
        }
        i += used;
        if (gap < 0) {
            const auto c = SequenceValue(b, n);
            if (!c)
                return false;
            out += *c;
            continue;
        }
        std::vector<char32_t> candidates;
        // A byte dropped from inside a sequence moved the ones after it
        // up: it may have been before any of them ("😀" without its 0x98 is
        // "🀘" with it last).
        for (int at = dropped ? 1 : gap; at <= gap; ++at) {
            unsigned c[4] = {b[0], 0, 0, 0};
            for (int k = 1, from = 1; k < n; ++k)
                c[k] = k == at ? 0 : b[from++];
            for (const std::uint8_t u : gapBytes) {
                c[at] = u;
                if (const auto v = SequenceValue(c, n))
                    candidates.push_back(*v);
            }
        }
        out += PendingOf(std::move(candidates));
    }
    return true;
}

// A line read as it is stored: strict, every byte must mean something.
bool Read(std::string_view line, Charset stored, Text& text)
{
    if (stored == Charset::Utf8)
        return DecodeUtf8(line, text);
    Writer out(text, line.size());
    const auto& points = recode::CodePoints(stored);
    for (const char ch : line) {
        const char32_t c = points[static_cast<unsigned char>(ch)];
        if (c == recode::Unassigned)
            return false;
        out += c;
    }
    return true;
}

// A line read as it is stored, whatever it holds: U+FFFD for what means
// nothing there.
void ReadAnyway(std::string_view line, Charset stored, Text& text, char32_t bad = Replacement)
{
    Writer out(text, line.size());
    if (stored != Charset::Utf8) {
        const auto& points = recode::CodePoints(stored);
        for (const char ch : line) {
            const char32_t c = points[static_cast<unsigned char>(ch)];
            out += c == recode::Unassigned ? bad : c;
        }
        return;
    }
    // One U+FFFD for each start of a character that is cut off or broken.
    const auto* p = reinterpret_cast<const std::uint8_t*>(line.data());
    for (std::size_t i = 0; i < line.size();) {
        char32_t c = 0;
        std::size_t length = 0;
        out += recode::utf8::Decode(p + i, line.size() - i, c, length) == recode::utf8::Decoded::Character
                   ? c
                   : bad;
        i += length;
    }
}

// A line read as it is stored, strictly where it can be; gives whether it
// was. bad stands for what cannot be read.
bool ReadLine(std::string_view line, Charset stored, Text& out, char32_t bad = Replacement)
{
    if (Read(line, stored, out))
        return true;
    ReadAnyway(line, stored, out, bad);
    return false;
}

// (bytes: room to work in.)
bool Undo(const Text& in, const Step& step, Text& out, Bytes& bytes)
{
    return Encode(in, step.readAs, bytes) && Decode(bytes, step.written, step.readAs, out);
}

// The line undone along the chain, from what its stored bytes read as
// (with Unreadable for what means nothing). spare and bytes are room to
// work in, kept from line to line.
bool Apply(const Text& read, const Chain& chain, bool guess, unsigned languages, bool cutBefore, Text& out, Text& spare,
           Bytes& bytes)
{
    const Text* from = &read;
    for (auto step = chain.steps.rbegin(); step != chain.steps.rend(); ++step) {
        Text& to = from == &out ? spare : out;
        if (!Encode(*from, step->readAs, bytes) || !Decode(bytes, step->written, step->readAs, to))
            return false;
        from = &to;
    }
    if (from == &read)
        out = read;
    else if (from == &spare)
        std::swap(out, spare);
    Settle(out, guess, languages, cutBefore);
    return true;
}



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

// The same, with every character that a reading lost, or left open, as one.
std::uint64_t HashOfKnown(const Text& text)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const char32_t c : text)
        h = (h ^ (IsPending(c) || c == Unreadable ? Replacement : c)) * 1099511628211ull;
    return h;
}

// The steps a chain may take back: UTF-8 or an 8-bit page read as another
// 8-bit page. 8-bit text read as UTF-8 is not among them: such a reading
// turns every letter into the same U+FFFD, and nothing is left to undo.
// Text kept in an 8-bit page is taken back through the common pages only:
// through the others, a page misjudged would be "repaired" into another.
std::vector<Step> AllSteps(bool utf8)
{
    std::vector<Step> steps;
    for (const Charset readAs : EightBit)
        if (utf8 || IsCommon(readAs))
            steps.push_back({Charset::Utf8, readAs});
    for (const Charset written : EightBit)
        for (const Charset readAs : EightBit)
            if (written != readAs && (utf8 || (IsCommon(written) && IsCommon(readAs))))
                steps.push_back({written, readAs});
    return steps;
}

struct LineInfo {
    std::string_view bytes;
    bool first = false;  // of the text: what it begins with may be cut
    Text asIs;
    Scored asIsScore;
    // Of asIs, for every chain that leaves the line: HashOf, HashOfKnown,
    // its characters above ASCII.
    std::uint64_t hash = 0, known = 0;
    std::size_t high = 0;
};

// The reading whose marks a chain's damage leaves on the text as it is: its
// last one, or the reading of its stored bytes as the page the text is in.
Step MarkStep(const Chain& chain, Charset asIs)
{
    if (chain.stored != asIs || chain.steps.empty())
        return {chain.stored, asIs};
    return chain.steps.back();
}

enum class Call { Right, Broken, Unsure };

// The marks that a line undone still carries, of UTF-8 read as the pages
// it is most often read as: undone, it must not look damaged itself
// ("РђРїРї" is no repair). A letter before one the chain lost is no mark
// here: the loss is the chain's own.
// Past beyond, the count may stop: what it gives is past beyond too.
std::size_t Residue(std::u32string_view undone, std::size_t beyond = SIZE_MAX)
{
    const std::size_t enough = beyond == SIZE_MAX ? SIZE_MAX : beyond + 1;
    std::size_t most = 0;
    for (const Charset page : {Charset::Win1251, Charset::Win1252, Charset::Koi8R, Charset::Dos866}) {
        most = std::max(most, SequenceMarks(undone, page, enough, false));
        if (most > beyond)
            return most;
    }
    if (std::find(undone.begin(), undone.end(), Replacement) == undone.end())
        return most + WordMarks(undone);
    // Nor is the sign that stands for it, where the words are judged.
    Text spaced(undone);
    std::replace(spaced.begin(), spaced.end(), Replacement, char32_t{U' '});
    return most + WordMarks(spaced);
}

// What a line is under a chain: broken when it carries the chain's marks
// and reads much better undone; right when undone it reads no better, or
// cannot be undone at all.
template <typename ResidueOf>
Call CallOf(const Scored* undone, const Scored& asIs, bool marked, std::size_t marks, ResidueOf residue)
{
    if (!undone)
        return asIs.letters >= 3 ? Call::Right : Call::Unsure;
    const double gain = undone->score - asIs.score;
    if (marked && gain >= LineMargin && undone->letters > 0 && std::max(undone->letters, asIs.letters) > 1 &&
        residue() * 4 <= marks)
        return Call::Broken;
    if (gain <= 0 && asIs.letters >= 3)
        return Call::Right;
    return Call::Unsure;
}

// Whether the text has Cyrillic words and each is a word of real text.
bool AllWordsKnown(std::u32string_view text)
{
    bool any = false;
    return EachCyrillicWord(text,
                            [&](std::size_t i, std::size_t j) {
                                any = true;
                                return WordLanguages(text.substr(i, j - i)) != 0;
                            }) &&
           any;
}

// A text with its Cyrillic capitals made small.
Text Folded(std::u32string_view text)
{
    Text out(text);
    for (char32_t& c : out)
        c = SmallLetter(c);
    return out;
}

// Whether the line is taken undone: when broken, or when the file is
// damaged throughout and the line does not read clearly worse undone. A
// reading that turned capitals into small letters ("сбнд" for "УВОД")
// makes a line of capitals read better damaged: there the letters are
// weighed without their case too.
bool Take(Call call, const Scored& undone, const Scored& asIs, bool throughout, std::u32string_view undoneText,
          std::u32string_view asIsText)
{
    if (call == Call::Broken)
        return true;
    if (!throughout)
        return false;
    if (undone.score - asIs.score > -LineMargin)
        return true;
    // Too few letters for their scores to tell ("МБ", "й", a name, a word
    // alone): such a line follows the file, unless undone it looks damaged
    // itself.
    std::size_t words = 0;
    EachCyrillicWord(asIsText, [&](std::size_t, std::size_t) { return ++words < 2; });
    if ((std::max(undone.letters, asIs.letters) < MinLetters || words == 1) && Residue(undoneText, 0) == 0)
        return true;
    if (ScoreOf(Folded(undoneText)).score - ScoreOf(Folded(asIsText)).score > -LineMargin)
        return true;
    // A rare word reads worse than a damaged one at times ("дюйм" than
    // "ДЧИЛ"), but is a word.
    return AllWordsKnown(undoneText) && !AllWordsKnown(asIsText);
}

// A candidate: its per-line results (nothing where the chain cannot be taken back).
using Results = std::vector<std::optional<Text>>;

struct Outcome {
    Chain chain;
    double score = 0;   // the text with the chain undone on the lines it takes
    std::size_t letters = 0;
    std::uint64_t output = 0;  // which text it gives
    bool throughout = false;
    bool established = false;  // the damage is beyond doubt
    bool russian = false;      // what it gives back reads as Russian
    unsigned languages = ~0u;  // whose words it gives back, most often
    bool fewLetters = false;   // marks enough to decide on fewer letters
    std::uint64_t known = 0;   // which text it gives, but for what was lost
    std::size_t heads = 0;     // Cyrillic capitals before a small letter
    // Established: each line's text, 0 where the chain cannot take it back.
    std::vector<std::uint64_t> lines;
    std::size_t open = 0;      // of them, those it cannot
    // It takes away the marks it would be established by, and leaves too
    // few letters to be: signs in Latin text undone ("«" for "ц┌б╚").
    bool lettersFree = false;
    std::size_t latin = 0;  // Latin letters in what it gives
};

Outcome Evaluate(const Chain& chain, const Results& results, const std::vector<LineInfo>& lines,
                 const std::vector<std::size_t>& marks)
{
    Outcome o;
    o.chain = chain;
    // Each line's text undone and settled, and its score: the result itself
    // where it has nothing to settle, else its copy settled.
    std::vector<std::optional<std::pair<const Text*, Scored>>> undone(lines.size());
    std::vector<Text> settled(lines.size());
    std::vector<Call> calls(lines.size());
    std::size_t broken = 0, right = 0, brokenMarks = 0, brokenLetters = 0, brokenHigh = 0, rightHigh = 0;
    std::size_t cleared = 0, clearedMarks = 0;
    double gain = 0, clearedGain = 0;
    // Lost letters are guessed on Russian counts only in Russian text: no
    // letters of the other languages, and not the many ъ of Bulgarian.
    // (Found when first needed: most chains settle no line.)
    bool languagesKnown = false;
    auto findLanguages = [&] {
        if (languagesKnown)
            return;
        languagesKnown = true;
        std::size_t cyrillic = 0, other = 0, hard = 0;
        bool open = false;
        for (const auto& r : results)
            if (r)
                for (const char32_t c : *r) {
                    cyrillic += IsCyrillicLetter(c);
                    other += IsCyrillicLetter(c) && !IsRussianLetter(c);
                    hard += c == U'ъ' || c == U'Ъ';
                    open = open || IsPending(c);
                }
        o.russian = other * 1000 <= cyrillic && hard * 100 <= cyrillic;
        // (Only a text with open letters needs its language.)
        if (open) {
            int votes[8] = {};
            for (const auto& r : results)
                if (r)
                    VoteLanguages(*r, votes);
            o.languages = MostVoted(votes);
        }
    };
    auto undo = [&](std::size_t i) {
        const Text* text = &*results[i];
        if (HasOpen(*text)) {
            findLanguages();
            settled[i] = *text;
            Settle(settled[i], o.russian, o.languages, lines[i].first);
            text = &settled[i];
        }
        undone[i].emplace(text, ScoreOf(*text));
    };
    // Only a line that carries the chain's marks and reads better undone by
    // the margin can be broken or cleared, and without one the chain is
    // neither established nor free of letters: nothing else of it counts.
    bool gains = false;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (results[i] && Marked(lines[i].high, marks[i])) {
            undo(i);
            gains = gains || undone[i]->second.score - lines[i].asIsScore.score >= LineMargin;
        }
    if (!gains)
        return o;
    findLanguages();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t high = lines[i].high;
        if (results[i] && !undone[i])
            undo(i);
        const Scored* u = undone[i] ? &undone[i]->second : nullptr;
        const bool marked = Marked(high, marks[i]);
        calls[i] = CallOf(u, lines[i].asIsScore, marked, marks[i], [&] { return Residue(*undone[i]->first, marks[i] / 4); });
        // A line the chain leaves as it is tells nothing either way.
        if (u && *undone[i]->first == lines[i].asIs)
            calls[i] = Call::Unsure;
        if (calls[i] == Call::Broken) {
            ++broken;
            brokenMarks += marks[i];
            brokenLetters += u->letters;
            brokenHigh += high;
            gain += u->score - lines[i].asIsScore.score;
        } else if (u && marked && u->letters == 0 && u->score - lines[i].asIsScore.score >= LineMargin &&
                   *undone[i]->first != lines[i].asIs && Residue(*undone[i]->first, 0) == 0) {
            ++cleared;
            clearedMarks += marks[i];
            clearedGain += u->score - lines[i].asIsScore.score;
        }
        // A line that reads only a little better as it is (a name, a word
        // or two) does not tell the file right.
        if (calls[i] == Call::Right && (!u || u->score - lines[i].asIsScore.score <= -LineMargin)) {
            ++right;
            rightHigh += high;
        }
    }
    // Fewer marks do when the text undone reads far better; fewer letters
    // when the marks are many, as two readings of UTF-8 leave two or three
    // a letter, and a short sample holds few letters so.
    o.fewLetters = (brokenMarks >= ManyMarks && brokenMarks >= 2 * brokenLetters) ||
                   (brokenMarks >= FewLetters && 2 * brokenMarks >= brokenLetters && gain >= 2 * FileGain);
    o.established = broken > 0 && gain >= FileGain && (brokenMarks >= FileMarks || gain >= 3 * FileGain) &&
                    brokenLetters >= (o.fewLetters ? FewLetters : MinLetters) &&
                    brokenHigh * 4 >= rightHigh;
    o.lettersFree = !o.established && cleared > 0 && broken == 0 && clearedGain >= FileGain &&
                    clearedMarks >= FileMarks;
    // Damaged throughout: what reads right as it is, is a small part.
    o.throughout = o.established && rightHigh * 20 <= brokenHigh;
    std::uint64_t h = 0, masked = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineInfo& line = lines[i];
        const Text* chosen = &line.asIs;
        Scored s = line.asIsScore;
        if (undone[i] && Take(calls[i], undone[i]->second, line.asIsScore, o.throughout, *undone[i]->first, line.asIs)) {
            chosen = undone[i]->first;
            s = undone[i]->second;
            masked = Mix(masked, HashOfKnown(*results[i]));
        } else {
            masked = Mix(masked, line.known);
        }
        o.score += s.score;
        o.letters += s.letters;
        const std::uint64_t lineText = chosen == &line.asIs ? line.hash : HashOf(*chosen);
        h = Mix(h, lineText);
        // (Only an established chain is weighed against others.)
        if (o.established) {
            o.lines.push_back(results[i] ? lineText | 1 : 0);
            o.open += !results[i];
            for (std::size_t k = 0; k + 1 < chosen->size(); ++k)
                o.heads += IsCyrillicLetter((*chosen)[k]) && IsCapital((*chosen)[k]) &&
                           IsCyrillicLetter((*chosen)[k + 1]) && !IsCapital((*chosen)[k + 1]);
            o.latin += static_cast<std::size_t>(std::count_if(chosen->begin(), chosen->end(), IsLatinLetter));
        }
    }
    o.output = h;
    o.known = masked;
    return o;
}

Results UndoAll(const Results& from, const Step& step)
{
    Results to(from.size());
    Bytes bytes;
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (!from[i])
            continue;
        Text out;
        if (Undo(*from[i], step, out, bytes))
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

    // UTF-8 when its sequences are, but for one in ten at most: a stray
    // byte or two does not make a file 8-bit (they come out as U+FFFD), and
    // 8-bit Russian text hardly ever forms a UTF-8 sequence.
    std::size_t sequences = 0, broken = 0;
    for (std::size_t i = 0; i < evidence.size(); ++i) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(evidence[i].data());
        for (std::size_t k = 0; k < evidence[i].size();) {
            char32_t c = 0;
            std::size_t length = 0;
            switch (recode::utf8::Decode(p + k, evidence[i].size() - k, c, length)) {
            case recode::utf8::Decoded::Character: sequences += length > 1; break;
            case recode::utf8::Decoded::Invalid: ++broken; break;
            case recode::utf8::Decoded::Incomplete: broken += !(cut && i + 1 == evidence.size()); break;
            }
            k += length;
        }
    }
    const bool utf8 = sequences > 0 && sequences >= 9 * broken;
    std::vector<Charset> stores;
    std::optional<Charset> forced;
    if (utf8) {
        stores.push_back(Charset::Utf8);
    } else {
        // The page of 8-bit text is the detector's where it is sure: of the
        // common ones, lines of others may still be among it; of the rest,
        // it is the only one.
        Detector detector;
        detector.Feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        if (!cut)
            detector.End();
        const recode::Verdict page = detector.Result();
        if (page.kind == recode::Verdict::Kind::Decided && recode::IsEightBit(page.charset)) {
            forced = page.charset;
            if (!IsCommon(page.charset))
                stores.push_back(page.charset);
        }
        if (stores.empty())
            std::copy_if(std::begin(EightBit), std::end(EightBit), std::back_inserter(stores), IsCommon);
    }

    // The reading as it is: the stored character set that reads best, by
    // a margin over the next.
    std::vector<LineInfo> lines(evidence.size());
    // Pages that give the same text (KOI8-U and KOI8-R of Russian text)
    // are one reading; the first of them names it.
    double bestAsIs = -INFINITY;
    std::vector<std::pair<double, std::uint64_t>> readings;
    for (const Charset stored : stores) {
        double total = 0;
        std::uint64_t h = 0;
        std::vector<LineInfo> read(evidence.size());
        for (std::size_t i = 0; i < evidence.size(); ++i) {
            read[i].bytes = evidence[i];
            read[i].first = evidence[i].data() == text.data();
            ReadLine(evidence[i], stored, read[i].asIs);
            read[i].asIsScore = ScoreOf(read[i].asIs);
            total += read[i].asIsScore.score;
            read[i].hash = HashOf(read[i].asIs);
            h = Mix(h, read[i].hash);
        }
        readings.emplace_back(total, h);
        if (total > bestAsIs || (forced && stored == *forced)) {
            bestAsIs = total;
            verdict.asIs = stored;
            lines = std::move(read);
            if (forced && stored == *forced)
                bestAsIs = INFINITY;
        }
    }
    double secondAsIs = -INFINITY;
    const std::uint64_t bestText = std::max_element(readings.begin(), readings.end(), [](const auto& a, const auto& b) {
                                       return a.first < b.first;
                                   })->second;
    for (const auto& [total, reading] : readings)
        if (reading != bestText)
            secondAsIs = std::max(secondAsIs, total);
    if (forced)
        secondAsIs = -INFINITY;  // the detector told the page
    const double pageMargin = (bestAsIs - secondAsIs) / Temper;

    // Every chain, shortest first; a chain giving the text of one before it
    // is the same answer told longer and is not followed further. Only a
    // chain whose damage is established competes with the text as it is.
    for (LineInfo& line : lines) {
        line.known = HashOfKnown(line.asIs);
        line.high = HighOf(line.asIs);
    }
    std::vector<Outcome> outcomes;
    {
        Outcome asIs;
        asIs.chain.stored = verdict.asIs;
        for (const LineInfo& line : lines) {
            asIs.score += line.asIsScore.score;
            asIs.letters += line.asIsScore.letters;
            asIs.output = Mix(asIs.output, line.hash);
        }
        outcomes.push_back(asIs);
    }
    std::map<std::pair<Charset, Charset>, std::vector<std::size_t>> marksOf;
    // The word marks are those of any reading, counted once a line; the
    // sequences once for each page read as.
    std::vector<std::size_t> wordMarks(lines.size());
    std::map<Charset, std::vector<std::size_t>> sequenceMarks;
    for (std::size_t i = 0; i < lines.size(); ++i)
        wordMarks[i] = WordMarks(lines[i].asIs);
    auto marksFor = [&](const Step& step) -> const std::vector<std::size_t>& {
        auto found = marksOf.find({step.written, step.readAs});
        if (found == marksOf.end()) {
            std::vector<std::size_t> marks(lines.size());
            std::vector<std::size_t>* ofSequences = nullptr;
            if (step.written == Charset::Utf8) {
                auto& known = sequenceMarks[step.readAs];
                if (known.empty()) {
                    known.resize(lines.size());
                    for (std::size_t i = 0; i < lines.size(); ++i)
                        known[i] = SequenceMarks(lines[i].asIs, step.readAs);
                }
                ofSequences = &known;
            }
            for (std::size_t i = 0; i < lines.size(); ++i)
                marks[i] = (ofSequences ? (*ofSequences)[i] : 0) +
                           wordMarks[i];
            found = marksOf.emplace(std::pair{step.written, step.readAs}, std::move(marks)).first;
        }
        return found->second;
    };
    // A chain whose marks no line carries cannot be established, nor can
    // any chain that ends in the same reading: it is not undone at all.
    std::map<std::pair<Charset, Charset>, bool> markedOf;
    auto anyMarked = [&](const Chain& chain) {
        const Step step = MarkStep(chain, verdict.asIs);
        const auto found = markedOf.find({step.written, step.readAs});
        if (found != markedOf.end())
            return found->second;
        const std::vector<std::size_t>& marks = marksFor(step);
        bool any = false;
        for (std::size_t i = 0; i < lines.size() && !any; ++i)
            any = Marked(lines[i].high, marks[i]);
        markedOf.emplace(std::pair{step.written, step.readAs}, any);
        return any;
    };
    bool lettersFree = false;
    auto evaluate = [&](const Chain& chain, const Results& results) {
        Outcome o = Evaluate(chain, results, lines, marksFor(MarkStep(chain, verdict.asIs)));
        lettersFree = lettersFree || o.lettersFree;
        if (o.established)
            outcomes.push_back(std::move(o));
    };
    const std::vector<Step> steps = AllSteps(utf8);
    // Every line as the bytes read in a stored page.
    auto readAll = [&](Charset stored) {
        Results read(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            Text t;
            ReadLine(lines[i].bytes, stored, t, Unreadable);
            read[i] = std::move(t);
        }
        return read;
    };
    // A chain counts only where a line that carries its marks reads better
    // undone by the margin (see Evaluate), and a chain undoes each line
    // alone. Right text mostly has no such line under any chain: that is
    // told by undoing only the few marked lines, for every chain that
    // could be followed, and then none is followed at all. (A line left
    // open would be settled on the whole text: it is taken to gain.)
    auto mayGain = [&] {
        // Whether the chain may be established, or free of letters: the
        // lines that may be broken, or cleared, are marked lines that gain
        // by the margin, and even all of them together must reach the
        // file's thresholds.
        auto gains = [&](const Results& partial, const Step& markStep) {
            const std::vector<std::size_t>& marks = marksFor(markStep);
            double gain = 0, clearedGain = 0;
            std::size_t brokenMarks = 0, brokenLetters = 0, clearedMarks = 0;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (!partial[i])
                    continue;
                if (HasOpen(*partial[i]))
                    return true;
                const Scored u = ScoreOf(*partial[i]);
                const double g = u.score - lines[i].asIsScore.score;
                if (g < LineMargin)
                    continue;
                gain += g;
                brokenMarks += marks[i];
                brokenLetters += u.letters;
                if (u.letters == 0) {
                    clearedGain += g;
                    clearedMarks += marks[i];
                }
            }
            return (gain >= FileGain && (brokenMarks >= FileMarks || gain >= 3 * FileGain) &&
                    brokenLetters >= std::min(FewLetters, MinLetters)) ||
                   (clearedGain >= FileGain && clearedMarks >= FileMarks);
        };
        // The results on the lines marked for the step, nothing elsewhere.
        auto onMarked = [&](const Results& from, const Step& markStep, const Step* step) {
            const std::vector<std::size_t>& marks = marksFor(markStep);
            Results to(lines.size());
            Bytes bytes;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (!from[i] || !Marked(lines[i].high, marks[i]))
                    continue;
                if (!step) {
                    to[i] = from[i];
                    continue;
                }
                Text out;
                if (Undo(*from[i], *step, out, bytes))
                    to[i] = std::move(out);
            }
            return to;
        };
        for (const Charset stored : stores) {
            const Chain chain{stored, {}};
            if (stored != verdict.asIs && !anyMarked(chain))
                continue;
            const Results read = readAll(stored);
            if (stored != verdict.asIs && gains(onMarked(read, MarkStep(chain, verdict.asIs), nullptr), MarkStep(chain, verdict.asIs)))
                return true;
            for (const Step& first : steps) {
                if (first.readAs == stored)
                    continue;
                const Chain one{stored, {first}};
                if (!anyMarked(one))
                    continue;
                const Step markStep = MarkStep(one, verdict.asIs);
                const Results once = onMarked(read, markStep, &first);
                if (gains(once, markStep))
                    return true;
                for (const Step& second : steps) {
                    if (second.readAs == first.written)
                        continue;
                    if (!(IsCommon(second.written) && IsCommon(second.readAs)) &&
                        !(second.written == Charset::Utf8 && first.written == Charset::Utf8))
                        continue;
                    if (gains(onMarked(once, markStep, &second), markStep))
                        return true;
                }
            }
        }
        return false;
    };
    std::unordered_set<std::uint64_t> seen;
    struct Open {
        Chain chain;
        Results results;
    };
    std::vector<Open> level;
    for (const Charset stored : mayGain() ? stores : std::vector<Charset>{}) {
        const Chain chain{stored, {}};
        if (stored != verdict.asIs && !anyMarked(chain))
            continue;
        Results read = readAll(stored);
        if (!AnyResult(read) || !seen.insert(HashOf(read)).second)
            continue;
        if (stored != verdict.asIs)
            evaluate(chain, read);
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
                if (depth == 2 && !(IsCommon(step.written) && IsCommon(step.readAs)) &&
                    !(step.written == Charset::Utf8 && open.chain.steps.front().written == Charset::Utf8))
                    continue;
                Chain chain = open.chain;
                chain.steps.insert(chain.steps.begin(), step);
                if (!anyMarked(chain))
                    continue;
                Results results = UndoAll(open.results, step);
                if (!AnyResult(results) || !seen.insert(HashOf(results)).second)
                    continue;
                evaluate(chain, results);
                if (depth < 2)
                    next.push_back({std::move(chain), std::move(results)});
            }
        }
        level = std::move(next);
    }

    // Chains that give the same text are one answer; the shortest names it.
    // So are chains whose texts differ only where one lost a character that
    // the other puts back (a last reading as ISO-8859-1 or as Windows-1252
    // of bytes that the first lost): the one that puts back more names it.
    // The text as it is has no such rival.
    // So are chains one of which cannot take back some lines that the
    // other does, and gives the other's text on the rest ("„" of a line of
    // CP866 read as Windows-1251 is no Windows-1252 sign, so that chain
    // through ISO-8859-1 leaves the line): the one that takes back more
    // names it.
    auto within = [](const Outcome& a, const Outcome& b) {
        if (a.lines.empty() || a.lines.size() != b.lines.size() || a.open == b.open)
            return false;
        for (std::size_t i = 0; i < a.lines.size(); ++i)
            if (a.lines[i] != b.lines[i] && a.lines[i] != 0 && b.lines[i] != 0)
                return false;
        return true;
    };
    std::vector<Outcome> answers;
    const std::uint64_t asIsText = outcomes.front().output;
    for (const Outcome& o : outcomes) {
        auto same = std::find_if(answers.begin(), answers.end(), [&](const Outcome& a) {
            return a.output == o.output ||
                   (a.output != asIsText && o.output != asIsText && (a.known == o.known || within(a, o)));
        });
        if (same == answers.end())
            answers.push_back(o);
        else if (same->output != o.output && same->known != o.known && within(*same, o)) {
            const double score = std::max(same->score, o.score);
            if (o.open < same->open)
                *same = o;
            same->score = score;
        } else if (same->output != o.output && o.score > same->score)
            *same = o;
        else if (o.score > same->score)
            same->score = o.score;
    }
    std::stable_sort(answers.begin(), answers.end(),
                     [](const Outcome& a, const Outcome& b) { return a.score > b.score; });
    // A chain of the common pages is not doubted for a rival through the
    // others that reads about as well: KOI8-U and KOI8-R, CP1125 and CP866
    // differ in a few letters only, and the common pages are far commoner.
    auto common = [](const Chain& c) {
        return IsCommon(c.stored) && std::all_of(c.steps.begin(), c.steps.end(), [](const Step& s) {
                   return IsCommon(s.written) && IsCommon(s.readAs);
               });
    };
    // Where the rival through the others reads signs for a few capitals
    // that start words in the common one (Mac Cyrillic's "‘ормат" for
    // Windows-1251's "Формат"), it is not spared their cost: it is weighed
    // as if it had those letters too, each at its own mean. (Capitals that
    // start no word are the common one's misreading of signs: "З%sИ".)
    auto lead = [asIsText](const Outcome& other, const Outcome& c) {
        double score = other.score;
        const std::size_t fewer = c.letters > other.letters && c.heads > other.heads
                                      ? std::min(c.letters - other.letters, c.heads - other.heads)
                                      : 0;
        if (c.output != asIsText && other.letters > 0 && fewer * 10 <= c.letters)
            score += static_cast<double>(fewer) * other.score / static_cast<double>(other.letters);
        return score - c.score;
    };
    if (!common(answers.front().chain))
        for (std::size_t k = 1; k < answers.size(); ++k)
            if (common(answers[k].chain) && lead(answers.front(), answers[k]) / Temper < MinMargin) {
                std::rotate(answers.begin(), answers.begin() + static_cast<std::ptrdiff_t>(k),
                            answers.begin() + static_cast<std::ptrdiff_t>(k) + 1);
                break;
            }
    const Outcome& best = answers.front();
    double sum = 0;
    for (const Outcome& a : answers)
        sum += std::exp((a.score - best.score) / Temper);
    verdict.confidence = static_cast<int>(std::floor(100.0 / sum));
    verdict.letters = best.letters;
    verdict.chain = best.chain;
    verdict.throughout = best.throughout;
    verdict.russian = best.russian;
    verdict.languages = best.languages;
    double margin = INFINITY;
    for (std::size_t k = 1; k < answers.size(); ++k)
        if (!common(best.chain) || common(answers[k].chain)) {
            margin = (best.score - answers[k].score) / Temper;
            break;
        }
    const bool repairs = best.output != outcomes.front().output;
    if (best.letters < (best.fewLetters ? FewLetters : MinLetters)) {
        verdict.kind = Verdict::Kind::TooLittle;
        verdict.doubt = Verdict::Doubt::FewLetters;
    } else if (repairs && lettersFree && best.letters < 2 * MinLetters && best.latin >= 4 * best.letters) {
        // Latin text with a few Cyrillic letters, and another chain takes
        // the same marks away leaving none: the letters of this one may be
        // what it made of signs ("СЛіхіч" for "→").
        verdict.kind = Verdict::Kind::TooLittle;
        verdict.doubt = Verdict::Doubt::FewLetters;
    } else if (margin < MinMargin) {
        verdict.kind = Verdict::Kind::TooLittle;
        verdict.doubt = Verdict::Doubt::Close;
    } else if (!repairs && pageMargin < MinMargin) {
        verdict.kind = Verdict::Kind::TooLittle;
        verdict.doubt = Verdict::Doubt::Page;
    } else {
        verdict.kind = repairs ? Verdict::Kind::Repaired : Verdict::Kind::Right;
    }
    if (!repairs)
        verdict.chain = Chain{verdict.asIs, {}};
    return verdict;
}

Repairer::Repairer(const Verdict& verdict, Charset target)
    : chain_(verdict.chain), asIs_(verdict.asIs), markStep_(MarkStep(verdict.chain, verdict.asIs)), target_(target),
      repairs_(verdict.kind == Verdict::Kind::Repaired), throughout_(verdict.throughout), russian_(verdict.russian),
      languages_(verdict.languages)
{
}

bool Repairer::Undoes(std::u32string_view asIs, const Text& undone) const
{
    // The word marks only where the sequences do not mark the line enough.
    // Past what marks it, the count tells nothing more here.
    const std::size_t needed = MarksNeeded(HighOf(asIs));
    std::size_t marks = markStep_.written == Charset::Utf8 ? SequenceMarks(asIs, markStep_.readAs, needed) : 0;
    if (marks < needed)
        marks += WordMarks(asIs);
    const bool marked = marks >= needed;
    if (!marked && !throughout_)
        return false;  // neither broken nor taken along: the scores cannot tell
    // A marked line that undone reads better than as it is by the margin is
    // broken, however much better: its scoring as it is may stop there.
    const Scored u = ScoreOf(undone);
    const Scored a = ScoreOf(asIs, marked && u.letters > 1 ? u.score : -INFINITY);
    // (The residue told the chain apart from one a step short; with the
    // chain known, a line that carries its marks is damaged by it.)
    return Take(CallOf(&u, a, marked, marks, [] { return std::size_t{0}; }), u, a, throughout_, undone, asIs);
}

void Repairer::Line(std::string_view line, std::string& out)
{
    ++lines_;
    const bool cutBefore = cutBefore_;
    cutBefore_ = line.empty() || line.back() != '\n';
    Text& asIs = read_;
    Text& undone = undone_;
    // What cannot be read is lost, but the rest of the line can be repaired.
    const bool wellFormed = ReadLine(line, asIs_, asIs);
    const Text* chosen = &asIs;
    if (repairs_ &&
        std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        // Read strictly in the same page, the line reads the same whatever
        // stands for what means nothing.
        const Text* stored = &asIs;
        if (!wellFormed || chain_.stored != asIs_) {
            ReadLine(line, chain_.stored, stored_, Unreadable);
            stored = &stored_;
        }
        if (Apply(*stored, chain_, russian_, languages_, cutBefore, undone, spare_, bytes_) && undone != asIs &&
            Undoes(asIs, undone)) {
            chosen = &undone;
            ++repaired_;
        }
    }
    if (chosen == &undone || !wellFormed)
        lost_ += static_cast<std::size_t>(std::count(chosen->begin(), chosen->end(), Replacement));
    // Well-formed UTF-8 read and written as it is: its own bytes.
    if (chosen == &asIs && wellFormed && asIs_ == Charset::Utf8 && target_ == Charset::Utf8) {
        out.append(line);
        return;
    }
    if (target_ == Charset::Utf8) {
        const std::size_t at = out.size();
        out.resize(at + 4 * chosen->size());
        auto* w = reinterpret_cast<std::uint8_t*>(out.data() + at);
        for (const char32_t c : *chosen)
            w += recode::utf8::Encode(c, w);
        out.resize(static_cast<std::size_t>(reinterpret_cast<char*>(w) - out.data()));
        return;
    }
    for (const char32_t c : *chosen) {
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

std::size_t Repairer::CutPoint(std::string_view piece) const
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(piece.data());
    // Whether the text from here starts a character at every level of the
    // chain, looked at over its first few characters.
    auto clean = [&](std::size_t at) {
        if (p[at] < 0x80)
            return true;
        Text text;
        ReadAnyway(piece.substr(at, std::min<std::size_t>(32, piece.size() - at)), chain_.stored, text, Unreadable);
        if (text.empty() || text.front() == Unreadable)
            return false;
        for (auto step = chain_.steps.rbegin(); step != chain_.steps.rend(); ++step) {
            std::string bytes;
            for (const char32_t c : text) {
                const int b = ByteIn(step->readAs, c);
                if (b < 0)
                    break;
                bytes += static_cast<char>(b);
            }
            if (bytes.empty())
                return false;
            if (step->written == Charset::Utf8 && (static_cast<unsigned char>(bytes[0]) & 0xC0) == 0x80)
                return false;
            ReadAnyway(bytes, step->written, text, Unreadable);
            if (text.empty() || text.front() == Unreadable)
                return false;
        }
        return true;
    };
    const std::size_t from = piece.size() - std::min<std::size_t>(piece.size() / 2, 4096);
    for (std::size_t at = piece.size(); at > from; --at) {
        if (at == piece.size())
            continue;
        if (chain_.stored == Charset::Utf8 && (p[at] & 0xC0) == 0x80)
            continue;
        if (clean(at))
            return at;
    }
    return piece.size();
}

bool Rewrites(const Verdict& verdict, std::optional<Charset> target)
{
    if (verdict.kind == Verdict::Kind::Repaired)
        return true;
    return target && *target != verdict.asIs;
}

Result Repair(std::string_view text, std::optional<Charset> target)
{
    Result result;
    result.verdict = Judge(text);
    if (!Rewrites(result.verdict, target)) {
        result.text = text;
        result.lines = SplitLines(text).size();
        return result;
    }
    Repairer repairer(result.verdict, target.value_or(Charset::Utf8));
    for (const std::string_view line : SplitLines(text))
        repairer.Line(line, result.text);
    result.lines = repairer.Lines();
    result.linesRepaired = repairer.LinesRepaired();
    result.lost = repairer.Lost();
    result.unwritable = repairer.Unwritable();
    return result;
}

} // namespace recode::repair
