// Measures how often the detection gives back the original text: ours,
// uchardet and libenca, on the corpus that scripts/gather-corpus.sh builds
// (its heldout/ part unless told otherwise), each language's files put in
// every character set that holds its letters and cut into pieces of 256
// bytes and 1 KiB, and whole. A piece is right when the character set named
// decodes it to the text it was made from, wrong when it decodes it to
// another, refused when no answer is given (or, for ours, when it says the
// evidence does not settle it). Pieces without a byte above 127 are left
// out: every answer reads them alike.
// Built only with -DRUCONV_CLI_DETECT_COMPARE=ON; not part of the program.
//
//   ruconv-detect-compare [--split tune|heldout] [--per-file N] [--show LANG/CHARSET/SIZE] CORPUS

#include <enca.h>
#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "recode/charset_names.h"
#include "recode/charsets.h"
#include "recode/detect.h"
#include "recode/utf8.h"

namespace {

namespace fs = std::filesystem;
using recode::Charset;
using Text = std::u32string;

// Never fails: bytes that do not decode become U+FFFD, so damaged input still gives a text that
// can be compared.
Text FromUtf8(const std::string& s)
{
    Text out;
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        std::size_t n = 0;
        if (recode::utf8::Decode(p + i, s.size() - i, cp, n) != recode::utf8::Decoded::Character) {
            cp = 0xFFFD;
            // At least one byte is skipped after a failed decode, or the loop would stay at the
            // same place.
            n = std::max<std::size_t>(n, 1);
        }
        out += cp;
        i += n;
    }
    return out;
}

struct Encoding {
    const char* name;  // as the table shows it
    Charset charset;
};

// The character sets each language's text is put in: every 8-bit page that
// holds all of its letters (Ukrainian's rare ґ aside), UTF-8 and UTF-16.
struct LanguageCase {
    // Also the name of the language's directory in the corpus, and what the language code named by
    // our detector is compared with.
    const char* code;
    const char* enca;  // the language libenca is told; it knows no Serbian nor Macedonian
    std::u32string letters;
};

const LanguageCase Languages[] = {
    {"ru", "ru", U"абвгдеёжзийклмнопрстуфхцчшщъыьэюя"},
    {"uk", "uk", U"абвгдеєжзиіїйклмнопрстуфхцчшщьюя"},
    {"be", "be", U"абвгдеёжзійклмнопрстуўфхцчшыьэюя"},
    {"bg", "bg", U"абвгдежзийклмнопрстуфхцчшщъьюя"},
    {"sr", "ru", U"абвгдђежзијклљмнњопрстћуфхцчџш"},
    {"mk", "ru", U"абвгдѓежзѕијклљмнњопрстќуфхцчџш"},
};

const Encoding Pages[] = {
    {"cp1251", Charset::Win1251},         {"koi8-r", Charset::Koi8R},   {"koi8-u", Charset::Koi8U},
    {"cp866", Charset::Dos866},           {"cp1125", Charset::Cp1125},  {"iso-8859-5", Charset::Iso8859_5},
    {"mac-cyrillic", Charset::MacCyrillic}, {"utf-8", Charset::Utf8},   {"utf-16le", Charset::Utf16LE},
};

bool Is8Bit(Charset c) { return c != Charset::Utf8 && c != Charset::Utf16LE && c != Charset::Utf16BE && c != Charset::Utf16; }

// Unicode encodings pass at once; an 8-bit page fails on the first letter that has no byte in it.
// KOI8-R is thus left out for Ukrainian, as it lacks є, і and ї.
bool Holds(Charset c, const std::u32string& letters)
{
    if (!Is8Bit(c))
        return true;
    for (const char32_t l : letters)
        if (recode::ByteOf(c, l) < 0)
            return false;
    return true;
}

