// The C face of the core: each call a thin wrapper over the core's own, so
// that what the core learns the library has at once.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "recode/api/api_internal.h"
#include "recode/charset_names.h"
#include "recode/convert.h"
#include "recode/detect.h"
#include "recode/repair.h"
#include "recode/names.h"
#include "recode/rules.h"
#include "recode/translate.h"
#include "recode/utf8.h"
#include "ruconv/ruconv.h"

#ifndef RUCONV_VERSION_TEXT
#error "RUCONV_VERSION_TEXT is set by the build"
#endif

namespace ruconv_api {

// A null name gives the same empty answer as an unknown one, so callers that look up a charset
// need no null check of their own and report RUCONV_ERROR_CHARSET for both.
std::optional<recode::Charset> CharsetNamed(const char* name)
{
    if (!name)
        return std::nullopt;
    return recode::CharsetFromName(name);
}

// Takes the names CharsetFromName knows and, after them, the exact display names. The conversion
// calls use the stricter CharsetNamed; this wider lookup serves ruconv_charset_display_name and
// ruconv_charset_byte_of.
std::optional<recode::Charset> AnyCharsetNamed(const char* name)
{
    if (const auto c = CharsetNamed(name))
        return c;
    // The name is tested in the loop condition because a null one gets this far: CharsetNamed
    // answers it with nothing, and comparing it with a display name would read through the null.
    // The casts need the Charset values to run from 0 to CharsetCount - 1 without gaps.
    for (int i = 0; name && i < recode::CharsetCount; ++i)
        if (recode::DisplayName(static_cast<recode::Charset>(i)) == name)
            return static_cast<recode::Charset>(i);
    return std::nullopt;
}

// True when no bit outside allowed is set. With allowed 0b0111, flags 0b0101 leave 0 and pass,
// while 0b1001 leave 0b1000 and are refused, so a caller learns of an unknown flag instead of
// having it ignored.
bool ConvertFlagsValid(unsigned flags, unsigned allowed) { return (flags & ~allowed) == 0; }

// Turns the C flag bits into the core's settings. Bits it does not know are dropped silently here,
// so both callers run ConvertFlagsValid first.
recode::ConvertSettings SettingsOf(recode::Charset from, recode::Charset to, unsigned flags)
{
    recode::ConvertSettings s{from, to};
    s.omit = (flags & RUCONV_SKIP_INVALID) != 0;
    s.transliterate = (flags & RUCONV_TRANSLIT) != 0;
    s.writeBom = (flags & RUCONV_WRITE_BOM) != 0;
    return s;
}

// Fills the C struct from the core's problem. The struct is zeroed first, so fields that do not
// belong to the kind read as 0, and a problem of kind None leaves the whole of it zero.
void PlaceOf(const recode::Problem& p, recode::Charset from, ruconv_place& place)
{
    place = ruconv_place{};
    switch (p.kind) {
    case recode::Problem::Kind::None: return;
    case recode::Problem::Kind::Unmappable:
        place.kind = RUCONV_FAILURE_UNMAPPABLE;
        place.code_point = static_cast<std::uint32_t>(p.codePoint);
        // The length is that of the character in the source, worked out from its code point, since
        // this kind is reported by character and not by bytes. U+20AC takes 2 bytes in UTF-16 and
        // 3 in UTF-8; U+1F600 takes 4 in either, in UTF-16 as a surrogate pair. Any other source
        // charset counts one byte to a character.
        if (recode::IsUtf16(from))
            place.length = p.codePoint < 0x10000 ? 2 : 4;
        else if (from == recode::Charset::Utf8)
            place.length = p.codePoint < 0x80 ? 1 : p.codePoint < 0x800 ? 2 : p.codePoint < 0x10000 ? 3 : 4;
        else
            place.length = 1;
        break;
    case recode::Problem::Kind::Invalid:
        place.kind = RUCONV_FAILURE_INVALID;
        // The length is cut to what place.bytes can hold, and the copy below relies on that cut to
        // stay inside the array.
        place.length = static_cast<std::uint32_t>(std::min(p.bytes.size(), sizeof place.bytes));
        std::memcpy(place.bytes, p.bytes.data(), place.length);
        break;
    }
    // Reached for both failure kinds, as None has returned above.
    place.line = p.line;
    place.column = p.column;
    place.offset = p.offset;
}

ruconv_status StatusOf(const recode::Problem& p)
{
    switch (p.kind) {
    case recode::Problem::Kind::None: return RUCONV_OK;
    case recode::Problem::Kind::Unmappable: return RUCONV_ERROR_UNMAPPABLE;
    case recode::Problem::Kind::Invalid: return RUCONV_ERROR_INVALID;
    }
    // Reached only by a value outside the enumeration; each named kind returns from the switch.
    return RUCONV_OK;
}

// Puts the steps into words in the order the chain holds them. Steps A to B and C to D, stored in
// E, give "A read as B, then C read as D, kept in E"; the last part is left out when the text is
// stored in UTF-8.
std::string DescribeChain(const recode::repair::Chain& chain)
{
    std::string text;
    for (const recode::repair::Step& step : chain.steps) {
        std::string one = std::string(recode::DisplayName(step.written)) + " read as " +
                          std::string(recode::DisplayName(step.readAs));
        text = text.empty() ? one : text + ", then " + one;
    }
    // Without steps there is nothing to join, so the text names the stored charset alone, UTF-8
    // included.
    if (chain.steps.empty())
        return "as it is, in " + std::string(recode::DisplayName(chain.stored));
    if (chain.stored != recode::Charset::Utf8)
        text += ", kept in " + std::string(recode::DisplayName(chain.stored));
    return text;
}

} // namespace ruconv_api

