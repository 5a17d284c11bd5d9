// UTF-8 in and out of every page, held against a model written apart from
// the core: the set of all well-formed UTF-8 sequences and their prefixes,
// made by encoding every character, and the pages' own tables.
//
// - Decode gives the character, the invalid start or the cut-off start that
//   the model gives, at every position, never reading past what it is given.
// - A conversion from UTF-8, from an 8-bit page and between two pages writes
//   what the model writes and stops at the first invalid input or character
//   the target lacks, with its place (line, column, byte), or, told to omit
//   or transliterate, counts what it left out; the same fed whole or in
//   pieces of any length.
// - What was written goes back to the input it came from: the round trip
//   through every page for what that page can hold.
// - Every fast path takes what the model takes and writes what it writes.
//
// Input: a byte for the pages and the settings, a byte for the cuts, then
// the text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "recode/charsets.h"
#include "recode/convert.h"
#include "recode/fast_paths.h"
#include "recode/utf8.h"

namespace {

using recode::Charset;
using Bytes = std::vector<std::uint8_t>;

constexpr Charset EightBit[] = {Charset::Win1251, Charset::Koi8R, Charset::Dos866, Charset::Win1252,
                                Charset::Latin1, Charset::Koi8U, Charset::Iso8859_5, Charset::MacCyrillic};

// --- The model -------------------------------------------------------------

// A sequence of up to 4 bytes as one number: the bytes, then the length.
std::uint64_t Key(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < n; ++i)
        key = key << 8 | p[i];
    return key << 8 | n;
}

std::size_t ModelEncode(char32_t cp, std::uint8_t* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<std::uint8_t>(cp);
        return 1;
    }
    std::size_t n = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    for (std::size_t i = n - 1; i > 0; --i, cp >>= 6)
        out[i] = static_cast<std::uint8_t>(0x80 + (cp & 0x3F));
    static constexpr std::uint8_t Lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    out[0] = static_cast<std::uint8_t>(Lead[n] + cp);
    return n;
}

struct Model {
    std::vector<std::uint64_t> whole;     // every character's bytes, sorted
    std::vector<std::uint64_t> prefixes;  // every proper start of one, sorted

    Model()
    {
        for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            std::uint8_t bytes[4];
            const std::size_t n = ModelEncode(cp, bytes);
            whole.push_back(Key(bytes, n));
            for (std::size_t k = 1; k < n; ++k)
                prefixes.push_back(Key(bytes, k));
        }
        std::sort(whole.begin(), whole.end());
        std::sort(prefixes.begin(), prefixes.end());
        prefixes.erase(std::unique(prefixes.begin(), prefixes.end()), prefixes.end());
    }

    bool Whole(const std::uint8_t* p, std::size_t n) const { return Has(whole, Key(p, n)); }
    bool Prefix(const std::uint8_t* p, std::size_t n) const { return Has(prefixes, Key(p, n)); }

    // Looked up for every byte many times over: the fuzzer need not trace
    // these comparisons, which only slow it down.
    __attribute__((no_sanitize("coverage"))) static bool Has(const std::vector<std::uint64_t>& keys,
                                                              std::uint64_t key)
    {
        std::size_t low = 0, high = keys.size();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (keys[middle] < key)
                low = middle + 1;
            else
                high = middle;
        }
        return low < keys.size() && keys[low] == key;
    }
};

const Model& TheModel()
{
    static const Model model;
    return model;
}

char32_t ValueOf(const std::uint8_t* p, std::size_t n)
{
    if (n == 1)
        return p[0];
    char32_t cp = p[0] & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i)
        cp = cp << 6 | (p[i] & 0x3F);
    return cp;
}

struct Step {
    recode::utf8::Decoded kind;
    char32_t cp = 0;
    std::size_t length = 0;
};

// The character at p by the model: the longest start of p that is or could
// become a character.
Step ModelDecode(const std::uint8_t* p, std::size_t avail)
{
    using recode::utf8::Decoded;
    const Model& model = TheModel();
    for (std::size_t k = 1; k <= 4 && k <= avail; ++k) {
        if (model.Whole(p, k))
            return {Decoded::Character, ValueOf(p, k), k};
        if (!model.Prefix(p, k))
            return {Decoded::Invalid, 0, std::max<std::size_t>(1, k - 1)};
    }
    return {Decoded::Incomplete, 0, avail};
}

bool WellFormed(const Bytes& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const Step s = ModelDecode(text.data() + i, text.size() - i);
        if (s.kind != recode::utf8::Decoded::Character)
            return false;
        i += s.length;
    }
    return true;
}

