// The desktop program's file job behind the C calls of ruconv/job.h.

#include <algorithm>
#include <cstring>
#include <string>

#include "recode/job.h"
#include "ruconv/ruconv.h"

namespace {

// C callers see only RUCONV_JOB_CHUNK, so the build stops here if it ever differs from the chunk
// size the conversion uses.
static_assert(RUCONV_JOB_CHUNK == recode::ChunkSize);

class CallbackView final : public recode::JobView {
public:
    // The callbacks are copied. A null c becomes a struct of null function pointers, so each
    // method below has only its own pointer to test.
    explicit CallbackView(const ruconv_job_callbacks* c) : c_(c ? *c : ruconv_job_callbacks{}) {}

    void Started(std::uint64_t length) override
    {
        if (c_.started)
            c_.started(c_.context, length);
    }
    void Progressed(std::uint64_t position, int percent) override
    {
        if (c_.progressed)
            c_.progressed(c_.context, position, percent);
    }
    recode::StopRequest StopRequested() override
    {
        // With no callback the answer is to continue, and so is any value other than the two named
        // here: an unexpected number does not end the job.
        switch (c_.stop_requested ? c_.stop_requested(c_.context) : RUCONV_JOB_CONTINUE) {
        case RUCONV_JOB_INTERRUPT: return recode::StopRequest::Interrupt;
        case RUCONV_JOB_ABANDON: return recode::StopRequest::Abandon;
        default: return recode::StopRequest::None;
        }
    }

private:
    ruconv_job_callbacks c_;
};

ruconv_status StatusOf(recode::Failure f)
{
    switch (f) {
    case recode::Failure::None: return RUCONV_OK;
    case recode::Failure::OpenInput: return RUCONV_ERROR_OPEN_INPUT;
    case recode::Failure::SameFile: return RUCONV_ERROR_SAME_FILE;
    case recode::Failure::CreateOutput: return RUCONV_ERROR_CREATE;
    case recode::Failure::ReadInput: return RUCONV_ERROR_READ;
    case recode::Failure::WriteOutput: return RUCONV_ERROR_WRITE;
    case recode::Failure::FinishOutput: return RUCONV_ERROR_FINISH;
    }
    // Reached only by a value that is none of the enumerators.
    return RUCONV_ERROR_ARGUMENT;
}

ruconv_job_outcome OutcomeOf(recode::Outcome o)
{
    switch (o) {
    case recode::Outcome::Finished: return RUCONV_JOB_FINISHED;
    case recode::Outcome::Interrupted: return RUCONV_JOB_INTERRUPTED;
    case recode::Outcome::Abandoned: return RUCONV_JOB_ABANDONED;
    // Failed leaves the switch to share the last return with any value not listed.
    case recode::Outcome::Failed: break;
    }
    return RUCONV_JOB_FAILED;
}

} // namespace

extern "C" {

int ruconv_percent(uint64_t position, uint64_t length) { return recode::Percent(position, length); }

ruconv_status ruconv_job_run(const char* input, const char* output, int direction,
                             const ruconv_job_callbacks* callbacks, ruconv_job_result* result)
{
    // result is tested first because it is cleared before the other arguments are looked at. After
    // any later error it holds zeros or what was filled in, not the caller's old contents.
    if (!result)
        return RUCONV_ERROR_ARGUMENT;
    *result = ruconv_job_result{};
    // The range is tested before the cast to Direction below, so 0 or 7 does not become an
    // enumerator that does not exist.
    if (!input || !output || direction < 1 || direction > 6)
        return RUCONV_ERROR_ARGUMENT;
    try {
        CallbackView view(callbacks);
        const recode::ConvertResult r =
            recode::ConvertFile(input, output, static_cast<recode::Direction>(direction), view);
        result->outcome = OutcomeOf(r.outcome);
        result->failure = StatusOf(r.failure);
        // Tells which of the two files failed: SameFile, CreateOutput, WriteOutput and
        // FinishOutput count against the output, OpenInput and ReadInput against the input.
        result->failed_output = r.failure != recode::Failure::None && r.failure != recode::Failure::OpenInput &&
                                r.failure != recode::Failure::ReadInput;
        if (r.error) {
            const auto& category = r.error.category();
            // Only these two categories number their errors as the system or errno does. An error
            // of another category leaves system_error at zero but still gives its text.
            if (category == std::system_category() || category == std::generic_category())
                result->system_error = r.error.value();
            const std::string text = r.error.message();
            // One byte is kept for the terminator: if reason had 8 bytes, a message of 20 would be
            // cut to 7.
            const std::size_t k = std::min(text.size(), sizeof result->reason - 1);
            std::memcpy(result->reason, text.data(), k);
            result->reason[k] = 0;
        }
        result->interrupted = r.interrupted;
        result->written = r.bytesWritten;
        result->length = r.length;
        return result->failure;
    } catch (...) {
        // An exception must not leave a function called from C, so whatever is thrown inside the
        // try ends as this status.
        return RUCONV_ERROR_MEMORY;
    }
}

} // extern "C"
