#pragma once
// The job that recodes one file chunk by chunk. It reports to whoever runs it
// through JobView and hands back what happened as data; what the user is
// shown of it is the caller's business.

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "recode/rules.h"

namespace recode {

inline constexpr std::int64_t ChunkSize = 10000;

// trunc(100 * position / length); 0 for an empty file.
inline int Percent(std::uint64_t position, std::uint64_t length)
{
    return length == 0 ? 0 : static_cast<int>(100 * position / length);
}

// What the caller wants after a chunk.
enum class StopRequest {
    None,       // carry on
    Interrupt,  // stop now: the user asked
    Abandon,    // stop now: the caller is going away
};

// What the job tells its caller, and the one thing it asks.
class JobView {
public:
    virtual ~JobView() = default;
    // Both files are open; length bytes are to be recoded.
    virtual void Started(std::uint64_t length) = 0;
    // The first position bytes are translated; percent is Percent(position,
    // length). Once a chunk, before the chunk's StopRequested.
    virtual void Progressed(std::uint64_t position, int percent) = 0;
    // Asked after every chunk (once for an empty file): the caller's turn to
    // take requests, so a stop always falls between whole chunks.
    virtual StopRequest StopRequested() = 0;
};

enum class Outcome {
    Finished,     // every byte written
    Interrupted,  // stopped at the caller's Interrupt; whole chunks written
    Abandoned,    // stopped at the caller's Abandon; whole chunks written
    Failed,       // see failure
};

enum class Failure {
    None,
    OpenInput,     // nothing done; the output untouched
    SameFile,      // the output is the input itself; nothing done
    CreateOutput,  // nothing done
    ReadInput,     // the output holds bytesWritten of length bytes
    WriteOutput,   // likewise
    FinishOutput,  // likewise: closing the output reported a delayed write error
};

struct ConvertResult {
    Outcome outcome = Outcome::Failed;
    Failure failure = Failure::None;  // set exactly when outcome is Failed
    std::filesystem::path file;       // the file the failure concerns
    std::error_code error;            // and why
    // The job stopped at an Interrupt with every finished chunk in the file.
    // Also true when finishing the file failed after that.
    bool interrupted = false;
    std::uint64_t bytesWritten = 0;
    std::uint64_t length = 0;  // of the input, once it is open
};

ConvertResult ConvertFile(const std::filesystem::path& inputPath,
                          const std::filesystem::path& outputPath,
                          Direction direction, JobView& view);

} // namespace recode
