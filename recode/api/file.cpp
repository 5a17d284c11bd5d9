// The file jobs: an input file into an output file on the core's safe file
// layer, taking the same steps as the command line's --beside does.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "recode/api/api_internal.h"
#include "recode/charset_names.h"
#include "recode/detect.h"
#include "recode/file_io.h"
#include "recode/repair.h"
#include "recode/stream.h"
#include "ruconv/ruconv.h"

namespace {

namespace io = recode::io;

// Gives the errno of a system or generic error, and 0 for an error of another category, whose
// numbers would mean something else if read as errno.
int ErrnoOf(const std::error_code& ec)
{
    return ec.category() == std::system_category() || ec.category() == std::generic_category() ? ec.value() : 0;
}

// State of one job. Open comes first, then the contents are moved, by the pump or in memory, then
// Finish; errors reported before Finish go through Fail. The result is held by reference, so the
// caller gets what was set even when the job fails.
struct Job {
    ruconv_file_result& result;
    unsigned flags;
    io::InputFile in;
    io::OutputFile out;

    // Lets a caller record the error, abandon the output and return in one statement. Called
    // without an error code, it sets system_error to 0.
    ruconv_status Fail(ruconv_status status, const std::error_code& ec = {})
    {
        result.system_error = ErrnoOf(ec);
        out.Abandon();
        return status;
    }

    ruconv_status Open(const char* input, const char* output)
    {
        // The input is opened first, so a missing one ends the job before an output is created.
        if (const auto ec = in.Open(input, io::Accept::RegularOnly))
            return Fail(RUCONV_ERROR_OPEN_INPUT, ec);
        if (const auto ec = out.CreateReplacing(output))
            return Fail(RUCONV_ERROR_CREATE, ec);
        // On the opened files, so no other name or link for the input gets by.
        if (out.IsFileOf(in))
            return Fail(RUCONV_ERROR_SAME_FILE);
        return RUCONV_OK;
    }

    ruconv_status Finish()
    {
        io::FinishStep step = io::FinishStep::Done;
        // Without RUCONV_FILE_REPLACE, a name already taken shows as the step Exists and gets its
        // own status; a fault at another step becomes RUCONV_ERROR_FINISH.
        if (const auto ec = out.Finish((flags & RUCONV_FILE_REPLACE) != 0, step)) {
            result.system_error = ErrnoOf(ec);
            return step == io::FinishStep::Exists ? RUCONV_ERROR_EXISTS : RUCONV_ERROR_FINISH;
        }
        return RUCONV_OK;
    }