// The text in an encoding, what the encoding lacks as '?'; the text it then stands for.
std::string Encode(const Text& text, Charset c, Text& truth)
{
    // The truth is built beside the bytes, one code point for each character of the input, with
    // the same replacements the bytes have.
    std::string out;
    truth.clear();
    for (char32_t cp : text) {
        if (c == Charset::Utf8) {
            if (cp < 0x80) {
                out += static_cast<char>(cp);
            } else if (cp < 0x800) {
                // U+0430 takes this branch: 0x430 >> 6 is 0x10, giving D0, and the low six bits
                // are 0x30, giving B0.
                out += static_cast<char>(0xC0 | cp >> 6);
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                out += static_cast<char>(0xE0 | cp >> 12);
                out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | cp >> 18);
                out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
                out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            }
        } else if (c == Charset::Utf16LE) {
            auto unit = [&out](char32_t u) {
                out += static_cast<char>(u & 0xFF);
                out += static_cast<char>(u >> 8);
            };
            if (cp >= 0x10000) {
                // The 20 bits left after taking off 0x10000 are split into two tens. For U+1F600
                // they are 0xF600: the upper ten are 0x3D, giving D83D, the lower ten 0x200,
                // giving DE00.
                unit(0xD800 + ((cp - 0x10000) >> 10));
                unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                unit(cp);
            }
        } else {
            const int b = recode::ByteOf(c, cp);
            // cp is the loop's own copy; changing it puts the same '?' into the truth, so a
            // character the page lacks is not held against the detectors.
            if (b < 0)
                cp = '?';
            out += static_cast<char>(b < 0 ? '?' : b);
        }
        truth += cp;
    }
    return out;
}

// Gives no text for an odd number of bytes, for a low surrogate without a high one before it, or
// for a high one followed by anything but a low one.
std::optional<Text> Utf16(const std::string& s, bool big, bool skipMark)
{
    if (s.size() % 2)
        return std::nullopt;
    Text out;
    // The high surrogate waiting for its partner, or zero when none is waiting; zero is never a
    // surrogate, so it can mark that.
    char32_t high = 0;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
        const char32_t u = big ? (a << 8 | b) : (b << 8 | a);
        // Only the first unit can be a byte order mark. Later ones are kept as characters.
        if (i == 0 && skipMark && u == 0xFEFF)
            continue;
        if (u >= 0xD800 && u < 0xDC00) {
            if (high)
                return std::nullopt;
            high = u;
        } else if (u >= 0xDC00 && u < 0xE000) {
            if (!high)
                return std::nullopt;
            // Puts the two tens of bits together again: D83D DE00 gives 0x10000 + 0xF400 + 0x200,
            // which is U+1F600.
            out += 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00);
            high = 0;
        } else {
            if (high)
                return std::nullopt;
            out += u;
        }
    }
    return out;
}

// Reads bytes in one of our own character sets. A byte the 8-bit page does not assign makes the
// whole result empty, which Judge counts as wrong; bad UTF-8 gives replacement characters instead.
std::optional<Text> Decode(const std::string& s, Charset c)
{
    if (c == Charset::Utf8)
        return FromUtf8(s);
    if (c == Charset::Utf16LE || c == Charset::Utf16BE)
        return Utf16(s, c == Charset::Utf16BE, false);
    if (c == Charset::Utf16) {
        // Without a leading FE the bytes are taken as little-endian, whether they start with FF FE
        // or have no mark at all.
        const bool big = s.size() >= 2 && static_cast<unsigned char>(s[0]) == 0xFE;
        return Utf16(s, big, true);
    }
    const auto& table = recode::CodePoints(c);
    Text out;
    for (const char ch : s) {
        const char32_t cp = table[static_cast<unsigned char>(ch)];
        if (cp == recode::Unassigned)
            return std::nullopt;
        out += cp;
    }
    return out;
}