struct Outcome {
    Bytes out;
    recode::Problem problem;
    std::uint64_t omittedCharacters = 0, omittedInvalid = 0;
};

// What a conversion writes, by the model.
Outcome ModelConvert(const recode::ConvertSettings& s, const Bytes& in)
{
    using recode::utf8::Decoded;
    Outcome o;
    const bool fromUtf8 = s.from == Charset::Utf8, toUtf8 = s.to == Charset::Utf8;
    std::uint64_t line = 1, column = 1;
    auto put = [&](char32_t cp) {
        std::uint8_t bytes[4];
        o.out.insert(o.out.end(), bytes, bytes + ModelEncode(cp, bytes));
    };
    // From an 8-bit page the mark comes first whatever follows; from UTF-8
    // with the first character, which may be the mark already.
    bool bomDue = toUtf8 && s.writeBom;
    if (bomDue && !fromUtf8) {
        put(0xFEFF);
        bomDue = false;
    }
    auto stop = [&](recode::Problem::Kind kind, std::size_t at) {
        o.problem.kind = kind;
        o.problem.line = line;
        o.problem.column = column;
        o.problem.offset = at;
    };
    for (std::size_t i = 0; i < in.size();) {
        char32_t cp;
        std::size_t length = 1;
        if (fromUtf8) {
            const Step step = ModelDecode(in.data() + i, in.size() - i);
            cp = step.cp;
            length = step.length;
            if (step.kind != Decoded::Character) {
                if (s.omit) {
                    ++o.omittedInvalid;
                    i += length;
                    continue;
                }
                stop(recode::Problem::Kind::Invalid, i);
                o.problem.bytes.assign(in.begin() + i, in.begin() + i + length);
                return o;
            }
        } else {
            cp = recode::CodePoints(s.from)[in[i]];
            if (cp == recode::Unassigned) {
                if (s.omit) {
                    ++o.omittedInvalid;
                    ++i;
                    continue;
                }
                stop(recode::Problem::Kind::Invalid, i);
                o.problem.bytes.assign(1, static_cast<char>(in[i]));
                return o;
            }
        }
        const bool mark = fromUtf8 && i == 0 && cp == 0xFEFF;
        if (bomDue) {
            bomDue = false;
            if (!mark)
                put(0xFEFF);
        }
        if (toUtf8) {
            put(cp);
        } else if (mark) {
            // A byte-order mark says UTF-8; an 8-bit page does without it.
        } else if (const int b = recode::ByteOf(s.to, cp); b >= 0) {
            o.out.push_back(static_cast<std::uint8_t>(b));
        } else {
            Bytes approximation;
            bool fits = s.transliterate;
            if (fits) {
                const std::string_view text = recode::Approximation(cp);
                const Bytes utf(reinterpret_cast<const std::uint8_t*>(text.data()),
                                reinterpret_cast<const std::uint8_t*>(text.data()) + text.size());
                fits = !text.empty() || cp == 0x00AD;
                for (std::size_t k = 0; fits && k < utf.size();) {
                    const Step a = ModelDecode(utf.data() + k, utf.size() - k);
                    const int code = recode::ByteOf(s.to, a.cp);
                    fits = a.kind == Decoded::Character && code >= 0;
                    approximation.push_back(static_cast<std::uint8_t>(code));
                    k += a.length;
                }
            }
            if (fits) {
                o.out.insert(o.out.end(), approximation.begin(), approximation.end());
            } else if (s.omit || s.transliterate) {
                ++o.omittedCharacters;
            } else {
                stop(recode::Problem::Kind::Unmappable, i);
                o.problem.codePoint = cp;
                return o;
            }
        }
        if (cp == '\n')
            ++line, column = 1;
        else
            ++column;
        i += length;
    }
    if (bomDue)
        put(0xFEFF);
    return o;
}

// --- The core, fed whole or in pieces ------------------------------------

// n bytes in an allocation of just that size, so that a read or write past
// them is caught.
class Exact {
public:
    Exact(const std::uint8_t* from, std::size_t n) : data_(new std::uint8_t[n]) { std::copy(from, from + n, data_.get()); }
    std::uint8_t* data() { return data_.get(); }

private:
    std::unique_ptr<std::uint8_t[]> data_;
};