    // The pump's fault, if any; step faults are the guard's unless the conversion stopped.
    ruconv_status AfterPump(const recode::PumpResult& r, const recode::ConvertStep* convert)
    {
        switch (r.fault) {
        case recode::PumpResult::Fault::None: break;
        case recode::PumpResult::Fault::Read: return Fail(RUCONV_ERROR_READ, r.error);
        case recode::PumpResult::Fault::Write: return Fail(RUCONV_ERROR_WRITE, r.error);
        case recode::PumpResult::Fault::Step:
            // Recode passes no conversion, nor does a text that goes through unconverted, so a
            // step fault there ends as RUCONV_ERROR_BINARY. For a stopped conversion the place is
            // put in the result first; Fail leaves it alone.
            if (convert && convert->Conversion().Stopped()) {
                ruconv_api::PlaceOf(convert->Conversion().StoppedAt(), convert->Settings().from, result.place);
                return Fail(ruconv_api::StatusOf(convert->Conversion().StoppedAt()));
            }
            return Fail(RUCONV_ERROR_BINARY);
        }
        if (convert)
            result.omitted = convert->Conversion().OmittedCharacters() + convert->Conversion().OmittedInvalid();
        // The omitted count is set before this, the written count only after a successful Finish,
        // so a failed job reports 0 bytes written.
        const ruconv_status s = Finish();
        if (s == RUCONV_OK)
            result.written = out.Written();
        return s;
    }
};

void SetSource(ruconv_file_result& result, std::string_view name)
{
    const std::size_t k = std::min(name.size(), sizeof result.source - 1);
    std::memcpy(result.source, name.data(), k);
    result.source[k] = 0;
}

// A verdict that more of the text could still change.
bool Undecided(const recode::Verdict& v)
{
    using Kind = recode::Verdict::Kind;
    switch (v.kind) {
    case Kind::Decided:
    case Kind::BrokenUtf8:
    case Kind::Binary:
    case Kind::Utf16: return false;
    // Decide tests the same MinEvidence after its loop. The two must agree, or reading would stop
    // early at a verdict that Decide then refuses.
    case Kind::Utf8: return v.evidence < recode::Detector::MinEvidence;
    case Kind::NoLetters:
    case Kind::TooFewLetters:
    case Kind::Unclear: return true;
    }
    return true;
}

// -f auto: the text is read until its page is clear or it ends, then read
// again from its start. Sets source, or leaves it empty for plain ASCII that
// passes as it is.
ruconv_status Decide(Job& job, bool bom, std::optional<recode::Charset>& source)
{
    using Kind = recode::Verdict::Kind;
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(recode::StreamBlock);
    recode::Detector detector;
    recode::Verdict verdict;
    std::size_t total = 0;
    bool atEnd = false;
    do {
        std::size_t n = 0;
        if (const auto ec = job.in.Read(buffer.get(), recode::StreamBlock, n))
            return job.Fail(RUCONV_ERROR_READ, ec);
        // A short read is taken as the end of the file, so Read has to fill the block whenever
        // more bytes are there.
        atEnd = n < recode::StreamBlock;
        detector.Feed(buffer.get(), n);
        if (atEnd)
            detector.End();
        total += n;
        // Asked after each block, with End already called if it was the last. DetectLimit is 4 <<
        // 20, or 4194304 bytes, and is tested between blocks, so the total can pass it by less
        // than one block.
        verdict = detector.Result();
    } while ((Undecided(verdict) || verdict.unsettled) && !atEnd && total < ruconv_api::DetectLimit);
    // The pump reads on from where the input stands; without this the bytes used for detecting
    // would be missing from the output.
    if (const auto ec = job.in.Rewind())
        return job.Fail(RUCONV_ERROR_READ, ec);
    const bool binary = (job.flags & RUCONV_FILE_BINARY) != 0;
    switch (verdict.kind) {
    case Kind::NoLetters:
        // Plain ASCII is the same in every set; only a mark asked for differs.
        if (bom)
            source = recode::Charset::Utf8;
        return RUCONV_OK;
    case Kind::Decided:
    case Kind::Utf16: source = verdict.charset; return RUCONV_OK;
    case Kind::Binary:
        // With RUCONV_FILE_BINARY the detector's guess is taken despite the binary data, if it has
        // some confidence and enough evidence; a weaker one is RUCONV_ERROR_UNDECIDED. Without the
        // flag the job ends here.
        if (binary && verdict.confidence > 0 && verdict.evidence >= recode::Detector::MinEvidence) {
            source = verdict.charset;
            return RUCONV_OK;
        }
        return job.Fail(binary ? RUCONV_ERROR_UNDECIDED : RUCONV_ERROR_BINARY);
    case Kind::BrokenUtf8: return job.Fail(RUCONV_ERROR_BROKEN_UTF8);
    case Kind::Utf8:
        if (verdict.evidence >= recode::Detector::MinEvidence) {
            source = recode::Charset::Utf8;
            return RUCONV_OK;
        }
        break;  // a few bytes in a well-formed sequence may be chance
    case Kind::TooFewLetters:
    case Kind::Unclear: break;
    }
    return job.Fail(RUCONV_ERROR_UNDECIDED);
}

// ruconv_file_convert takes both sets of flags, the other two calls only FileFlags, so Run refuses
// a conversion flag given to them.
constexpr unsigned ConvertFlags = RUCONV_SKIP_INVALID | RUCONV_TRANSLIT | RUCONV_WRITE_BOM;
constexpr unsigned FileFlags = RUCONV_FILE_REPLACE | RUCONV_FILE_BINARY;

ruconv_status Convert(const char* input, const char* output, const char* from, const char* to, unsigned flags,
                      ruconv_file_result& result)
{
    const bool fromAuto = from && std::string_view(from) == "auto";
    const auto f = fromAuto ? std::optional<recode::Charset>() : ruconv_api::CharsetNamed(from);
    const auto t = ruconv_api::CharsetNamed(to);
    // Both names are settled before Open, so a bad one never touches the output. An empty f is an
    // error only when the name was not "auto".
    if ((!fromAuto && !f) || !t)
        return RUCONV_ERROR_CHARSET;
    Job job{result, flags, {}, {}};
    if (const ruconv_status s = job.Open(input, output))
        return s;
    std::optional<recode::Charset> source = f;
    if (fromAuto)
        if (const ruconv_status s = Decide(job, (flags & RUCONV_WRITE_BOM) != 0, source))
            return s;
    recode::BinaryGuardStep guard{"binary"};
    std::optional<recode::ConvertStep> convert;
    // Steps are held by pointer, so guard and convert must outlive Pump, and convert is emplaced
    // before its address is taken. The guard goes first, to see the file's own bytes and not
    // converted ones.
    std::vector<recode::Step*> steps;
    // UTF-16 holds zero bytes in every ASCII character: no sign of binary data there.
    if (!(flags & RUCONV_FILE_BINARY) && !(source && recode::IsUtf16(*source)))
        steps.push_back(&guard);
    if (source) {
        SetSource(result, recode::CharsetName(*source));
        convert.emplace(ruconv_api::SettingsOf(*source, *t, flags));
        steps.push_back(&*convert);
    }
    job.out.Reserve(convert ? recode::OutputRoom(convert->Settings(), job.in.Size()) : job.in.Size());
    const recode::PumpResult r = recode::Pump(job.in, job.out, steps);
    return job.AfterPump(r, convert ? &*convert : nullptr);
}

ruconv_status Recode(const char* input, const char* output, int direction, unsigned flags, ruconv_file_result& result)
{
    Job job{result, flags, {}, {}};
    if (const ruconv_status s = job.Open(input, output))
        return s;
    // The cast relies on ruconv_file_recode letting through only 1 to 6.
    recode::TranslateStep translate(static_cast<recode::Direction>(direction));
    recode::Step* const steps[] = {&translate};
    job.out.Reserve(job.in.Size());
    return job.AfterPump(recode::Pump(job.in, job.out, steps), nullptr);
}

ruconv_status Repair(const char* input, const char* output, const char* target, unsigned flags,
                     ruconv_file_result& result)
{
    std::optional<recode::Charset> t;
    // The assignment runs first, so IsUtf16 looks only at a name that was found. A null target
    // skips the test and leaves t empty.
    if (target && (!(t = ruconv_api::CharsetNamed(target)) || recode::IsUtf16(*t)))
        return RUCONV_ERROR_CHARSET;
    Job job{result, flags, {}, {}};
    if (const ruconv_status s = job.Open(input, output))
        return s;
    // Repaired in memory, as a whole text: the verdict needs its start, and
    // each line is repaired on its own.
    std::string text;
    text.resize(static_cast<std::size_t>(job.in.Size()));
    std::size_t got = 0;
    // Size is only a first guess; a read that leaves room over ends the loop. Take S bytes, S at
    // least StreamBlock: the first read fills all S, no room is left, the text grows to S +
    // StreamBlock, the next read gives 0 bytes, and the resize below cuts it back to S.
    for (;;) {
        if (text.size() - got < recode::StreamBlock)
            text.resize(got + recode::StreamBlock);
        std::size_t n = 0;
        if (const auto ec = job.in.Read(reinterpret_cast<std::uint8_t*>(text.data() + got), text.size() - got, n))
            return job.Fail(RUCONV_ERROR_READ, ec);
        got += n;
        if (got < text.size())
            break;
    }
    text.resize(got);
    if (!(flags & RUCONV_FILE_BINARY) &&
        recode::HasBinaryByte(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
        return job.Fail(RUCONV_ERROR_BINARY);
    const recode::repair::Result repaired = recode::repair::Repair(text, t);
    if (repaired.verdict.kind == recode::repair::Verdict::Kind::TooLittle)
        return job.Fail(RUCONV_ERROR_UNDECIDED);
    text.clear();
    text.shrink_to_fit();
    result.omitted = repaired.lost + repaired.unwritable;
    std::size_t done = 0;
    if (const auto ec = job.out.Write(reinterpret_cast<const std::uint8_t*>(repaired.text.data()),
                                      repaired.text.size(), done))
        return job.Fail(RUCONV_ERROR_WRITE, ec);
    const ruconv_status s = job.Finish();
    if (s == RUCONV_OK)
        result.written = job.out.Written();
    return s;
}

// Common frame of the three calls. A null result is replaced by a scratch one, so the jobs write
// to r without testing it, and it is cleared before the flags are checked, so a refused call
// leaves no old values. No exception may cross into C: whatever is thrown becomes
// RUCONV_ERROR_MEMORY.
template <typename F> ruconv_status Run(ruconv_file_result* result, unsigned flags, unsigned allowed, F&& f) noexcept
{
    ruconv_file_result scratch;
    ruconv_file_result& r = result ? *result : scratch;
    r = ruconv_file_result{};
    if (!ruconv_api::ConvertFlagsValid(flags, allowed))
        return RUCONV_ERROR_ARGUMENT;
    try {
        return f(r);
    } catch (...) {
        return RUCONV_ERROR_MEMORY;
    }
}

} // namespace

extern "C" {

ruconv_status ruconv_file_convert(const char* input, const char* output, const char* from, const char* to,
                                  unsigned flags, ruconv_file_result* result)
{
    return Run(result, flags, ConvertFlags | FileFlags, [&](ruconv_file_result& r) {
        if (!input || !output)
            return RUCONV_ERROR_ARGUMENT;
        return Convert(input, output, from, to, flags, r);
    });
}

ruconv_status ruconv_file_recode(const char* input, const char* output, int direction, unsigned flags,
                                 ruconv_file_result* result)
{
    return Run(result, flags, FileFlags, [&](ruconv_file_result& r) {
        // Direction 0, which ruconv_transfer takes as no translation, is refused here, where
        // translating is the whole job.
        if (!input || !output || direction < 1 || direction > 6)
            return RUCONV_ERROR_ARGUMENT;
        return Recode(input, output, direction, flags, r);
    });
}

ruconv_status ruconv_file_repair(const char* input, const char* output, const char* target, unsigned flags,
                                 ruconv_file_result* result)
{
    return Run(result, flags, FileFlags, [&](ruconv_file_result& r) {
        if (!input || !output)
            return RUCONV_ERROR_ARGUMENT;
        return Repair(input, output, target, flags, r);
    });
}

} // extern "C"
