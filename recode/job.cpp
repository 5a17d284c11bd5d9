#include "recode/job.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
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
// its chunks are translated in place and handed out one by one, and the
// finished chunks go out together as long as the output takes them at once
// (see Pace). What the job promises stays per chunk: each chunk still has its
// own pump, and Flush() puts every finished chunk in the file before the job
// stops for whatever reason.
class ChunkPipe {
public:
    ChunkPipe(io::InputFile& in, io::OutputFile& out, std::uint64_t length, Direction direction)
        : in_(in), out_(out), unread_(length), direction_(direction),
          buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(length, Pace::BlockChunks * ChunkSize)))
    {
    }

    // The next n bytes of the input, translated. Every chunk handed out
    // before counts as finished.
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
        Translate(direction_, chunk, chunk, n);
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
    Direction direction_;
    std::vector<std::uint8_t> buffer_;
    // buffer_[flushed_, start_) is finished and not yet written;
    // buffer_[start_, start_ + ready_) is read and not yet handed out.
    std::size_t flushed_ = 0, start_ = 0, ready_ = 0;
    Pace reads_, writes_;
};

// The same for a big file, with the reading and the translating on a thread
// of their own once the input proves quick: that thread fills a ring of
// blocks ahead while this one writes the blocks before, so the kernel's cost
// and the reads hide behind the writes. Until the reads come back quickly
// enough to move whole blocks, this thread reads as ChunkPipe does, so a job
// reads no further ahead at its start than a small one. A chunk is handed
// out only once it is read and translated; the writes, their pace and every
// call to the view stay on this thread.
class ReadAheadPipe {
public:
    // Four blocks, filled two at a time: the reader sleeps until two are
    // written, so that it wakes once for every two blocks and has two blocks'
    // writing time to wake in (waking a thread can take long on a busy or
    // virtual machine).
    static constexpr std::size_t BlockBytes = Pace::BlockChunks * ChunkSize;
    static constexpr std::size_t RingBytes = 4 * BlockBytes, WakeRoom = 2 * BlockBytes;

    ReadAheadPipe(io::InputFile& in, io::OutputFile& out, std::uint64_t length, Direction direction)
        : in_(in), out_(out), length_(length), direction_(direction),
          ring_(std::make_unique_for_overwrite<std::uint8_t[]>(RingBytes))
    {
    }

    ~ReadAheadPipe()
    {
        if (!reader_.joinable())
            return;
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        room_.notify_one();
        reader_.join();
    }

    ReadAheadPipe(const ReadAheadPipe&) = delete;
    ReadAheadPipe& operator=(const ReadAheadPipe&) = delete;

    // The next n bytes of the input, translated. Every chunk handed out
    // before counts as finished.
    std::error_code Next(std::size_t n, std::uint8_t*& chunk, bool& writing)
    {
        writing = false;
        if (known_ - handed_ < n) {
            // Whatever is finished goes out before waiting for the input, as
            // ChunkPipe writes before it reads.
            if (auto ec = Flush()) {
                writing = true;
                return ec;
            }
            if (!reader_.joinable() && !ended_ && !(reads_.Bytes() == BlockBytes && StartReader()))
                ReadHere();
            std::error_code ec;
            if (reader_.joinable()) {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return produced_ - handed_ >= n || ended_; });
                known_ = produced_;
                ec = readError_;
            } else {
                ec = readError_;
            }
            if (known_ - handed_ < n)
                return ec ? ec : io::make_error_code(io::Error::ended_early);
        }
        chunk = ring_.get() + handed_ % RingBytes;
        handed_ += n;
        return {};
    }

    std::error_code Finished()
    {
        return handed_ - flushed_ >= writes_.Bytes() ? Flush() : std::error_code{};
    }

    std::error_code Flush()
    {
        while (flushed_ < handed_) {
            // Chunks never straddle the ring's end, but the run of them may.
            const auto at = static_cast<std::size_t>(flushed_ % RingBytes);
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(handed_ - flushed_, RingBytes - at));
            std::size_t done = 0;
            const auto started = Pace::Clock::now();
            const auto ec = out_.Write(ring_.get() + at, n, done);
            writes_.Took(done, started);
            flushed_ += done;
            bool wake = false;
            {
                const std::lock_guard lock(mutex_);
                written_ = flushed_;
                wake = waiting_ && Room(produced_) >= Wanted(produced_);
            }
            if (wake)
                room_.notify_one();
            if (ec)
                return ec;
        }
        return {};
    }

