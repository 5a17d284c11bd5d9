// Detection and repair fed in pieces: the detector's own reading as a file
// is read, and the repair judged on a text's start and carried on line by
// line, as a program reading a file block by block needs them.

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "recode/api/api_internal.h"
#include "recode/charset_names.h"
#include "recode/detect.h"
#include "recode/repair.h"
#include "ruconv/ruconv.h"

// C callers hold pointers to this struct and the next two without seeing their members, and each
// has its own free function.
struct ruconv_detector {
    recode::Detector detector;
};

struct ruconv_judgement {
    recode::repair::Verdict verdict;
};

struct ruconv_repairer {
    ruconv_repairer(const recode::repair::Verdict& v, recode::Charset target) : repairer(v, target) {}
    recode::repair::Repairer repairer;
    std::string line;  // the line not yet ended
    // What the last feed or finish produced. The caller is given a pointer into it, which holds
    // only until the next such call or until the repairer is freed.
    std::string out;
};

namespace {

// data() serves as a C string here because CharsetName returns views of whole string literals. A
// view of part of a string, or of a temporary one, would break the callers.
const char* Name(recode::Charset c) { return recode::CharsetName(c).data(); }

// A line longer than this is taken in pieces, so memory stays bounded.
constexpr std::size_t MaxLine = 1 << 20;

// Where to cut a line that is too long: between two characters of the text
// before its damage, or else after its last ASCII byte, which every reading
// leaves as it is, or before a UTF-8 lead byte.
std::size_t CutPoint(const recode::repair::Repairer& repairer, const std::string& line)
{
    // An answer at or past the line's end means the repairer found no place to cut, and the bytes
    // themselves are searched instead.
    if (const std::size_t at = repairer.CutPoint(line); at < line.size())
        return at;
    // Only the second half is searched, so a cut takes more than half of the line. In 10 bytes,
    // indexes 9 down to 5 are tested, and an ASCII byte at index 7 gives a cut at 8.
    for (std::size_t i = line.size(); i > line.size() / 2; --i)
        if (static_cast<unsigned char>(line[i - 1]) < 0x80)
            return i;
    // Steps back over at most three continuation bytes to find the start of the last character. If
    // 10 bytes end in D0 90, i stops at 9 and the cut is 8, before D0.
    std::size_t i = line.size();
    for (int k = 0; k < 3 && i > 1 && (static_cast<unsigned char>(line[i - 1]) & 0xC0) == 0x80; ++k)
        --i;
    // A cut at 0 would take nothing and the line would go on growing, so the whole line is taken
    // instead.
    return i - 1 > 0 ? i - 1 : line.size();
}

// Lends the bytes without copying them, so s must stay unchanged for as long as the caller reads
// them.
void Give(const std::string& s, const unsigned char** out, std::size_t* n)
{
    *out = reinterpret_cast<const unsigned char*>(s.data());
    *n = s.size();
}

ruconv_repair_kind KindOf(recode::repair::Verdict::Kind kind)
{
    using Kind = recode::repair::Verdict::Kind;
    switch (kind) {
    case Kind::NoLetters: return RUCONV_REPAIR_NO_LETTERS;
    case Kind::Right: return RUCONV_REPAIR_RIGHT;
    case Kind::Repaired: return RUCONV_REPAIR_REPAIRED;
    case Kind::TooLittle: return RUCONV_REPAIR_TOO_LITTLE;
    }
    return RUCONV_REPAIR_TOO_LITTLE;
}

// A target that is not given is UTF-8; a name that is no set's is refused.
bool TargetOf(const char* name, std::optional<recode::Charset>& target)
{
    // Empty with true means that no name was given, and the caller supplies the default. Empty
    // with false means the name is unknown.
    target.reset();
    if (!name)
        return true;
    target = ruconv_api::CharsetNamed(name);
    return target.has_value();
}

} // namespace

