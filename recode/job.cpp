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
// reads no further ahead at its start than a small one; and whenever it
// finds nothing read and the reader not at a read (a busy machine may keep a
// woken thread waiting for a processor), it reads the next block itself. A
// chunk is handed out only once it is read and translated; the writes, their
// pace and every call to the view stay on this thread.
class ReadAheadPipe {
public:
    // Four blocks, filled two at a time: the reader sleeps until two are
    // written, so that it wakes once for every two blocks and has two blocks'
    // writing time to wake in.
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
            if (!reader_.joinable() && !tried_ && reads_.Bytes() == BlockBytes)
                StartReader();
            std::unique_lock lock(mutex_);
            for (;;) {
                known_ = produced_;
                if (known_ - handed_ >= n || ended_)
                    break;
                if (reading_) {
                    ready_.wait(lock);
                    continue;
                }
                // Everything handed out is written, so the ring has room.
                ReadUnlocked(lock, reads_);
                if (waiting_)
                    room_.notify_one();
            }
            if (known_ - handed_ < n)
                return readError_ ? readError_ : io::make_error_code(io::Error::ended_early);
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
                wake = waiting_ && Room() >= Wanted();
            }
            if (wake)
                room_.notify_one();
            if (ec)
                return ec;
        }
        return {};
    }

private:
    // Under mutex_: the part of the ring free for reading, and how much of it
    // a reader that found it full waits for.
    std::uint64_t Room() const { return written_ + RingBytes - produced_; }
    std::uint64_t Wanted() const { return std::min<std::uint64_t>(WakeRoom, length_ - produced_); }

    // One read of whole chunks into the ring where the reads got to,
    // translated there, with mutex_ let go meanwhile; whoever reads holds
    // reading_, so the reads stay in the file's order.
    void ReadUnlocked(std::unique_lock<std::mutex>& lock, Pace& pace)
    {
        reading_ = true;
        std::uint64_t position = produced_;
        const auto at = static_cast<std::size_t>(position % RingBytes);
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>({pace.Bytes(), Room(), RingBytes - at, length_ - position}));
        lock.unlock();
        std::size_t got = 0;
        const auto started = Pace::Clock::now();
        const auto ec = in_.Read(ring_.get() + at, want, got);
        pace.Took(got, started);
        Translate(direction_, ring_.get() + at, ring_.get() + at, got);
        position += got;
        lock.lock();
        produced_ = position;
        readError_ = ec;
        ended_ = ec || got < want || position == length_;
        reading_ = false;
    }

    // The reads go on on a thread of their own too, at the pace reached here.
    void StartReader()
    {
        tried_ = true;
        try {
            reader_ = std::thread([this, pace = reads_]() mutable { ReadAll(pace); });
        } catch (const std::system_error&) {
            // None to be had: this thread reads on alone.
        }
    }

    // The reading thread: whole chunks into the ring as far as the written
    // part leaves room; once it is full, asleep until two blocks are free.
    void ReadAll(Pace pace)
    {
        std::unique_lock lock(mutex_);
        bool filling = true;
        for (;;) {
            if (stop_ || ended_)
                break;
            if (reading_ || Room() == 0 || (!filling && Room() < Wanted())) {
                filling = filling && Room() > 0;
                waiting_ = true;
                room_.wait(lock);
                waiting_ = false;
                continue;
            }
            filling = true;
            ReadUnlocked(lock, pace);
            ready_.notify_one();
        }
        lock.unlock();
        ready_.notify_one();
    }

    io::InputFile& in_;
    io::OutputFile& out_;
    const std::uint64_t length_;
    const Direction direction_;
    const std::unique_ptr<std::uint8_t[]> ring_;
    // This thread's own: positions in the file handed out, written, and
    // known to be read and translated; its reads' pace.
    std::uint64_t handed_ = 0, flushed_ = 0, known_ = 0;
    Pace reads_, writes_;
    bool tried_ = false;  // to start the reader

    std::mutex mutex_;
    std::condition_variable ready_, room_;
    // Under mutex_: how far the reads got, and the writes.
    std::uint64_t produced_ = 0, written_ = 0;
    std::error_code readError_;
    bool ended_ = false, stop_ = false, reading_ = false, waiting_ = false;

    std::thread reader_;
};

// Files this big pay for a thread of their own and its ring: below it, the
// thread's start and the first turns of the ring cost as much as it hides
// (a file of 4 MB took a fifth longer, one of 8 MB no less time).
constexpr std::uint64_t ReadAheadFrom = 16 * ReadAheadPipe::BlockBytes;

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
