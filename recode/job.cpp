#include "recode/job.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "recode/file_io.h"
#include "recode/translate.h"

namespace recode {

namespace fs = std::filesystem;

namespace {

// How many chunks the next read or write moves: twice as many each time while
// a call comes back well within Budget, fewer again as soon as one takes
// longer. On a quick disk the calls soon move BlockChunks at a time and the
// job costs what a plain copy costs; on a slow output (a network share, a
// pipe read slowly) every chunk has a call of its own, so the window, which
// waits for each call, answers within one chunk's time.
class Pace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t BlockChunks = 100;
    static constexpr Clock::duration Budget = std::chrono::milliseconds(4);

    std::size_t Bytes() const { return chunks_ * ChunkSize; }

    // A call moved bytes in the time since started.
    void Took(std::size_t bytes, Clock::time_point started)
    {
        const auto spent = Clock::now() - started;
        const std::size_t moved = std::max<std::size_t>(1, bytes / ChunkSize);
        if (spent > Budget)
            chunks_ = std::clamp<std::size_t>(moved * static_cast<std::size_t>(Budget.count()) /
                                                  static_cast<std::size_t>(spent.count()),
                                              1, chunks_);
        else if (2 * spent <= Budget && moved >= chunks_)
            chunks_ = std::min(2 * chunks_, BlockChunks);
    }

private:
    std::size_t chunks_ = 1;
};

// Carries the file through in blocks of whole chunks: a block is read ahead,
// its chunks are handed out one by one to be translated in place, and the
// finished chunks go out together as long as the output takes them at once
// (see Pace). What the job promises stays per chunk: each chunk still has its
// own pump, and Flush() puts every finished chunk in the file before the job
// stops for whatever reason.
class ChunkPipe {
public:
    ChunkPipe(io::InputFile& in, io::OutputFile& out, std::uint64_t length)
        : in_(in), out_(out), unread_(length),
          buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(length, Pace::BlockChunks * ChunkSize)))
    {
    }

    // The next n bytes of the input, in place for translating. Every chunk
    // handed out before counts as finished.
    std::error_code Next(std::size_t n, std::uint8_t*& chunk, bool& writing)
    {
        writing = false;
        if (ready_ < n) {
            if (auto ec = Flush()) {
                writing = true;
                return ec;
            }
            // Only after a short read is anything left over: move it to the front.
            if (ready_ > 0)
                std::memmove(buffer_.data(), buffer_.data() + start_, ready_);
            start_ = flushed_ = 0;
            const auto want = static_cast<std::size_t>(
                std::min<std::uint64_t>({std::max(reads_.Bytes(), n), unread_, buffer_.size() - ready_}));
            std::size_t got = 0;
            const auto started = Pace::Clock::now();
            const auto ec = in_.Read(buffer_.data() + ready_, want, got);
            reads_.Took(got, started);
            ready_ += got;
            unread_ -= std::min<std::uint64_t>(got, unread_);
            if (ready_ < n)
                return ec ? ec : io::make_error_code(io::Error::ended_early);
        }
        chunk = buffer_.data() + start_;
        start_ += n;
        ready_ -= n;
        return {};
    }

    // The chunk handed out last is translated: it goes out now, or with the
    // next ones while the output is quick.
    std::error_code Finished()
    {
        return start_ - flushed_ >= writes_.Bytes() ? Flush() : std::error_code{};
    }

    // Writes the finished chunks that are not in the file yet.
    std::error_code Flush()
    {
        const std::size_t n = start_ - flushed_;
        if (n == 0)
            return {};
        std::size_t done = 0;
        const auto started = Pace::Clock::now();
        const auto ec = out_.Write(buffer_.data() + flushed_, n, done);
        writes_.Took(done, started);
        flushed_ += done;
        return ec;
    }

private:
    io::InputFile& in_;
    io::OutputFile& out_;
    std::uint64_t unread_;
    std::vector<std::uint8_t> buffer_;
    // buffer_[flushed_, start_) is finished and not yet written;
    // buffer_[start_, start_ + ready_) is read and not yet handed out.
    std::size_t flushed_ = 0, start_ = 0, ready_ = 0;
    Pace reads_, writes_;
};

} // namespace

ConvertResult ConvertFile(const fs::path& inputPath, const fs::path& outputPath,
                          Direction direction, JobView& view)
{
    ConvertResult result;
    auto fail = [&](Failure failure, const fs::path& file, std::error_code ec) {
        result.outcome = Outcome::Failed;
        result.failure = failure;
        result.file = file;
        result.error = ec;
        return result;
    };

    io::InputFile input;
    if (const auto ec = input.Open(inputPath))
        return fail(Failure::OpenInput, inputPath, ec);

    io::OutputFile output;
    bool sameFile = false;
    if (const auto ec = output.Create(outputPath, input, sameFile))
        return fail(sameFile ? Failure::SameFile : Failure::CreateOutput, outputPath, ec);

    const std::uint64_t length = input.Size();
    result.length = length;

    output.Reserve(length);
    view.Started(length);
    ChunkPipe pipe(input, output, length);
    std::uint64_t done = 0;  // positions translated so far

    // Whatever fails once the job is under way leaves an incomplete output.
    auto incomplete = [&](Failure failure, const fs::path& file, std::error_code ec) {
        result.bytesWritten = output.Written();
        return fail(failure, file, ec);
    };

    result.outcome = Outcome::Finished;
    do {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(ChunkSize, length - done));
        if (n > 0) {
            std::uint8_t* chunk = nullptr;
            bool writing = false;
            if (const auto ec = pipe.Next(n, chunk, writing)) {
                // A read comes only after the finished chunks went out.
                if (writing)
                    return incomplete(Failure::WriteOutput, outputPath, ec);
                return incomplete(Failure::ReadInput, inputPath, ec);
            }
            Translate(direction, chunk, chunk, n);
            done += n;
            view.Progressed(done, Percent(done, length));
            if (const auto ec = pipe.Finished())
                return incomplete(Failure::WriteOutput, outputPath, ec);
        }

        const StopRequest request = view.StopRequested();
        if (request == StopRequest::Abandon) {
            result.outcome = Outcome::Abandoned;
            break;
        }
        if (request == StopRequest::Interrupt) {
            // The finished chunks are in the file before the caller hears how far it got.
            if (const auto ec = pipe.Flush())
                return incomplete(Failure::WriteOutput, outputPath, ec);
            result.outcome = Outcome::Interrupted;
            result.interrupted = true;
            break;
        }
    } while (done < length);

    if (const auto ec = pipe.Flush())
        return incomplete(Failure::WriteOutput, outputPath, ec);
    result.bytesWritten = output.Written();
    if (const auto ec = output.Close())
        return incomplete(Failure::FinishOutput, outputPath, ec);
    return result;
}

} // namespace recode