Outcome Run(const recode::ConvertSettings& s, const Bytes& in, std::uint8_t cuts)
{
    Outcome o;
    recode::Converter converter(s);
    auto write = [&](auto&& convert, std::size_t n) {
        // The output has just the room promised, so a write past it is caught.
        const std::size_t room = recode::Converter::OutputBound(n);
        Exact out(Bytes(room, 0xA5).data(), room);
        const std::size_t written = convert(out.data());
        FUZZ_CHECK(written <= room, "%zu bytes written into room for %zu", written, room);
        o.out.insert(o.out.end(), out.data(), out.data() + written);
    };
    if (cuts == 0) {
        write([&](std::uint8_t* out) { return converter.Convert(in.data(), in.size(), out); }, in.size());
    } else {
        // The text's own bytes choose where it is cut; a zero makes an empty piece.
        for (std::size_t at = 0; at < in.size();) {
            std::size_t n = std::min<std::size_t>((in[at] ^ cuts) % 11, in.size() - at);
            if (n == 0) {
                Exact none(in.data(), 0);
                write([&](std::uint8_t* out) { return converter.Convert(none.data(), 0, out); }, 0);
                n = 1;
            }
            Exact piece(in.data() + at, n);
            write([&](std::uint8_t* out) { return converter.Convert(piece.data(), n, out); }, n);
            at += n;
        }
    }
    write([&](std::uint8_t* out) { return converter.Finish(out); }, 0);
    o.problem = converter.StoppedAt();
    FUZZ_CHECK(converter.Stopped() == (o.problem.kind != recode::Problem::Kind::None), "Stopped() disagrees");
    o.omittedCharacters = converter.OmittedCharacters();
    o.omittedInvalid = converter.OmittedInvalid();
    return o;
}

std::string Show(const Outcome& o)
{
    const recode::Problem& p = o.problem;
    return std::to_string(o.out.size()) + " bytes out, problem " + std::to_string(int(p.kind)) + " at line " +
           std::to_string(p.line) + " column " + std::to_string(p.column) + " byte " + std::to_string(p.offset) +
           " U+" + std::to_string(p.codePoint) + " (" + std::to_string(p.bytes.size()) + " bytes), omitted " +
           std::to_string(o.omittedCharacters) + " + " + std::to_string(o.omittedInvalid) + " invalid";
}

bool Same(const Outcome& a, const Outcome& b)
{
    const recode::Problem &x = a.problem, &y = b.problem;
    return a.out == b.out && x.kind == y.kind && x.line == y.line && x.column == y.column && x.offset == y.offset &&
           x.codePoint == y.codePoint && x.bytes == y.bytes && a.omittedCharacters == b.omittedCharacters &&
           a.omittedInvalid == b.omittedInvalid;
}

// Converts as the model says, fed whole and in pieces; gives what it wrote.
Outcome Check(const recode::ConvertSettings& s, const Bytes& in, std::uint8_t cuts, const char* what)
{
    const Outcome want = ModelConvert(s, in);
    for (const std::uint8_t c : {std::uint8_t(0), std::uint8_t(cuts | 1)}) {
        const Outcome got = Run(s, in, c);
        FUZZ_CHECK(Same(got, want), "%s %s, %s to %s, omit %d transliterate %d mark %d, %zu bytes in: %s; should be %s",
                   what, c ? "in pieces" : "whole", recode::DisplayName(s.from).data(), recode::DisplayName(s.to).data(), int(s.omit),
                   int(s.transliterate), int(s.writeBom), in.size(), Show(got).c_str(), Show(want).c_str());
    }
    if (s.to == Charset::Utf8)
        FUZZ_CHECK(WellFormed(want.out), "%s: the UTF-8 written is not well formed", what);
    return want;
}

// What the input held up to where a conversion stopped.
Bytes Before(const Bytes& in, const Outcome& o)
{
    const std::size_t end = o.problem.kind == recode::Problem::Kind::None ? in.size() : o.problem.offset;
    return Bytes(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(end));
}

void CheckDecode(const Bytes& text)
{
    // Each length the decoder may be given, in a buffer that ends there.
    for (std::size_t i = 0; i < text.size(); ++i)
        for (std::size_t avail = 1; avail <= 4 && avail <= text.size() - i; ++avail) {
            Exact piece(text.data() + i, avail);
            char32_t cp = 0;
            std::size_t length = 0;
            const auto kind = recode::utf8::Decode(piece.data(), avail, cp, length);
            const Step want = ModelDecode(text.data() + i, avail);
            FUZZ_CHECK(kind == want.kind && length == want.length &&
                           (kind != recode::utf8::Decoded::Character || cp == want.cp),
                       "byte %zu of %zu, %zu given: kind %d length %zu U+%X; should be kind %d length %zu U+%X", i,
                       text.size(), avail, int(kind), length, unsigned(cp), int(want.kind), want.length,
                       unsigned(want.cp));
            if (kind == recode::utf8::Decoded::Character) {
                std::uint8_t bytes[4];
                FUZZ_CHECK(recode::utf8::Encode(cp, bytes) == length && std::equal(bytes, bytes + length, piece.data()),
                           "U+%X encodes to other bytes", unsigned(cp));
            }
        }
}