extern "C" {

ruconv_status ruconv_detector_new(ruconv_detector** detector)
{
    if (!detector)
        return RUCONV_ERROR_ARGUMENT;
    *detector = new (std::nothrow) ruconv_detector;
    // The nothrow form of new gives null when there is no memory, which becomes a status instead
    // of an exception thrown into C.
    return *detector ? RUCONV_OK : RUCONV_ERROR_MEMORY;
}

// delete ignores null, so this and the other free functions can be called with it.
void ruconv_detector_free(ruconv_detector* detector) { delete detector; }

void ruconv_detector_feed(ruconv_detector* detector, const void* data, size_t n)
{
    if (detector && data)
        detector->detector.Feed(static_cast<const std::uint8_t*>(data), n);
}

void ruconv_detector_end(ruconv_detector* detector)
{
    if (detector)
        detector->detector.End();
}

void ruconv_detector_reading(const ruconv_detector* detector, ruconv_reading* reading)
{
    if (!reading)
        return;
    // Without a detector a default verdict is reported, so the caller's reading is filled in
    // either way.
    const recode::Verdict v = detector ? detector->detector.Result() : recode::Verdict{};
    using Kind = recode::Verdict::Kind;
    ruconv_reading r{};
    switch (v.kind) {
    case Kind::Decided: r.kind = RUCONV_READING_DECIDED; break;
    case Kind::NoLetters: r.kind = RUCONV_READING_NO_LETTERS; break;
    case Kind::TooFewLetters: r.kind = RUCONV_READING_TOO_FEW; break;
    case Kind::Unclear: r.kind = RUCONV_READING_UNCLEAR; break;
    case Kind::Utf8: r.kind = RUCONV_READING_UTF8; break;
    case Kind::BrokenUtf8: r.kind = RUCONV_READING_BROKEN_UTF8; break;
    case Kind::Binary: r.kind = RUCONV_READING_BINARY; break;
    case Kind::Utf16: r.kind = RUCONV_READING_UTF16; break;
    }
    r.charset = Name(v.charset);
    // A second charset is reported only for an unclear reading. For the other kinds null tells the
    // caller that there is no rival.
    r.other = v.kind == Kind::Unclear ? Name(v.other) : nullptr;
    const std::string_view code = recode::LanguageCode(v.language);
    // The view is handed on as a C string, so LanguageCode has to return null-terminated text that
    // outlives the reading.
    r.language = code.empty() ? nullptr : code.data();
    r.confidence = v.confidence;
    r.unsettled = v.unsettled;
    r.evidence = v.evidence;
    *reading = r;
}

int ruconv_has_binary_byte(const void* data, size_t n)
{
    return data && recode::HasBinaryByte(static_cast<const std::uint8_t*>(data), n);
}

ruconv_status ruconv_judge(const void* data, size_t n, ruconv_judgement** judgement)
{
    // Null data is accepted together with a length of 0 and judged as an empty text.
    if (!judgement || (!data && n))
        return RUCONV_ERROR_ARGUMENT;
    *judgement = nullptr;
    try {
        // The unique_ptr frees the judgement if Judge throws. After release() it belongs to the
        // caller, who gives it back to ruconv_judgement_free.
        auto j = std::make_unique<ruconv_judgement>();
        j->verdict = recode::repair::Judge({static_cast<const char*>(data), data ? n : 0});
        *judgement = j.release();
        return RUCONV_OK;
    } catch (...) {
        return RUCONV_ERROR_MEMORY;
    }
}

void ruconv_judgement_free(ruconv_judgement* judgement) { delete judgement; }

ruconv_repair_kind ruconv_judgement_kind(const ruconv_judgement* j)
{
    return j ? KindOf(j->verdict.kind) : RUCONV_REPAIR_NO_LETTERS;
}

ruconv_repair_doubt ruconv_judgement_doubt(const ruconv_judgement* j)
{
    if (!j)
        return RUCONV_DOUBT_FEW_LETTERS;
    switch (j->verdict.doubt) {
    case recode::repair::Verdict::Doubt::FewLetters: return RUCONV_DOUBT_FEW_LETTERS;
    case recode::repair::Verdict::Doubt::Close: return RUCONV_DOUBT_CLOSE;
    case recode::repair::Verdict::Doubt::Page: return RUCONV_DOUBT_PAGE;
    }
    return RUCONV_DOUBT_FEW_LETTERS;
}

int ruconv_judgement_confidence(const ruconv_judgement* j) { return j ? j->verdict.confidence : 0; }
const char* ruconv_judgement_as_is(const ruconv_judgement* j) { return j ? Name(j->verdict.asIs) : nullptr; }
const char* ruconv_judgement_stored(const ruconv_judgement* j) { return j ? Name(j->verdict.chain.stored) : nullptr; }
size_t ruconv_judgement_steps(const ruconv_judgement* j) { return j ? j->verdict.chain.steps.size() : 0; }

// Steps are numbered from 0. In a chain of two, steps 0 and 1 have names and step 2 gives null.
const char* ruconv_judgement_written(const ruconv_judgement* j, size_t step)
{
    return j && step < j->verdict.chain.steps.size() ? Name(j->verdict.chain.steps[step].written) : nullptr;
}

const char* ruconv_judgement_read_as(const ruconv_judgement* j, size_t step)
{
    return j && step < j->verdict.chain.steps.size() ? Name(j->verdict.chain.steps[step].readAs) : nullptr;
}

int ruconv_judgement_rewrites(const ruconv_judgement* j, const char* target)
{
    std::optional<recode::Charset> t;
    // An unknown target gives 0, the same as a text that needs no rewriting; ruconv_repairer_new
    // tells the two apart with its charset error.
    return j && TargetOf(target, t) && recode::repair::Rewrites(j->verdict, t);
}

ruconv_status ruconv_repairer_new(const ruconv_judgement* j, const char* target, ruconv_repairer** repairer)
{
    if (!repairer || !j)
        return RUCONV_ERROR_ARGUMENT;
    *repairer = nullptr;
    std::optional<recode::Charset> t;
    // A name can be known and still be refused: none of the UTF-16 forms is accepted as a target.
    if (!TargetOf(target, t) || (t && recode::IsUtf16(*t)))
        return RUCONV_ERROR_CHARSET;
    try {
        *repairer = new ruconv_repairer(j->verdict, t.value_or(recode::Charset::Utf8));
        return RUCONV_OK;
    } catch (...) {
        return RUCONV_ERROR_MEMORY;
    }
}

void ruconv_repairer_free(ruconv_repairer* repairer) { delete repairer; }

// Adds the bytes to the held line, repairs each line that is now complete and keeps the unfinished
// rest. Feeding "ab\ncd" and then "e\n" repairs "ab\n" in the first call and "cde\n" in the
// second.
ruconv_status ruconv_repairer_feed(ruconv_repairer* r, const void* data, size_t n, const unsigned char** out,
                                   size_t* out_n)
{
    if (!r || !out || !out_n || (!data && n))
        return RUCONV_ERROR_ARGUMENT;
    try {
        // From here on the bytes lent by the previous call are gone.
        r->out.clear();
        r->line.append(static_cast<const char*>(data), data ? n : 0);
        std::size_t start = 0;
        // Each line goes to the repairer with its line end, hence the one added to the length.
        for (std::size_t end; (end = r->line.find('\n', start)) != std::string::npos; start = end + 1)
            r->repairer.Line(std::string_view(r->line).substr(start, end + 1 - start), r->out);
        // The finished lines are erased together after the loop. Erasing inside it would move the
        // rest of the text once a line and upset the offset in start.
        r->line.erase(0, start);
        if (r->line.size() > MaxLine) {
            // The held line now starts at index 0, so the cut is both the length to repair and the
            // length to erase.
            const std::size_t cut = CutPoint(r->repairer, r->line);
            r->repairer.Line(std::string_view(r->line).substr(0, cut), r->out);
            r->line.erase(0, cut);
        }
        Give(r->out, out, out_n);
        return RUCONV_OK;
    } catch (...) {
        return RUCONV_ERROR_MEMORY;
    }
}

ruconv_status ruconv_repairer_finish(ruconv_repairer* r, const unsigned char** out, size_t* out_n)
{
    if (!r || !out || !out_n)
        return RUCONV_ERROR_ARGUMENT;
    try {
        r->out.clear();
        // An empty line here means the text ended with a line end or had no bytes, and no extra
        // line is made up for it.
        if (!r->line.empty())
            r->repairer.Line(r->line, r->out);
        // Cleared only after the repairer has read it, so that a second finish gives no output.
        r->line.clear();
        Give(r->out, out, out_n);
        return RUCONV_OK;
    } catch (...) {
        return RUCONV_ERROR_MEMORY;
    }
}

uint64_t ruconv_repairer_lines(const ruconv_repairer* r) { return r ? r->repairer.Lines() : 0; }
uint64_t ruconv_repairer_lines_repaired(const ruconv_repairer* r) { return r ? r->repairer.LinesRepaired() : 0; }
uint64_t ruconv_repairer_lost(const ruconv_repairer* r) { return r ? r->repairer.Lost() : 0; }
uint64_t ruconv_repairer_unwritable(const ruconv_repairer* r) { return r ? r->repairer.Unwritable() : 0; }

} // extern "C"