using namespace ruconv_api;

// Owns the strings whose pointers the ruconv_verdict_ accessors hand out, so those pointers last
// until ruconv_verdict_free. An empty string means "not known" and goes out as null. charset is
// filled only for a decided or damaged verdict; best may hold the likeliest guess for the others.
struct ruconv_verdict {
    ruconv_verdict_kind kind = RUCONV_VERDICT_NO_LETTERS;
    std::string charset, best, language, chain;
    int confidence = 0;
};

// Keeps the core's whole result, so the accessors read counts and text straight from it. The chain
// is put into words once, in ruconv_repair, so that a plain pointer to it can be returned later.
struct ruconv_repaired {
    recode::repair::Result result;
    ruconv_repair_kind kind = RUCONV_REPAIR_NO_LETTERS;
    std::string chain;
};

namespace {

// The pointer leads into the string itself, so it lasts only as long as the struct that holds the
// string, and only while the string is not changed.
const char* OrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// As snprintf: at most size bytes, the last a NUL; the whole text's length.
std::size_t CopyText(std::string_view s, char* text, std::size_t size)
{
    // With a null text or size 0 nothing is written and the call only measures. "abcdef" into 4
    // bytes gives "abc" and a NUL and returns 6; a result not below size tells the caller that the
    // text was cut.
    if (text && size) {
        const std::size_t k = std::min(s.size(), size - 1);
        std::memcpy(text, s.data(), k);
        text[k] = 0;
    }
    return s.size();
}

// Nothing the core does throws but for memory.
template <typename F> ruconv_status Guarded(F&& f) noexcept
{
    // Exceptions must not pass into a C caller, and as the function is noexcept one that escaped
    // would end the program. Output pointers are set inside f only after the work that can throw,
    // so on failure they keep the null or 0 stored before the call.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return RUCONV_ERROR_MEMORY;
    } catch (...) {
        return RUCONV_ERROR_MEMORY;
    }
}

} // namespace