// Every fast path against the model: what it takes converts as the model
// converts it, and it takes no part of a character.
void CheckFastPaths(Charset page, const Bytes& text)
{
    const recode::fast::ToUtf8Table to = recode::fast::MakeToUtf8(page);
    const recode::fast::FromUtf8Table from = recode::fast::MakeFromUtf8(page);
    recode::ConvertSettings toUtf8{page, Charset::Utf8};
    recode::ConvertSettings fromUtf8{Charset::Utf8, page};
    const std::size_t room = 3 * text.size() + 16;
    for (const recode::fast::Paths& path : recode::fast::AvailablePaths()) {
        {
            Exact in(text.data(), text.size());
            Exact out(Bytes(room, 0).data(), room);
            std::size_t written = 0;
            const std::size_t taken = path.toUtf8(to, in.data(), text.size(), out.data(), written);
            FUZZ_CHECK(taken <= text.size(), "%s: took %zu of %zu", path.name.data(), taken, text.size());
            const Outcome want = ModelConvert(toUtf8, Bytes(text.begin(), text.begin() + taken));
            FUZZ_CHECK(want.problem.kind == recode::Problem::Kind::None &&
                           Bytes(out.data(), out.data() + written) == want.out,
                       "%s into UTF-8 from %s: the %zu bytes taken came out wrong", path.name.data(),
                       recode::DisplayName(page).data(), taken);
        }
        {
            Exact in(text.data(), text.size());
            Exact out(Bytes(room, 0).data(), room);
            std::size_t written = 0;
            const std::size_t taken = path.fromUtf8(from, in.data(), text.size(), out.data(), written);
            FUZZ_CHECK(taken <= text.size(), "%s: took %zu of %zu", path.name.data(), taken, text.size());
            const Bytes took(text.begin(), text.begin() + taken);
            const Outcome want = ModelConvert(fromUtf8, took);
            FUZZ_CHECK(WellFormed(took) && want.problem.kind == recode::Problem::Kind::None &&
                           Bytes(out.data(), out.data() + written) == want.out,
                       "%s from UTF-8 into %s: the %zu bytes taken came out wrong", path.name.data(),
                       recode::DisplayName(page).data(), taken);
        }
    }
    Exact in(text.data(), text.size());
    Exact out(Bytes(text.size(), 0).data(), text.size());
    const std::size_t taken = recode::fast::CopyValidUtf8(in.data(), text.size(), out.data());
    const Bytes took(text.begin(), text.begin() + std::min(taken, text.size()));
    FUZZ_CHECK(taken <= text.size() && WellFormed(took) && std::equal(took.begin(), took.end(), out.data()) &&
                   (taken == text.size() ||
                    ModelDecode(text.data() + taken, text.size() - taken).kind != recode::utf8::Decoded::Character),
               "CopyValidUtf8 took %zu of %zu", taken, text.size());
}