// Reads bytes in a character set named by uchardet or libenca, whose names our own tables need not
// know. An unknown name, an invalid sequence or input left over gives no text.
std::optional<Text> IconvDecode(const std::string& s, const char* name)
{
    iconv_t cd = iconv_open("UTF-32LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // Four bytes of UTF-32 for each byte of input, with some to spare, so that a failed conversion
    // means bad input and not a full buffer.
    std::string out(s.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(s.data());
    std::size_t inLeft = s.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || inLeft)
        return std::nullopt;
    out.resize(out.size() - outLeft);
    Text t(out.size() / 4, 0);
    // The bytes are copied as they are into char32_t, which fits UTF-32LE on a little-endian
    // machine only.
    std::memcpy(t.data(), out.data(), t.size() * 4);
    // The mark is not part of the text the piece was made from, so leaving it in would turn a
    // right answer into a wrong one.
    if (!t.empty() && t[0] == 0xFEFF && std::strncmp(name, "UTF-16", 6) == 0)
        t.erase(0, 1);
    return t;
}

// The values are column numbers in Tally::n, and Cell prints the columns in this order, so the
// order here must not change on its own.
enum class Answer { Right, Wrong, Refused };

// An answer that cannot decode the piece is wrong, not refused: refused is only for a detector
// that named nothing.
Answer Judge(const std::optional<Text>& got, const Text& truth, bool answered)
{
    if (!answered)
        return Answer::Refused;
    return got && *got == truth ? Answer::Right : Answer::Wrong;
}

// Language is set from the verdict whatever the answer is, but the caller counts it only when the
// character set was right.
Answer Ours(const std::string& s, const Text& truth, recode::Language& language)
{
    recode::Detector d;
    d.Feed(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    d.End();
    const recode::Verdict v = d.Result();
    language = v.language;
    using Kind = recode::Verdict::Kind;
    switch (v.kind) {
    case Kind::Decided:
    case Kind::Utf16: return Judge(Decode(s, v.charset), truth, true);
    // A UTF-8 verdict with too little evidence counts as refused, even where the piece would
    // decode rightly.
    case Kind::Utf8: return Judge(FromUtf8(s), truth, v.evidence >= recode::Detector::MinEvidence);
    default: return Answer::Refused;
    }
}

// One handle serves all the pieces, so it is reset first, or the bytes of the last piece would
// count towards this one. A null or empty name means no answer.
Answer Uchardet(uchardet_t ud, const std::string& s, const Text& truth)
{
    uchardet_reset(ud);
    uchardet_handle_data(ud, s.data(), s.size());
    uchardet_data_end(ud);
    const char* name = uchardet_get_charset(ud);
    if (!name || !*name)
        return Answer::Refused;
    return Judge(IconvDecode(s, name), truth, true);
}

// The analyser has been told the piece's language, which the other two detectors are not, so its
// figures rest on more knowledge than theirs.
Answer Enca(EncaAnalyser enca, const std::string& s, const Text& truth)
{
    const EncaEncoding e = enca_analyse_const(enca, reinterpret_cast<const unsigned char*>(s.data()), s.size());
    if (e.charset == ENCA_CS_UNKNOWN)
        return Answer::Refused;
    const char* name = enca_charset_name(e.charset, ENCA_NAME_STYLE_ICONV);
    if (!name)
        return Answer::Wrong;  // a charset iconv does not know: not the text's
    return Judge(IconvDecode(s, name), truth, true);
}

struct Tally {
    std::size_t n[3][3] = {};  // detector, answer
    std::size_t samples = 0;
    std::size_t languages[3] = {};  // ours right on an 8-bit page: its language named right, wrong, not named
    // Adds counts and not percentages, so in the summary tables a row with many pieces weighs more
    // than one with few.
    void Add(const Tally& t)
    {
        samples += t.samples;
        for (int k = 0; k < 3; ++k)
            languages[k] += t.languages[k];
        for (int d = 0; d < 3; ++d)
            for (int a = 0; a < 3; ++a)
                n[d][a] += t.n[d][a];
    }
};

std::string Read(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::string Cell(const Tally& t, int d)
{
    char buf[64];
    // With no samples the divisor is 1 and the cell shows zeros instead of dividing by zero.
    const double n = t.samples ? static_cast<double>(t.samples) : 1.0;
    std::snprintf(buf, sizeof buf, "%5.1f / %4.1f / %4.1f", 100.0 * static_cast<double>(t.n[d][0]) / n,
                  100.0 * static_cast<double>(t.n[d][1]) / n, 100.0 * static_cast<double>(t.n[d][2]) / n);
    return buf;
}

void Row(const std::string& a, const std::string& b, const std::string& c, const Tally& t)
{
    std::printf("| %s | %s | %s | %zu | %s | %s | %s |\n", a.c_str(), b.c_str(), c.c_str(), t.samples, Cell(t, 0).c_str(),
                Cell(t, 1).c_str(), Cell(t, 2).c_str());
}

} // namespace

// For each language, encoding and size, cuts the texts into pieces, asks the three detectors about
// the same piece and counts their answers. The detailed rows are printed as they are done, the two
// summaries from the maps at the end.
int main(int argc, char** argv)
{
    std::string split = "heldout", show;
    std::size_t perFile = 12;
    fs::path corpus;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--split" && i + 1 < argc)
            split = argv[++i];
        else if (a == "--per-file" && i + 1 < argc)
            perFile = std::stoul(argv[++i]);
        else if (a == "--show" && i + 1 < argc)
            show = argv[++i];
        else
            corpus = a;
    }
    if (corpus.empty()) {
        std::fprintf(stderr, "usage: %s [--split tune|heldout] [--per-file N] [--show LANG/CHARSET/SIZE] CORPUS\n",
                     argv[0]);
        return 2;
    }
    uchardet_t ud = uchardet_new();
    const std::size_t sizes[] = {256, 1024, 0};  // 0: whole files
    auto sizeName = [](std::size_t s) { return s == 0 ? std::string("whole") : std::to_string(s) + " B"; };

    std::map<std::size_t, Tally> bySize;
    // The map is sorted by language and then size, and whole files have size 0, so they come
    // before 256 and 1024 in this summary. The last table goes through sizes instead and has them
    // at the end.
    std::map<std::pair<std::string, std::size_t>, Tally> byLanguage;
    std::printf("Right / wrong / refused, %% of the pieces, on the %s part.\n\n", split.c_str());
    std::printf("| Language | Charset | Size | Pieces | ours | uchardet | enca |\n|---|---|---|---|---|---|---|\n");
    for (const LanguageCase& lang : Languages) {
        std::vector<Text> texts;
        // A language without a directory in the chosen part is passed over, so a partial corpus
        // still gives a table.
        const fs::path dir = corpus / split / lang.code;
        if (!fs::is_directory(dir))
            continue;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(dir))
            files.push_back(e.path());
        // Directory entries come in no set order; sorting makes the pieces printed by --show come
        // out in the same order in each run.
        std::sort(files.begin(), files.end());
        for (const auto& f : files)
            texts.push_back(FromUtf8(Read(f)));
        EncaAnalyser enca = enca_analyser_alloc(lang.enca);
        enca_set_threshold(enca, 1.38);
        for (const Encoding& enc : Pages) {
            if (!Holds(enc.charset, lang.letters))
                continue;
            for (const std::size_t size : sizes) {
                Tally t;
                // The --show argument must equal this key exactly, with the space and unit that
                // sizeName adds: "ru/cp1251/256 B", or "ru/cp1251/whole".
                const std::string key = std::string(lang.code) + "/" + enc.name + "/" + sizeName(size);
                for (const Text& text : texts) {
                    Text truth;
                    const std::string all = Encode(text, enc.charset, truth);
                    std::vector<std::pair<std::size_t, std::size_t>> cuts;  // bytes
                    // A text no longer than the wanted size gives no piece of that size; it is
                    // counted only among the whole files.
                    if (size == 0 || all.size() <= size) {
                        if (size == 0)
                            cuts.push_back({0, all.size()});
                    } else {
                        // Spreads the pieces over the text. With 10000 bytes, size 256 and 12 a
                        // file, 39 would fit, so count is 12 and step is 9744 / 12 = 812: the
                        // pieces start at 0, 812 and so on up to 8932.
                        const std::size_t count = std::min(perFile, all.size() / size);
                        const std::size_t step = (all.size() - size) / std::max<std::size_t>(count, 1);
                        for (std::size_t k = 0; k < count; ++k) {
                            std::size_t at = k * step, end = at + size;
                            // Whole characters: UTF-8 pieces start on a lead byte, UTF-16 ones on a unit
                            // that is no low surrogate.
                            auto cont = [&](std::size_t i) {
                                if (enc.charset == Charset::Utf8)
                                    return i < all.size() && (static_cast<unsigned char>(all[i]) & 0xC0) == 0x80;
                                // In UTF-16LE a position is inside a character when it is odd, or
                                // when the high byte of the unit there is DC to DF, a low
                                // surrogate.
                                if (enc.charset == Charset::Utf16LE)
                                    return i % 2 != 0 ||
                                           (i + 1 < all.size() && (static_cast<unsigned char>(all[i + 1]) & 0xFC) == 0xDC);
                                return false;
                            };
                            // The start moves forward and the end back, so a piece may come out a
                            // few bytes short of the size but never over it.
                            while (at < end && cont(at))
                                ++at;
                            while (end > at && cont(end))
                                --end;
                            cuts.push_back({at, end});
                        }
                    }
                    for (const auto& [at, end] : cuts) {
                        const std::string piece = all.substr(at, end - at);
                        bool high = false;
                        for (const char c : piece)
                            high = high || static_cast<unsigned char>(c) >= 128;
                        // UTF-16 is let through because its Cyrillic can lack high bytes
                        // altogether: U+0430 is 30 04. The check on the decoded characters below
                        // then drops pieces that are plain ASCII.
                        if (!high && enc.charset != Charset::Utf16LE)
                            continue;
                        // The text to match is decoded from the piece itself, so it already has
                        // the '?' replacements. Encode wrote only what the encoding holds and the
                        // cuts keep characters whole, so a value is expected here.
                        const Text want = Decode(piece, enc.charset).value();
                        if (std::none_of(want.begin(), want.end(), [](char32_t c) { return c >= 128; }))
                            continue;
                        recode::Language named = recode::Language::Unknown;
                        const Answer a[3] = {Ours(piece, want, named), Uchardet(ud, piece, want),
                                             Enca(enca, piece, want)};
                        // The language is counted only where our character set was right and the
                        // page is 8-bit. The index follows Tally::languages: 2 for none named, 0
                        // for the right one, 1 for another.
                        if (a[0] == Answer::Right && Is8Bit(enc.charset))
                            ++t.languages[named == recode::Language::Unknown       ? 2
                                          : recode::LanguageCode(named) == lang.code ? 0
                                                                                     : 1];
                        ++t.samples;
                        for (int d = 0; d < 3; ++d)
                            ++t.n[d][static_cast<int>(a[d])];
                        if (key == show && a[0] != Answer::Right) {
                            // Ours gives back only the answer and the language, so the detector
                            // runs again here to show the whole verdict.
                            recode::Detector d;
                            d.Feed(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
                            d.End();
                            const auto v = d.Result();
                            std::printf("-- %s: kind %d %s/%s confidence %d\n", a[0] == Answer::Wrong ? "WRONG" : "refused",
                                        int(v.kind), std::string(recode::CharsetName(v.charset)).c_str(),
                                        std::string(recode::CharsetName(v.other)).c_str(), v.confidence);
                            std::string u8;
                            for (char32_t c : want) {
                                Text dummy;
                                // Goes through UTF-8 whatever encoding the piece was in, so that
                                // the listing is readable in one terminal; the truth that Encode
                                // fills is not needed.
                                u8 += Encode(Text(1, c), Charset::Utf8, dummy);
                            }
                            std::printf("%s\n", u8.c_str());
                        }
                    }
                }
                // A combination without pieces prints no row and adds nothing to the summaries.
                if (!t.samples)
                    continue;
                Row(lang.code, enc.name, sizeName(size), t);
                bySize[size].Add(t);
                byLanguage[{lang.code, size}].Add(t);
            }
        }
        enca_analyser_free(enca);
    }
    std::printf("\n| Language | Size | Pieces | ours | uchardet | enca | our language named: right / wrong / not |\n"
                "|---|---|---|---|---|---|---|\n");
    for (const auto& [k, t] : byLanguage) {
        // The shares are of the pieces whose language was counted, not of all samples; the floor
        // of 1 avoids dividing by zero when there were none.
        const double named = static_cast<double>(std::max<std::size_t>(1, t.languages[0] + t.languages[1] + t.languages[2]));
        std::printf("| %s | %s | %zu | %s | %s | %s | %5.1f / %4.1f / %4.1f |\n", k.first.c_str(),
                    sizeName(k.second).c_str(), t.samples, Cell(t, 0).c_str(), Cell(t, 1).c_str(), Cell(t, 2).c_str(),
                    100.0 * static_cast<double>(t.languages[0]) / named, 100.0 * static_cast<double>(t.languages[1]) / named,
                    100.0 * static_cast<double>(t.languages[2]) / named);
    }
    std::printf("\n| Size | Pieces | ours | uchardet | enca |\n|---|---|---|---|---|\n");
    for (const std::size_t size : sizes) {
        // Looking up a size that had no pieces makes an empty tally, so its row still appears,
        // with zeros.
        const Tally& t = bySize[size];
        std::printf("| %s | %zu | %s | %s | %s |\n", sizeName(size).c_str(), t.samples, Cell(t, 0).c_str(),
                    Cell(t, 1).c_str(), Cell(t, 2).c_str());
    }
    uchardet_delete(ud);
}