extern "C" {

// The texts are string literals: they last as long as the program and must not be freed. A number
// outside the enumeration falls past the switch to "unknown status".
const char* ruconv_status_text(ruconv_status status)
{
    switch (status) {
    case RUCONV_OK: return "success";
    case RUCONV_ERROR_ARGUMENT: return "invalid argument";
    case RUCONV_ERROR_CHARSET: return "unknown character set";
    case RUCONV_ERROR_UNMAPPABLE: return "a character has no code in the target character set";
    case RUCONV_ERROR_INVALID: return "invalid input";
    case RUCONV_ERROR_SPACE: return "output buffer too small";
    case RUCONV_ERROR_MEMORY: return "out of memory";
    case RUCONV_ERROR_STOPPED: return "the conversion stopped at an earlier failure";
    case RUCONV_ERROR_UNDECIDED: return "too little evidence";
    case RUCONV_ERROR_BINARY: return "looks like binary data";
    case RUCONV_ERROR_BROKEN_UTF8: return "looks like UTF-8 with broken sequences";
    case RUCONV_ERROR_OPEN_INPUT: return "cannot open the input";
    case RUCONV_ERROR_READ: return "cannot read the input";
    case RUCONV_ERROR_CREATE: return "cannot create the output";
    case RUCONV_ERROR_WRITE: return "cannot write the output";
    case RUCONV_ERROR_FINISH: return "cannot finish the output";
    case RUCONV_ERROR_SAME_FILE: return "the output is the input itself";
    case RUCONV_ERROR_EXISTS: return "the output exists already";
    case RUCONV_ERROR_SYSTEM: return "a system call failed";
    case RUCONV_ERROR_NOT_REGULAR: return "not a regular file";
    case RUCONV_ERROR_ENDED_EARLY: return "the file ended sooner than its size said";
    case RUCONV_ERROR_EMPTY_NAME: return "the file name is empty";
    case RUCONV_ERROR_TEMPORARIES: return "too many temporary files at once";
    case RUCONV_ERROR_CHANGED: return "the name leads to another file than before";
    case RUCONV_ERROR_FILTER: return "the filter stopped the transfer";
    }
    return "unknown status";
}

const char* ruconv_version(void) { return RUCONV_VERSION_TEXT; }
int ruconv_version_major(void) { return RUCONV_VERSION_MAJOR_NUMBER; }

size_t ruconv_convert_bound(size_t n) { return recode::Converter::OutputBound(n); }

const char* ruconv_charset_canonical(const char* name)
{
    const auto c = CharsetNamed(name);
    // Only the pointer goes out and the length is lost, so the characters behind a charset name
    // must end in a NUL and outlive the call.
    return c ? recode::CharsetName(*c).data() : nullptr;
}

const char* ruconv_charset_list(void)
{
    // Built at the first call and kept until the program ends, so the pointer stays good and later
    // calls return the same one.
    static const std::string list = recode::CharsetList();
    return list.c_str();
}

ruconv_status ruconv_converter_new(const char* from, const char* to, unsigned flags, ruconv_converter** converter)
{
    // Checked before anything is written: with wrong flags the caller's *converter stays as it
    // was, while from here on a failure leaves it null.
    if (!converter || !ConvertFlagsValid(flags, RUCONV_SKIP_INVALID | RUCONV_TRANSLIT | RUCONV_WRITE_BOM))
        return RUCONV_ERROR_ARGUMENT;
    *converter = nullptr;
    const auto f = CharsetNamed(from), t = CharsetNamed(to);
    if (!f || !t)
        return RUCONV_ERROR_CHARSET;
    return Guarded([&] {
        *converter = new ruconv_converter(SettingsOf(*f, *t, flags));
        return RUCONV_OK;
    });
}

void ruconv_converter_free(ruconv_converter* converter) { delete converter; }

// Needs room for the worst case of n bytes and not merely for what this piece will yield. A null
// in is allowed when n is 0, but out must be given even then.
ruconv_status ruconv_converter_feed(ruconv_converter* c, const void* in, size_t n, void* out, size_t out_size,
                                    size_t* written)
{
    // Set before any check, so a caller who adds up *written without looking at the status adds 0
    // for a refused piece.
    if (written)
        *written = 0;
    if (!c || !written || (!in && n) || !out)
        return RUCONV_ERROR_ARGUMENT;
    // After a failure further pieces are refused as long as the converter counts as stopped, so
    // output cannot go on past the place of the failure unnoticed.
    if (c->converter.Stopped())
        return RUCONV_ERROR_STOPPED;
    // The refusal comes before Convert sees the piece, so the same input can be fed again with a
    // larger buffer.
    if (out_size < recode::Converter::OutputBound(n))
        return RUCONV_ERROR_SPACE;
    return Guarded([&] {
        *written = c->converter.Convert(static_cast<const std::uint8_t*>(in), n, static_cast<std::uint8_t*>(out));
        // The count was stored first, so when the converter stops at a bad character the caller
        // has both the failure and the number of bytes written to out.
        return StatusOf(c->converter.StoppedAt());
    });
}

// Must follow the last feed. The output needs the bound for an input of 0 bytes, since finishing
// may write although no input comes with it.
ruconv_status ruconv_converter_finish(ruconv_converter* c, void* out, size_t out_size, size_t* written)
{
    if (written)
        *written = 0;
    if (!c || !written || !out)
        return RUCONV_ERROR_ARGUMENT;
    if (c->converter.Stopped())
        return RUCONV_ERROR_STOPPED;
    if (out_size < recode::Converter::OutputBound(0))
        return RUCONV_ERROR_SPACE;
    return Guarded([&] {
        *written = c->converter.Finish(static_cast<std::uint8_t*>(out));
        return StatusOf(c->converter.StoppedAt());
    });
}

void ruconv_converter_place(const ruconv_converter* c, ruconv_place* place)
{
    if (!place)
        return;
    // Without a converter the place is still cleared, so the caller does not read what its struct
    // held before.
    if (!c) {
        *place = ruconv_place{};
        return;
    }
    PlaceOf(c->converter.StoppedAt(), c->settings.from, *place);
}

size_t ruconv_converter_describe(const ruconv_converter* c, char* text, size_t size)
{
    // Text and a length exist only while the converter is stopped; otherwise the answer is an
    // empty string and 0.
    if (!c || !c->converter.Stopped()) {
        if (text && size)
            text[0] = 0;
        return 0;
    }
    // Describe builds a string and may run out of memory. There is no status to return here, so
    // that case looks the same to the caller as having no failure to describe.
    try {
        const std::string s = recode::Describe(c->converter.StoppedAt(), c->settings.from, c->settings.to);
        if (text && size) {
            const std::size_t k = std::min(s.size(), size - 1);
            std::memcpy(text, s.data(), k);
            text[k] = 0;
        }
        return s.size();
    } catch (...) {
        if (text && size)
            text[0] = 0;
        return 0;
    }
}

void ruconv_converter_resume(ruconv_converter* c, uint64_t offset, uint64_t lines, uint64_t column)
{
    if (c)
        c->converter.Resume(offset, lines, column);
}

ruconv_invalid_detail ruconv_converter_invalid_detail(const ruconv_converter* c)
{
    // DetailOf is asked only about invalid input; a missing converter, no failure or an unmappable
    // character all answer plain.
    if (!c || c->converter.StoppedAt().kind != recode::Problem::Kind::Invalid)
        return RUCONV_INVALID_PLAIN;
    switch (recode::DetailOf(c->converter.StoppedAt(), c->settings.from)) {
    case recode::InvalidDetail::None: break;
    case recode::InvalidDetail::NoCharacter: return RUCONV_INVALID_NO_CHARACTER;
    case recode::InvalidDetail::Incomplete: return RUCONV_INVALID_INCOMPLETE;
    }
    return RUCONV_INVALID_PLAIN;
}

uint64_t ruconv_converter_output_room(const ruconv_converter* c, uint64_t n)
{
    // With no converter there are no settings to reckon with, so n itself comes back.
    return c ? recode::OutputRoom(c->settings, n) : n;
}

const char* ruconv_charset_display_name(const char* name)
{
    // The wider lookup lets a display name be passed back in and give itself again.
    const auto c = AnyCharsetNamed(name);
    return c ? recode::DisplayName(*c).data() : nullptr;
}

size_t ruconv_show_character(uint32_t code_point, char* text, size_t size)
{
    try {
        return CopyText(recode::ShowCharacter(static_cast<char32_t>(code_point)), text, size);
    } catch (...) {
        return CopyText({}, text, size);
    }
}

size_t ruconv_show_bytes(const void* bytes, size_t n, char* text, size_t size)
{
    try {
        // A null pointer is shown as no bytes whatever n says, so the view is not given a length
        // without data.
        return CopyText(recode::ShowBytes({static_cast<const char*>(bytes), bytes ? n : 0}), text, size);
    } catch (...) {
        return CopyText({}, text, size);
    }
}

uint64_t ruconv_converter_omitted_characters(const ruconv_converter* c)
{
    return c ? c->converter.OmittedCharacters() : 0;
}

uint64_t ruconv_converter_omitted_invalid(const ruconv_converter* c)
{
    return c ? c->converter.OmittedInvalid() : 0;
}

ruconv_status ruconv_convert(const char* from, const char* to, unsigned flags, const void* in, size_t n, void* out,
                             size_t out_size, size_t* written, ruconv_place* place)
{
    // Both outputs are cleared ahead of the checks, so each refusal below leaves an empty place
    // and a count of 0.
    if (place)
        *place = ruconv_place{};
    if (written)
        *written = 0;
    if (!written || (!in && n) || !out || !ConvertFlagsValid(flags, RUCONV_SKIP_INVALID | RUCONV_TRANSLIT | RUCONV_WRITE_BOM))
        return RUCONV_ERROR_ARGUMENT;
    const auto f = CharsetNamed(from), t = CharsetNamed(to);
    if (!f || !t)
        return RUCONV_ERROR_CHARSET;
    // The finish writes after the last piece, so the whole needs the bound of n and of 0.
    if (out_size < recode::Converter::OutputBound(n))
        return RUCONV_ERROR_SPACE;
    return Guarded([&] {
        recode::Converter converter(SettingsOf(*f, *t, flags));
        auto* o = static_cast<std::uint8_t*>(out);
        std::size_t k = converter.Convert(static_cast<const std::uint8_t*>(in), n, o);
        // After a stop there is no finish: the output ends with what was converted before the
        // failure.
        if (!converter.Stopped()) {
            // Finish wants room for its own worst case, which out may lack after the first k
            // bytes. It writes to a buffer of that size on the stack instead, and the true length
            // is then compared with the space left.
            std::uint8_t tail[recode::Converter::OutputBound(0)];
            const std::size_t last = converter.Finish(tail);
            // The subtraction cannot wrap, as Convert stays within the bound that out_size was
            // checked against. With out_size 100 and k 98, a tail of 3 bytes is refused; *written
            // is not set yet and stays 0, although out already holds the converted bytes.
            if (last > out_size - k)
                return RUCONV_ERROR_SPACE;
            std::memcpy(o + k, tail, last);
            k += last;
        }
        *written = k;
        // Filled on success too, where the problem is None and the place comes out zeroed.
        if (place)
            PlaceOf(converter.StoppedAt(), *f, *place);
        return StatusOf(converter.StoppedAt());
    });
}

ruconv_status ruconv_detect(const void* data, size_t n, ruconv_verdict** verdict)
{
    if (!verdict || (!data && n))
        return RUCONV_ERROR_ARGUMENT;
    *verdict = nullptr;
    return Guarded([&] {
        // Held by a unique_ptr until the verdict is complete, so an exception in FillVerdict frees
        // it. After release the caller owns it and must call ruconv_verdict_free.
        auto v = std::make_unique<ruconv_verdict>();
        FillVerdict(static_cast<const std::uint8_t*>(data), n, *v);
        *verdict = v.release();
        return RUCONV_OK;
    });
}

void ruconv_verdict_free(ruconv_verdict* verdict) { delete verdict; }
ruconv_verdict_kind ruconv_verdict_kind_of(const ruconv_verdict* v) { return v ? v->kind : RUCONV_VERDICT_NO_LETTERS; }
const char* ruconv_verdict_charset(const ruconv_verdict* v) { return v ? OrNull(v->charset) : nullptr; }
const char* ruconv_verdict_best(const ruconv_verdict* v) { return v ? OrNull(v->best) : nullptr; }
const char* ruconv_verdict_language(const ruconv_verdict* v) { return v ? OrNull(v->language) : nullptr; }
int ruconv_verdict_confidence(const ruconv_verdict* v) { return v ? v->confidence : 0; }
const char* ruconv_verdict_chain(const ruconv_verdict* v) { return v ? OrNull(v->chain) : nullptr; }

ruconv_status ruconv_repair(const void* data, size_t n, const char* target, ruconv_repaired** repaired)
{
    if (!repaired || (!data && n))
        return RUCONV_ERROR_ARGUMENT;
    *repaired = nullptr;
    std::optional<recode::Charset> t;
    // The lookup is stored in t inside the condition, and the UTF-16 test reads it only when it
    // succeeded. A null target skips both and leaves t empty, so Repair is called without a
    // target.
    if (target && (!(t = CharsetNamed(target)) || recode::IsUtf16(*t)))
        return RUCONV_ERROR_CHARSET;  // repair writes lines of bytes: no UTF-16
    return Guarded([&] {
        auto r = std::make_unique<ruconv_repaired>();
        r->result = recode::repair::Repair({static_cast<const char*>(data), n}, t);
        const recode::repair::Verdict& v = r->result.verdict;
        switch (v.kind) {
        case recode::repair::Verdict::Kind::NoLetters: r->kind = RUCONV_REPAIR_NO_LETTERS; break;
        case recode::repair::Verdict::Kind::Right: r->kind = RUCONV_REPAIR_RIGHT; break;
        case recode::repair::Verdict::Kind::Repaired: r->kind = RUCONV_REPAIR_REPAIRED; break;
        case recode::repair::Verdict::Kind::TooLittle: r->kind = RUCONV_REPAIR_TOO_LITTLE; break;
        }
        // A repaired text without steps is one whose lines are in two charsets, so it needs words
        // of its own; DescribeChain would call it "as it is". This test must therefore come before
        // the general case. A text with no letters gets no chain, and ruconv_repaired_chain
        // returns null for it.
        if (v.kind == recode::repair::Verdict::Kind::Repaired && v.chain.steps.empty())
            r->chain = "lines in " + std::string(recode::DisplayName(v.chain.stored)) + " among lines in " +
                       std::string(recode::DisplayName(v.asIs));
        else if (v.kind != recode::repair::Verdict::Kind::NoLetters)
            r->chain = DescribeChain(v.chain);
        *repaired = r.release();
        return RUCONV_OK;
    });
}

void ruconv_repaired_free(ruconv_repaired* r) { delete r; }

// The bytes belong to r and last until ruconv_repaired_free. They are to be read by the count in
// *n, which is set to 0 when r is null.
const unsigned char* ruconv_repaired_data(const ruconv_repaired* r, size_t* n)
{
    if (n)
        *n = r ? r->result.text.size() : 0;
    return r ? reinterpret_cast<const unsigned char*>(r->result.text.data()) : nullptr;
}

ruconv_repair_kind ruconv_repaired_kind(const ruconv_repaired* r) { return r ? r->kind : RUCONV_REPAIR_NO_LETTERS; }
const char* ruconv_repaired_chain(const ruconv_repaired* r) { return r ? OrNull(r->chain) : nullptr; }
int ruconv_repaired_confidence(const ruconv_repaired* r) { return r ? r->result.verdict.confidence : 0; }
uint64_t ruconv_repaired_lines(const ruconv_repaired* r) { return r ? r->result.lines : 0; }
uint64_t ruconv_repaired_lines_repaired(const ruconv_repaired* r) { return r ? r->result.linesRepaired : 0; }
uint64_t ruconv_repaired_lost(const ruconv_repaired* r) { return r ? r->result.lost : 0; }
uint64_t ruconv_repaired_unwritable(const ruconv_repaired* r) { return r ? r->result.unwritable : 0; }

// Ignores the case of ASCII letters by raising them in a copy, without regard to the locale, and
// then wants an exact match. The result 0 means no such direction; the other calls here take 1 to
// 6.
int ruconv_direction_from_name(const char* name)
{
    if (!name)
        return 0;
    std::string upper(name);
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    for (const recode::Direction d : recode::AllDirections)
        if (recode::DirectionName(d) == upper)
            return d;
    return 0;
}

const char* ruconv_direction_name(int direction)
{
    // The range is checked while the value is still an int, before the cast to the enumeration,
    // because the core's function gets the direction as it is.
    if (direction < 1 || direction > 6)
        return nullptr;
    return recode::DirectionName(static_cast<recode::Direction>(direction)).data();
}

const char* ruconv_direction_source(int direction)
{
    if (direction < 1 || direction > 6)
        return nullptr;
    // Goes from the direction to its source, from that to a Charset and then to its name, so the
    // result can be given to the calls that take charset names.
    return recode::CharsetName(recode::CharsetOf(recode::SourceOf(static_cast<recode::Direction>(direction)))).data();
}

const char* ruconv_direction_target(int direction)
{
    if (direction < 1 || direction > 6)
        return nullptr;
    return recode::CharsetName(recode::CharsetOf(recode::TargetOf(static_cast<recode::Direction>(direction)))).data();
}

// Returns 0 for a character, 1 for an invalid sequence and 2 for one the available bytes break
// off. Both output pointers may be null.
int ruconv_utf8_decode(const void* p, size_t avail, uint32_t* code_point, size_t* length)
{
    char32_t cp = 0;
    // Stands as the length when Decode is not called. Null data with avail 5 gives 1, code point 0
    // and length 5; with avail 0 the length is 0, so a loop that steps by it must end by its own
    // count.
    std::size_t n = avail;
    int result = 1;
    if (p && avail) {
        switch (recode::utf8::Decode(static_cast<const std::uint8_t*>(p), avail, cp, n)) {
        case recode::utf8::Decoded::Character: result = 0; break;
        case recode::utf8::Decoded::Invalid: result = 1; break;
        case recode::utf8::Decoded::Incomplete: result = 2; break;
        }
    }
    if (code_point)
        *code_point = static_cast<uint32_t>(cp);
    if (length)
        *length = n;
    return result;
}

int ruconv_charset_byte_of(const char* charset, uint32_t code_point)
{
    const auto c = AnyCharsetNamed(charset);
    // -2 is the answer for a name no charset has; otherwise what ByteOf returns goes back
    // unchanged.
    return c ? recode::ByteOf(*c, static_cast<char32_t>(code_point)) : -2;
}

int ruconv_recode_byte(int direction, int code)
{
    // Anything out of range comes back as it was: direction 7 with code 200 gives 200. There is no
    // error value, so a caller who needs to know must check the direction itself.
    if (direction < 1 || direction > 6 || code < 0 || code > 255)
        return code;
    return recode::RecodeByte(static_cast<recode::Direction>(direction), static_cast<std::int16_t>(code));
}

ruconv_status ruconv_translate(int direction, const void* in, void* out, size_t n)
{
    // Null buffers are accepted when n is 0, and the test of n below then keeps them from the
    // core.
    if (direction < 1 || direction > 6 || ((!in || !out) && n))
        return RUCONV_ERROR_ARGUMENT;
    if (n)
        recode::Translate(static_cast<recode::Direction>(direction), static_cast<const std::uint8_t*>(in),
                          static_cast<std::uint8_t*>(out), n);
    return RUCONV_OK;
}

size_t ruconv_extension_offset(const char* name)
{
    if (!name)
        return 0;
    const std::string_view s(name);
    const auto dot = s.rfind('.');
    // The offset of the last dot, or the full length when there is none, so the name can be split
    // there in either case: "a.tar.gz" gives 5, "readme" gives 6 and ".profile" gives 0.
    return dot == std::string_view::npos ? s.size() : dot;
}

namespace {

ruconv_status GiveName(const std::string& name, char* out, size_t size, size_t* needed)
{
    // Set before the size is checked, so a caller can pass size 0 with a null out, read the room
    // needed and call again. It counts the NUL: "out.txt" needs 8.
    if (needed)
        *needed = name.size() + 1;
    // A name that does not fit is refused whole and not cut as CopyText would do, since a
    // shortened file name would be another file's name. Size 0 always ends here, so a null out is
    // not reached by the copy.
    if (size < name.size() + 1)
        return RUCONV_ERROR_SPACE;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return RUCONV_OK;
}

} // namespace

ruconv_status ruconv_charset_output_name(const char* charset, const char* base, const char* extension, char* out,
                                         size_t size, size_t* needed)
{
    if (!base || !extension || (!out && size))
        return RUCONV_ERROR_ARGUMENT;
    const auto c = CharsetNamed(charset);
    if (!c)
        return RUCONV_ERROR_CHARSET;
    try {
        return GiveName(recode::OutputName(*c, base, extension), out, size, needed);
    } catch (...) {
        return RUCONV_ERROR_MEMORY;
    }
}

ruconv_status ruconv_output_name(int direction, const char* base, const char* extension, char* out, size_t size,
                                 size_t* needed)
{
    if (!base || !extension || (!out && size))
        return RUCONV_ERROR_ARGUMENT;
    try {
        // The size rules are those of GiveName: needed counts the NUL and is set even when the
        // buffer is too small.
        const std::string name = recode::OutputName(static_cast<recode::Direction>(direction), base, extension);
        if (needed)
            *needed = name.size() + 1;
        if (size < name.size() + 1)
            return RUCONV_ERROR_SPACE;
        std::memcpy(out, name.c_str(), name.size() + 1);
        return RUCONV_OK;
    } catch (...) {
        return RUCONV_ERROR_MEMORY;
    }
}

} // extern "C"

