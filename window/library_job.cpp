/*
 * Runs a conversion through the library's C interface and presents it in recode types.
 * RunLibraryJob hands over the view as an opaque pointer along with three callbacks, which pass
 * the job's reports to the view and bring its stop requests back. Once the call returns, the C
 * result is translated field by field, and a reason without an errno becomes an error code of one
 * shared category.
 */
#include "window/library_job.h"

#include <map>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

#include "ruconv/job.h"

namespace {

// The library's own reasons (no errno behind them) as error codes whose
// message is the library's text, so the window words them as before.
class LibraryReasons final : public std::error_category {
public:
    const char* name() const noexcept override { return "ruconv"; }
    std::string message(int value) const override
    {
        const std::lock_guard lock(mutex_);
        // The map is ordered by text, so finding a number means walking through it. The returned
        // string is copied before the lock is released.
        for (const auto& [text, code] : codes_)
            if (code == value)
                return text;
        return "Unknown error";
    }
    std::error_code Code(const std::string& text) const
    {
        const std::lock_guard lock(mutex_);
        // Numbers start at 1 because an error_code of 0 means no error. A text seen before keeps
        // its number: "a" then "b" give 1 and 2, and "a" again gives 1.
        const auto [at, added] = codes_.try_emplace(text, static_cast<int>(codes_.size()) + 1);
        return {at->second, *this};
    }

private:
    mutable std::mutex mutex_;
    mutable std::map<std::string, int> codes_;
};

const LibraryReasons& Reasons()
{
    // An error_code keeps a pointer to its category, and categories compare by address, so a
    // single instance has to serve every code and outlive it.
    static const LibraryReasons reasons;
    return reasons;
}

recode::Failure FailureOf(ruconv_status status)
{
    switch (status) {
    case RUCONV_OK: return recode::Failure::None;
    case RUCONV_ERROR_SAME_FILE: return recode::Failure::SameFile;
    case RUCONV_ERROR_CREATE: return recode::Failure::CreateOutput;
    case RUCONV_ERROR_READ: return recode::Failure::ReadInput;
    case RUCONV_ERROR_WRITE: return recode::Failure::WriteOutput;
    case RUCONV_ERROR_FINISH: return recode::Failure::FinishOutput;
    // Whatever is not listed above counts as a failure to open the input.
    default: return recode::Failure::OpenInput;
    }
}

recode::Outcome OutcomeOf(ruconv_job_outcome outcome)
{
    switch (outcome) {
    case RUCONV_JOB_FINISHED: return recode::Outcome::Finished;
    case RUCONV_JOB_INTERRUPTED: return recode::Outcome::Interrupted;
    case RUCONV_JOB_ABANDONED: return recode::Outcome::Abandoned;
    case RUCONV_JOB_FAILED: break;
    }
    return recode::Outcome::Failed;
}

// The pointer has to be stored as a recode::JobView*, as RunLibraryJob does; one stored as a
// derived type might point elsewhere after the cast from void*.
void Started(void* view, uint64_t length) { static_cast<recode::JobView*>(view)->Started(length); }

void Progressed(void* view, uint64_t position, int percent)
{
    static_cast<recode::JobView*>(view)->Progressed(position, percent);
}

int StopRequested(void* view)
{
    switch (static_cast<recode::JobView*>(view)->StopRequested()) {
    case recode::StopRequest::None: break;
    case recode::StopRequest::Interrupt: return RUCONV_JOB_INTERRUPT;
    case recode::StopRequest::Abandon: return RUCONV_JOB_ABANDON;
    }
    return RUCONV_JOB_CONTINUE;
}

} // namespace

recode::ConvertResult RunLibraryJob(const std::filesystem::path& input, const std::filesystem::path& output,
                                    recode::Direction direction, recode::JobView& view)
{
    const ruconv_job_callbacks callbacks{&view, Started, Progressed, StopRequested};
    ruconv_job_result r;
    const ruconv_status status = ruconv_job_run(input.c_str(), output.c_str(), direction, &callbacks, &r);
    // r starts uninitialised, so the two statuses that leave early are dealt with before any of
    // its fields is read.
    if (status == RUCONV_ERROR_MEMORY)
        throw std::bad_alloc();
    recode::ConvertResult result;
    if (status == RUCONV_ERROR_ARGUMENT) {
        result.failure = recode::Failure::OpenInput;
        result.file = input;
        result.error = std::make_error_code(std::errc::invalid_argument);
        return result;
    }
    result.outcome = OutcomeOf(r.outcome);
    result.failure = FailureOf(r.failure);
    if (result.failure != recode::Failure::None) {
        result.file = r.failed_output ? output : input;
        // An errno takes precedence over the library's text; with neither, error stays empty
        // although failure is set.
        if (r.system_error != 0)
            result.error = std::error_code(r.system_error, std::system_category());
        else if (r.reason[0] != 0)
            result.error = Reasons().Code(r.reason);
    }
    result.interrupted = r.interrupted != 0;
    result.bytesWritten = r.written;
    result.length = r.length;
    return result;
}
