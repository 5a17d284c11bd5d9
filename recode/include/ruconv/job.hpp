// libruconv for C++: the desktop program's file job of job.h, inline over
// ruconv_job_run like the classes of ruconv.hpp, so the library's binary
// interface stays the C one. The caller's side is a JobView; what happened
// comes back as a ConvertResult, never as an exception.
#ifndef RUCONV_JOB_HPP
#define RUCONV_JOB_HPP

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "ruconv/ruconv.hpp"

namespace ruconv {

// The bytes of one chunk; the last chunk may be shorter.
inline constexpr std::int64_t ChunkSize = RUCONV_JOB_CHUNK;

// trunc(100 * position / length); 0 for an empty file.
inline int Percent(std::uint64_t position, std::uint64_t length) { return ruconv_percent(position, length); }

// What the caller wants after a chunk.
enum class StopRequest {
    None = RUCONV_JOB_CONTINUE,       // carry on
    Interrupt = RUCONV_JOB_INTERRUPT, // stop now: the user asked
    Abandon = RUCONV_JOB_ABANDON,     // stop now: the caller is going away
};

// What the job tells its caller, and the one thing it asks. The calls come
// in this order: Started once both files are open (never when opening
// failed), then for every chunk Progressed and StopRequested; an empty file
// is one empty chunk, asked about once with no Progressed before.
class JobView {
public:
    virtual ~JobView() = default;
    // length bytes are to be recoded.
    virtual void Started(std::uint64_t length) = 0;
    // The first position bytes are done; percent is Percent(position, length).
    virtual void Progressed(std::uint64_t position, int percent) = 0;
    // The caller's turn after a chunk, so a stop always falls between whole
    // chunks: every finished chunk is in the output when the job returns.
    virtual StopRequest StopRequested() = 0;
};

enum class JobOutcome {
    Finished,    // every byte written
    Interrupted, // stopped at an Interrupt; whole chunks written
    Abandoned,   // stopped at an Abandon; whole chunks written
    Failed,      // see failure
};

enum class JobFailure {
    None,
    OpenInput,    // nothing done; the output untouched
    SameFile,     // the output is the input itself; nothing done
    CreateOutput, // nothing done
    ReadInput,    // the output holds bytesWritten of length bytes
    WriteOutput,  // likewise
    FinishOutput, // likewise: closing the output reported a delayed write error
};

struct ConvertResult {
    JobOutcome outcome = JobOutcome::Failed;
    JobFailure failure = JobFailure::None; // set exactly when outcome is Failed
    std::string file;                      // the file the failure concerns, as passed in
    std::error_code error;                 // errno of the failure; empty when it has none
    std::string reason;                    // why, a sentence: error's message or the library's own
    // Stopped at an Interrupt with every finished chunk in the file, also
    // when finishing the file failed after that.
    bool interrupted = false;
    std::uint64_t bytesWritten = 0;
    std::uint64_t length = 0; // of the input, once it is open
};

namespace detail {
// The view behind the C callbacks. An exception must not pass through the
// library: the first one a view throws is kept, the job is abandoned after
// the chunk in progress and the view hears nothing more.
struct JobContext {
    JobView& view;
    std::exception_ptr thrown;

    template <typename Call>
    void Guard(Call&& call) noexcept
    {
        if (thrown)
            return;
        try {
            call();
        } catch (...) {
            thrown = std::current_exception();
        }
    }
};

inline void JobStarted(void* context, std::uint64_t length)
{
    auto& job = *static_cast<JobContext*>(context);
    job.Guard([&] { job.view.Started(length); });
}

inline void JobProgressed(void* context, std::uint64_t position, int percent)
{
    auto& job = *static_cast<JobContext*>(context);
    job.Guard([&] { job.view.Progressed(position, percent); });
}

inline int JobStopRequested(void* context)
{
    auto& job = *static_cast<JobContext*>(context);
    int request = RUCONV_JOB_CONTINUE;
    job.Guard([&] {
        switch (job.view.StopRequested()) {
        case StopRequest::None: break;
        case StopRequest::Interrupt: request = RUCONV_JOB_INTERRUPT; break;
        case StopRequest::Abandon: request = RUCONV_JOB_ABANDON; break;
        }
    });
    return job.thrown ? RUCONV_JOB_ABANDON : request;
}

inline JobFailure FailureOf(ruconv_status status)
{
    switch (status) {
    case RUCONV_OK: return JobFailure::None;
    case RUCONV_ERROR_SAME_FILE: return JobFailure::SameFile;
    case RUCONV_ERROR_CREATE: return JobFailure::CreateOutput;
    case RUCONV_ERROR_READ: return JobFailure::ReadInput;
    case RUCONV_ERROR_WRITE: return JobFailure::WriteOutput;
    case RUCONV_ERROR_FINISH: return JobFailure::FinishOutput;
    default: return JobFailure::OpenInput;
    }
}

inline JobOutcome OutcomeOf(ruconv_job_outcome outcome)
{
    switch (outcome) {
    case RUCONV_JOB_FINISHED: return JobOutcome::Finished;
    case RUCONV_JOB_INTERRUPTED: return JobOutcome::Interrupted;
    case RUCONV_JOB_ABANDONED: return JobOutcome::Abandoned;
    case RUCONV_JOB_FAILED: break;
    }
    return JobOutcome::Failed;
}
} // namespace detail

// input recoded in direction into output, chunk by chunk, reporting to view
// (ruconv_job_run). Every failure of the job is in the result, and so is a
// direction outside the six (OpenInput, "Invalid argument"); only running
// out of memory throws std::bad_alloc, and an exception from the view is
// thrown again once the job has released both files.
inline ConvertResult ConvertFile(const std::string& input, const std::string& output, Direction direction,
                                 JobView& view)
{
    detail::JobContext context{view, nullptr};
    const ruconv_job_callbacks callbacks{&context, detail::JobStarted, detail::JobProgressed,
                                         detail::JobStopRequested};
    ruconv_job_result r;
    const ruconv_status status =
        ruconv_job_run(input.c_str(), output.c_str(), static_cast<int>(direction), &callbacks, &r);
    if (context.thrown)
        std::rethrow_exception(context.thrown);
    if (status == RUCONV_ERROR_MEMORY)
        throw std::bad_alloc();
    ConvertResult result;
    if (status == RUCONV_ERROR_ARGUMENT) {
        result.failure = JobFailure::OpenInput;
        result.file = input;
        result.error = std::make_error_code(std::errc::invalid_argument);
        result.reason = result.error.message();
        return result;
    }
    result.outcome = detail::OutcomeOf(r.outcome);
    result.failure = detail::FailureOf(r.failure);
    if (result.failure != JobFailure::None) {
        result.file = r.failed_output ? output : input;
        if (r.system_error != 0)
            result.error = std::error_code(r.system_error, std::system_category());
        result.reason = r.reason;
    }
    result.interrupted = r.interrupted != 0;
    result.bytesWritten = r.written;
    result.length = r.length;
    return result;
}

} // namespace ruconv

#endif