namespace ruconv_api {

namespace {

// The signs Russian text holds beside its letters.
bool RussianSign(char32_t c)
{
    switch (c) {
    // These are the no-break space, the angle quotes, the degree sign, the en and em dashes and
    // the numero sign; the next line adds the curly and low double quotes and the ellipsis.
    case 0x00A0: case 0x00AB: case 0x00BB: case 0x00B0: case 0x2013: case 0x2014: case 0x2116:
    case 0x201C: case 0x201D: case 0x201E: case 0x2026:
        return true;
    default: return false;
    }
}

// Whether the text, read in charset, is plainly right Russian: every
// character above ASCII a Russian letter or one of its signs, and most
// letters small. No wrong decoding gives that: one through a code page
// turns each letter into a capital and a sign, or into a capital, or into
// signs and letters Russian lacks (box drawing, Є, Ї, ў, Ð...), so such
// text has no chain to find and the costly judgement of chains is spared.
bool PlainlyRussian(const std::uint8_t* data, std::size_t n, recode::Charset charset)
{
    // Must be taken before n is shortened below, since afterwards nothing tells that the text went
    // on.
    const bool cut = n > recode::repair::JudgeLimit;
    n = std::min(n, recode::repair::JudgeLimit);
    std::size_t small = 0, capital = 0;
    // Counts one character and returns false when it rules plain Russian out, which ends the whole
    // test at once. ASCII passes uncounted, so English words or markup do not spoil the
    // proportion.
    const auto count = [&](char32_t c) {
        if (c < 0x80)
            return true;
        // The letters а to я are one run of code points, but ё lies outside it at U+0451 and needs
        // its own test, as Ё does at U+0401 below.
        if ((c >= 0x0430 && c <= 0x044F) || c == 0x0451)
            ++small;
        else if ((c >= 0x0410 && c <= 0x042F) || c == 0x0401)
            ++capital;
        else if (!RussianSign(c))
            return false;
        return true;
    };
    if (charset == recode::Charset::Utf8) {
        for (std::size_t i = 0; i < n;) {
            char32_t c = 0;
            std::size_t length = 0;
            const recode::utf8::Decoded d = recode::utf8::Decode(data + i, n - i, c, length);
            if (d == recode::utf8::Decoded::Incomplete && cut)
                break;  // a character cut by the limit, not by the text
            // An incomplete character is refused here when the text was not cut: then it is the
            // text itself that breaks off.
            if (d != recode::utf8::Decoded::Character || !count(c))
                return false;
            i += length;
        }
    } else {
        // For the Decided charsets the table gives the code point of each byte, so one byte is one
        // character and the cut cannot split any.
        const auto& points = recode::CodePoints(charset);
        for (std::size_t i = 0; i < n; ++i)
            if (!count(points[data[i]]))
                return false;
    }
    // Needs enough small letters and at least three to each capital: 30 small with 10 capitals
    // pass, 30 with 11 do not. Text all in capitals fails too, and is then given to the full
    // judgement, which costs time but loses nothing.
    return small >= recode::repair::MinLetters && small >= 3 * capital;
}

} // namespace

// Runs the detector first, then the search for wrong decodings where one is possible, and turns
// whichever result holds into the C verdict. It expects a fresh ruconv_verdict, as several cases
// leave charset, language or chain untouched.
void FillVerdict(const std::uint8_t* data, std::size_t n, ruconv_verdict& out)
{
    using Kind = recode::Verdict::Kind;
    recode::Detector detector;
    const std::size_t seen = std::min(n, DetectLimit);
    detector.Feed(data, seen);
    // The end is announced only when the detector has seen all the data. After a cut at
    // DetectLimit the last bytes may be half a character, which should not count as a text that
    // breaks off.
    if (seen == n)
        detector.End();
    const recode::Verdict v = detector.Result();
    // First values for all the kinds; the cases below replace them where the detector's own do not
    // fit.
    out.confidence = v.confidence;
    out.best = recode::CharsetName(v.charset);
    const bool plain = (v.kind == Kind::Decided && PlainlyRussian(data, n, v.charset)) ||
                       (v.kind == Kind::Utf8 && PlainlyRussian(data, n, recode::Charset::Utf8));
    // For the other kinds the search for a chain is not tried. Broken UTF-8 is always judged,
    // since the test for plain Russian is not made for it.
    if (!plain && (v.kind == Kind::Decided || v.kind == Kind::Utf8 || v.kind == Kind::BrokenUtf8)) {
        // Text that went through wrong decodings is told by them.
        const recode::repair::Verdict damage = recode::repair::Judge({reinterpret_cast<const char*>(data), n});
        // A repaired verdict without steps means lines in mixed charsets and not a wrong decoding,
        // so it falls through to the detector's verdict.
        if (damage.kind == recode::repair::Verdict::Kind::Repaired && !damage.chain.steps.empty()) {
            out.kind = RUCONV_VERDICT_DAMAGED;
            // The charset named is the one the bytes are stored in now; how the text was damaged
            // is told by the chain.
            out.charset = out.best = recode::CharsetName(damage.chain.stored);
            out.chain = DescribeChain(damage.chain);
            out.confidence = damage.confidence;
            out.language = "ru";
            return;
        }
    }
    switch (v.kind) {
    case Kind::Decided:
        out.kind = RUCONV_VERDICT_DECIDED;
        out.charset = out.best;
        out.language = recode::LanguageCode(v.language);
        break;
    case Kind::Utf16:
        out.kind = RUCONV_VERDICT_DECIDED;
        out.charset = out.best;
        out.language = recode::LanguageCode(v.language);
        break;
    case Kind::Utf8:
        out.best = recode::CharsetName(recode::Charset::Utf8);
        // Valid UTF-8 is taken as decided only with enough evidence, and then with full
        // confidence. With less, best still names UTF-8, but charset stays empty and the
        // confidence is 0.
        if (v.evidence >= recode::Detector::MinEvidence) {
            out.kind = RUCONV_VERDICT_DECIDED;
            out.charset = out.best;
            out.confidence = 100;
            out.language = recode::LanguageCode(v.language);
        } else {
            out.kind = RUCONV_VERDICT_TOO_FEW;
            out.confidence = 0;
        }
        break;
    // With no letters there is nothing to guess from, so best is cleared and ruconv_verdict_best
    // returns null.
    case Kind::NoLetters: out.kind = RUCONV_VERDICT_NO_LETTERS; out.best.clear(); out.confidence = 0; break;
    // Here and for an unclear text the detector's best guess and its confidence stay as set above,
    // while the empty charset shows that nothing was decided.
    case Kind::TooFewLetters: out.kind = RUCONV_VERDICT_TOO_FEW; break;
    case Kind::Unclear: out.kind = RUCONV_VERDICT_UNCLEAR; break;
    case Kind::BrokenUtf8:
        out.kind = RUCONV_VERDICT_BROKEN_UTF8;
        out.best = recode::CharsetName(recode::Charset::Utf8);
        break;
    case Kind::Binary: out.kind = RUCONV_VERDICT_BINARY; break;
    }
}

} // namespace ruconv_api