// UTF-16 has no model here: the text's bytes as UTF-16 give the same
// whole and in pieces, UTF-8 written from them is well formed and goes
// back to the same units, and every UTF-16 fast path takes and writes what
// the plain one does.
void CheckUtf16(const Bytes& text, std::uint8_t cuts, bool omit, bool mark, Charset page)
{
    for (const Charset form : {Charset::Utf16LE, Charset::Utf16BE, Charset::Utf16}) {
        const char* name = recode::DisplayName(form).data();
        const recode::ConvertSettings toUtf8{form, Charset::Utf8, omit, false, mark};
        const Outcome whole = Run(toUtf8, text, 0), pieces = Run(toUtf8, text, cuts | 1);
        FUZZ_CHECK(Same(whole, pieces), "%s into UTF-8 whole: %s; in pieces: %s", name, Show(whole).c_str(),
                   Show(pieces).c_str());
        FUZZ_CHECK(WellFormed(whole.out), "%s into UTF-8: not well formed", name);
        if (!omit && !mark && form != Charset::Utf16) {
            const Outcome back = Run({Charset::Utf8, form}, whole.out, cuts);
            FUZZ_CHECK(back.problem.kind == recode::Problem::Kind::None && back.out == Before(text, whole),
                       "%s through UTF-8 and back differs", name);
        }
        const recode::ConvertSettings toPage{form, page, omit, !omit, false};
        FUZZ_CHECK(Same(Run(toPage, text, 0), Run(toPage, text, cuts | 1)), "%s into %s: pieces differ", name,
                   recode::DisplayName(page).data());
    }
    const std::size_t room = 3 * text.size() + 16;
    const auto& plain = recode::fast::AvailablePaths().front();
    for (const recode::fast::Paths& path : recode::fast::AvailablePaths())
        for (const bool big : {false, true})
            for (const bool from16 : {false, true}) {
                Exact in(text.data(), text.size());
                Exact want(Bytes(room, 0).data(), room), got(Bytes(room, 0).data(), room);
                std::size_t wantWritten = 0, gotWritten = 0;
                const auto run = [&](const recode::fast::Paths& p, std::uint8_t* out, std::size_t& written) {
                    return from16 ? p.utf16ToUtf8(in.data(), text.size(), big, out, written)
                                  : p.utf8ToUtf16(in.data(), text.size(), big, out, written);
                };
                const std::size_t wantTaken = run(plain, want.data(), wantWritten);
                const std::size_t gotTaken = run(path, got.data(), gotWritten);
                FUZZ_CHECK(gotTaken == wantTaken && gotWritten == wantWritten &&
                               std::equal(want.data(), want.data() + wantWritten, got.data()),
                           "%s %s UTF-16%s: took %zu, wrote %zu; plain took %zu, wrote %zu", path.name.data(),
                           from16 ? "from" : "to", big ? "BE" : "LE", gotTaken, gotWritten, wantTaken, wantWritten);
            }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Encode against the model for every character, once.
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        std::uint8_t got[4], want[4];
        const std::size_t n = recode::utf8::Encode(cp, got);
        FUZZ_CHECK(n == ModelEncode(cp, want) && std::equal(got, got + n, want), "U+%X encoded wrong", unsigned(cp));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const Charset page = EightBit[data[0] & 7];
    const Charset other = EightBit[data[0] >> 3 & 7];
    const bool omit = data[0] & 0x40, transliterate = data[0] & 0x80;
    const bool mark = data[1] & 1;
    const std::uint8_t cuts = data[1] >> 1;
    const Bytes text(data + 2, data + size);

    CheckDecode(text);
    CheckFastPaths(page, text);
    CheckUtf16(text, cuts, omit, mark, page);

    // The text as UTF-8 into the page and back.
    const Outcome down = Check({Charset::Utf8, page, omit, transliterate, false}, text, cuts, "from UTF-8");
    if (!omit && !transliterate) {
        Bytes held = Before(text, down);
        if (held.size() >= 3 && held[0] == 0xEF && held[1] == 0xBB && held[2] == 0xBF)
            held.erase(held.begin(), held.begin() + 3);
        const Outcome up = Check({page, Charset::Utf8}, down.out, cuts, "back into UTF-8");
        FUZZ_CHECK(up.out == held, "UTF-8 through %s and back: %zu bytes, should be %zu",
                   recode::DisplayName(page).data(), up.out.size(), held.size());
    }
    // UTF-8 to UTF-8: checked and copied.
    Check({Charset::Utf8, Charset::Utf8, omit, false, mark}, text, cuts, "UTF-8 to UTF-8");

    // The text as the page's bytes into UTF-8 and back.
    const Outcome up = Check({page, Charset::Utf8, omit, false, mark}, text, cuts, "into UTF-8");
    if (!omit) {
        Bytes written = up.out;
        if (mark)
            written.erase(written.begin(), written.begin() + 3);
        const Outcome back = Check({Charset::Utf8, page}, written, cuts, "back from UTF-8");
        FUZZ_CHECK(back.out == Before(text, up), "%s through UTF-8 and back: %zu bytes, should be %zu",
                   recode::DisplayName(page).data(), back.out.size(), Before(text, up).size());
    }
    // From one page to another, and back for what the second holds.
    const Outcome across = Check({page, other, omit, transliterate, false}, text, cuts, "between pages");
    if (!omit && !transliterate) {
        const Outcome back = Check({other, page}, across.out, cuts, "back between pages");
        FUZZ_CHECK(back.out == Before(text, across), "%s through %s and back differs",
                   recode::DisplayName(page).data(), recode::DisplayName(other).data());
    }
    return 0;
}