private:
    // Under mutex_ once the reader runs: the part of the ring free for
    // reading at position, and how much of it the reader waits for.
    std::uint64_t Room(std::uint64_t position) const { return written_ + RingBytes - position; }
    std::uint64_t Wanted(std::uint64_t position) const { return std::min<std::uint64_t>(WakeRoom, length_ - position); }

    // One read of whole chunks into the ring at position, translated there.
    // The data goes up to the new position; false at the end of what there
    // is to read (a short read or a failure, in ec).
    bool ReadAt(std::uint64_t& position, std::uint64_t room, Pace& pace, std::error_code& ec)
    {
        const auto at = static_cast<std::size_t>(position % RingBytes);
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>({pace.Bytes(), room, RingBytes - at, length_ - position}));
        std::size_t got = 0;
        const auto started = Pace::Clock::now();
        ec = in_.Read(ring_.get() + at, want, got);
        pace.Took(got, started);
        Translate(direction_, ring_.get() + at, ring_.get() + at, got);
        position += got;
        return !ec && got == want;
    }

    // Before the reader runs: a read on this thread, of a chunk at least.
    // Everything handed out is written, so the ring has room for it.
    void ReadHere()
    {
        std::error_code ec;
        const bool more = ReadAt(known_, Room(known_), reads_, ec);
        produced_ = known_;
        readError_ = ec;
        ended_ = !more || known_ == length_;
    }

    // The reads go on on a thread of their own from where this one stopped,
    // at the pace reached here; false if no thread is to be had.
    bool StartReader()
    {
        produced_ = known_;
        try {
            reader_ = std::thread([this, position = known_, pace = reads_]() mutable { ReadAll(position, pace); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // The reading thread: whole chunks into the ring, as far as the written
    // part leaves room, each read translated before it is handed over.
    void ReadAll(std::uint64_t position, Pace pace)
    {
        std::error_code ec;
        bool more = true;
        while (position < length_ && more) {
            std::uint64_t room = 0;
            {
                std::unique_lock lock(mutex_);
                if (Room(position) == 0) {
                    waiting_ = true;
                    room_.wait(lock, [&] { return stop_ || Room(position) >= Wanted(position); });
                    waiting_ = false;
                }
                if (stop_)
                    return;
                room = Room(position);
            }
            more = ReadAt(position, room, pace, ec);
            {
                const std::lock_guard lock(mutex_);
                produced_ = position;
                readError_ = ec;
            }
            ready_.notify_one();
        }
        {
            const std::lock_guard lock(mutex_);
            ended_ = true;
        }
        ready_.notify_one();
    }

    io::InputFile& in_;
    io::OutputFile& out_;
    const std::uint64_t length_;
    const Direction direction_;
    const std::unique_ptr<std::uint8_t[]> ring_;
    // This thread's own: positions in the file handed out, written, and
    // known to be read and translated.
    std::uint64_t handed_ = 0, flushed_ = 0, known_ = 0;
    Pace reads_, writes_;

    std::mutex mutex_;
    std::condition_variable ready_, room_;
    // Under mutex_ once the reader runs: how far it got and this thread has
    // written.
    std::uint64_t produced_ = 0, written_ = 0;
    std::error_code readError_;
    bool ended_ = false, stop_ = false, waiting_ = false;

    std::thread reader_;
};

// Files this big pay for a thread of their own and its ring: starting one
// costs about what reading and translating a few hundred kilobytes does.
constexpr std::uint64_t ReadAheadFrom = ReadAheadPipe::RingBytes;

// The chunks one by one through pipe: each translated, reported, written as
// the pipe paces it, and then the view's turn to stop the job.
template <class Pipe>
ConvertResult RunChunks(Pipe& pipe, ConvertResult result, io::OutputFile& output, const fs::path& inputPath,
                        const fs::path& outputPath, JobView& view)
{
    const std::uint64_t length = result.length;
    std::uint64_t done = 0;  // positions translated so far

    // Whatever fails once the job is under way leaves an incomplete output.
    auto incomplete = [&](Failure failure, const fs::path& file, std::error_code ec) {
        result.outcome = Outcome::Failed;
        result.failure = failure;
        result.file = file;
        result.error = ec;
        result.bytesWritten = output.Written();
        return result;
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
    return result;
}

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
    if (length >= ReadAheadFrom) {
        ReadAheadPipe pipe(input, output, length, direction);
        result = RunChunks(pipe, result, output, inputPath, outputPath, view);
    } else {
        ChunkPipe pipe(input, output, length, direction);
        result = RunChunks(pipe, result, output, inputPath, outputPath, view);
    }
    if (result.outcome == Outcome::Failed)
        return result;
    result.bytesWritten = output.Written();
    if (const auto ec = output.Close()) {
        result.bytesWritten = output.Written();
        return fail(Failure::FinishOutput, outputPath, ec);
    }
    return result;
}

} // namespace recode
