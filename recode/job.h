#pragma once
// The job that recodes one file chunk by chunk, driving the window's progress
// display and honouring a stop request between chunks.

#include <cstdint>
#include <filesystem>
#include <string>

#include "recode/rules.h"

namespace recode {

inline constexpr std::int64_t ChunkSize = 10000;
inline constexpr int ProgressStep = 5;

// The answer code of "Yes" in a Yes/No message box; the job stops when it
// finds InterruptCode set to it after a chunk.
inline constexpr int StopRequested = 6;

// Program-wide: set to 6 by the window's Esc dialog, reset to 0 by every key
// press in the percentage box and by every new choice of input file.
inline int InterruptCode = 0;

// What the job needs of the window, so that it runs and is tested without one.
class JobView {
public:
    virtual ~JobView() = default;
    virtual void EnterConvertingView() = 0;
    virtual void SetBar(int value) = 0;                  // 0..100
    virtual void ShowPercent(const std::string& text) = 0;
    // Processes pending window events. false: the program is going away, so
    // the job ends quietly after the chunk just written.
    virtual bool PumpEvents() = 0;
    virtual void ShowMessage(const std::string& text) = 0;
};

enum class Outcome {
    Finished,     // every byte written
    Interrupted,  // stopped by the user's request; whole chunks written
    Abandoned,    // the program is closing; whole chunks written
    Failed,       // nothing done, or an incomplete output (see message)
};

struct ConvertResult {
    Outcome outcome = Outcome::Failed;
    std::string message;          // what was shown to the user, if anything
    std::uint64_t bytesWritten = 0;
};

ConvertResult ConvertFile(const std::filesystem::path& inputPath,
                          const std::filesystem::path& outputPath,
                          Direction direction, JobView& view);

// The progress display of one job: for position p (from 1) of a file of
// length bytes, pct = trunc(100 * p / length); the bar shows pct; the
// percentage box shows the threshold just passed whenever pct exceeds it,
// at most once a byte. Work is done once per run of equal pct, not per byte.
class Progress {
public:
    explicit Progress(std::uint64_t length) : length_(length) {}

    // Reports the updates due for positions first..last (1-based, inclusive).
    void Advance(std::uint64_t first, std::uint64_t last, JobView& view);

    int Pct() const { return pct_; }

private:
    std::uint64_t length_;
    int pct_ = 0;
    int threshold_ = 0;
    int bar_ = -1;  // nothing set yet: the bar still shows the previous job's value
};

} // namespace recode
