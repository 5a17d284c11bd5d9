#include "recode/stream.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "recode/detect.h"
#include "recode/translate.h"

namespace recode {

bool Step::Finish(std::span<std::uint8_t>& out, StepFault&)
{
    out = {};
    return true;
}

bool BinaryGuardStep::Feed(std::span<std::uint8_t> block, std::span<std::uint8_t>& out, StepFault& fault)
{
    if (!HasBinaryByte(block.data(), block.size())) {
        out = block;
        return true;
    }
    out = {};
    fault.reason = reason_;
    return false;
}

bool TranslateStep::Feed(std::span<std::uint8_t> block, std::span<std::uint8_t>& out, StepFault&)
{
    Translate(direction_, block.data(), block.data(), block.size());
    out = block;
    return true;
}

bool ConvertStep::Feed(std::span<std::uint8_t> block, std::span<std::uint8_t>& out, StepFault& fault)
{
    if (buffer_.size() < Converter::OutputBound(block.size()))
        buffer_.resize(Converter::OutputBound(block.size()));
    return Done(converter_.Convert(block.data(), block.size(), buffer_.data()), out, fault);
}

bool ConvertStep::Finish(std::span<std::uint8_t>& out, StepFault& fault)
{
    if (buffer_.size() < Converter::OutputBound(0))
        buffer_.resize(Converter::OutputBound(0));
    return Done(converter_.Finish(buffer_.data()), out, fault);
}

bool ConvertStep::Done(std::size_t written, std::span<std::uint8_t>& out, StepFault& fault)
{
    out = {buffer_.data(), written};
    if (!converter_.Stopped())
        return true;
    fault.reason = Describe(converter_.StoppedAt(), settings_.from, settings_.to);
    return false;
}

namespace {

// A queue of at most a few items between two threads, in a ring made
// beforehand. Closing it ends the pushes at once; what is in it can still be
// taken.
template <class T> class Channel {
public:
    explicit Channel(std::size_t capacity) : ring_(capacity) {}

    bool Push(T item)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return count_ < ring_.size() || closed_; });
        if (closed_)
            return false;
        ring_[(first_ + count_) % ring_.size()] = std::move(item);
        ++count_;
        changed_.notify_all();
        return true;
    }

    std::optional<T> Pop()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return count_ > 0 || closed_; });
        if (count_ == 0)
            return std::nullopt;
        std::optional<T> item = std::move(ring_[first_]);
        first_ = (first_ + 1) % ring_.size();
        --count_;
        changed_.notify_all();
        return item;
    }

    void Close()
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> ring_;
    std::size_t first_ = 0, count_ = 0;
    bool closed_ = false;
};

using Buffer = std::vector<std::uint8_t>;

// Blocks in flight on each side of the steps: enough to keep the threads
// busy, few enough that memory stays small.
constexpr std::size_t InFlight = 4;
// The threads' block: handing one over costs a few microseconds, so it is
// larger than the one-thread block.
constexpr std::size_t OverlapBlock = 256 << 10;
// Smaller files are done before two threads would have started.
constexpr std::uint64_t OverlapFrom = 4 * OverlapBlock;

// Where the steps' bytes go: straight to the file, or to a thread that
// writes them while the steps go on.
class Sink {
public:
    virtual ~Sink() = default;
    // False once writing failed; the failure is in result by the end. When
    // bytes lie in owner, the sink may take owner's buffer and leave another.
    virtual bool Put(std::span<const std::uint8_t> bytes, Buffer* owner, PumpResult& result) = 0;
};

class DirectSink final : public Sink {
public:
    explicit DirectSink(io::OutputFile& out) : out_(out) {}
    bool Put(std::span<const std::uint8_t> bytes, Buffer*, PumpResult& result) override
    {
        std::size_t done = 0;
        if (auto ec = out_.Write(bytes.data(), bytes.size(), done)) {
            result.fault = PumpResult::Fault::Write;
            result.error = ec;
            return false;
        }
        return true;
    }

private:
    io::OutputFile& out_;
};

// A buffer and how much of it is to be written: a buffer taken from a step
// keeps its size, so the step that gets it back has its room ready.
struct WriteBlock {
    Buffer data;
    std::size_t size = 0;
};

// Writes, in order, on a thread of its own. Its buffers are made here, so
// the writing thread allocates nothing.
class WriterThread final : public Sink {
public:
    explicit WriterThread(io::OutputFile& out) : out_(out), full_(InFlight), free_(InFlight)
    {
        for (std::size_t i = 0; i < InFlight; ++i) {
            Buffer b;
            b.reserve(Converter::OutputBound(OverlapBlock));
            free_.Push(std::move(b));
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~WriterThread() override
    {
        full_.Close();
        if (thread_.joinable())
            thread_.join();
    }
    WriterThread(const WriterThread&) = delete;
    WriterThread& operator=(const WriterThread&) = delete;

    bool Put(std::span<const std::uint8_t> bytes, Buffer* owner, PumpResult&) override
    {
        if (failed_)
            return false;
        auto buffer = free_.Pop();
        WriteBlock block{std::move(*buffer), bytes.size()};
        if (owner && bytes.data() == owner->data() && bytes.size() <= owner->size()) {
            // The step's bytes go as they are; it gets this buffer for its next ones.
            std::swap(block.data, *owner);
        } else {
            if (block.data.size() < bytes.size())
                block.data.resize(bytes.size());
            std::copy(bytes.begin(), bytes.end(), block.data.begin());
        }
        full_.Push(std::move(block));
        return true;
    }

    // Everything put is written, or the write that failed is in result:
    // it outranks whatever came after the bytes it lost.
    void Finish(PumpResult& result)
    {
        full_.Close();
        thread_.join();
        if (error_) {
            result.fault = PumpResult::Fault::Write;
            result.error = error_;
        }
    }

private:
    void Run()
    {
        while (auto block = full_.Pop()) {
            if (!failed_) {
                std::size_t done = 0;
                if (auto ec = out_.Write(block->data.data(), block->size, done)) {
                    error_ = ec;
                    failed_ = true;
                }
            }
            free_.Push(std::move(block->data));
        }
    }

    io::OutputFile& out_;
    Channel<WriteBlock> full_;
    Channel<Buffer> free_;
    std::error_code error_;  // the writing thread's until it is joined
    std::atomic<bool> failed_ = false;
    std::thread thread_;
};

struct ReadBlock {
    Buffer data;
    std::size_t got = 0;
    std::error_code error;
    bool last = false;
};

// Reads a regular file ahead, block by block, on a thread of its own.
class ReaderThread {
public:
    explicit ReaderThread(io::InputFile& in) : in_(in), full_(InFlight), free_(InFlight)
    {
        for (std::size_t i = 0; i < InFlight; ++i)
            free_.Push(Buffer(OverlapBlock));
        thread_ = std::thread([this] { Run(); });
    }
    ~ReaderThread()
    {
        free_.Close();
        full_.Close();
        thread_.join();
    }
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

    std::optional<ReadBlock> Next() { return full_.Pop(); }
    void Done(Buffer buffer) { free_.Push(std::move(buffer)); }

private:
    void Run()
    {
        while (auto buffer = free_.Pop()) {
            ReadBlock block{std::move(*buffer), 0, {}, false};
            block.error = in_.Read(block.data.data(), OverlapBlock, block.got);
            block.last = block.error || block.got < OverlapBlock;
            const bool last = block.last;
            if (!full_.Push(std::move(block)) || last)
                break;
        }
        full_.Close();
    }

    io::InputFile& in_;
    Channel<ReadBlock> full_;
    Channel<Buffer> free_;
    std::thread thread_;
};

class Chain {
public:
    Chain(Sink& sink, std::span<Step* const> steps, PumpResult& result) : sink_(sink), steps_(steps), result_(result)
    {
    }

    // Feeds bytes to steps first.. and writes what comes out; false once
    // anything failed.
    bool Carry(std::size_t first, std::span<std::uint8_t> bytes)
    {
        for (std::size_t i = first; i < steps_.size(); ++i) {
            std::span<std::uint8_t> next;
            StepFault fault;
            if (!steps_[i]->Feed(bytes, next, fault))
                return Failed(i, next, std::move(fault));
            bytes = next;
        }
        return Write(bytes, first < steps_.size() ? steps_.back()->Giveable() : nullptr);
    }

    bool Finish()
    {
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            std::span<std::uint8_t> rest;
            StepFault fault;
            if (!steps_[i]->Finish(rest, fault))
                return Failed(i, rest, std::move(fault));
            if (!rest.empty() && !Carry(i + 1, rest))
                return false;
        }
        return true;
    }

private:
    // Step i failed: what came before the fault still goes on, and the
    // fault is the result unless the output failed too.
    bool Failed(std::size_t i, std::span<std::uint8_t> before, StepFault fault)
    {
        if (Carry(i + 1, before) || result_.fault == PumpResult::Fault::Step) {
            result_.fault = PumpResult::Fault::Step;
            result_.step = std::move(fault);
        }
        return false;
    }

    bool Write(std::span<const std::uint8_t> bytes, Buffer* owner)
    {
        return bytes.empty() || sink_.Put(bytes, owner, result_);
    }

    Sink& sink_;
    std::span<Step* const> steps_;
    PumpResult& result_;
};

bool CarryAhead(Chain& chain, std::span<std::uint8_t> ahead, PumpResult& result,
                const std::function<void(std::uint64_t)>& progress)
{
    if (ahead.empty())
        return true;
    result.read += ahead.size();
    if (!chain.Carry(0, ahead))
        return false;
    if (progress)
        progress(result.read);
    return true;
}

// Reading, the steps and writing each on a thread of their own, so the
// steps' work hides behind the copies of the system calls.
void PumpOverlapped(io::InputFile& in, io::OutputFile& out, std::span<Step* const> steps,
                    std::span<std::uint8_t> ahead, const std::function<void(std::uint64_t)>& progress,
                    PumpResult& result)
{
    WriterThread writer(out);
    ReaderThread reader(in);
    Chain chain(writer, steps, result);
    if (CarryAhead(chain, ahead, result, progress)) {
        while (auto block = reader.Next()) {
            if (block->got > 0) {
                result.read += block->got;
                if (!chain.Carry(0, {block->data.data(), block->got}))
                    break;
                if (progress)
                    progress(result.read);
            }
            if (block->error) {
                result.fault = PumpResult::Fault::Read;
                result.error = block->error;
                break;
            }
            if (block->last) {
                chain.Finish();
                break;
            }
            reader.Done(std::move(block->data));
        }
    }
    writer.Finish(result);
}

} // namespace

PumpResult Pump(io::InputFile& in, io::OutputFile& out, std::span<Step* const> steps, std::span<std::uint8_t> ahead,
                const std::function<void(std::uint64_t)>& progress, const PumpSetup& setup)
{
    PumpResult result;
    // Files only: a read left waiting on a terminal could not be called off,
    // and a pipe or a terminal taking the output sets the pace anyway (and
    // keeps the reading in step with what it has taken).
    if (setup.overlap && in.IsRegular() && out.IsRegular() && in.Size() >= OverlapFrom) {
        try {
            PumpOverlapped(in, out, steps, ahead, progress, result);
            return result;
        } catch (const std::system_error&) {
            // No thread to be had: both start before anything is read or
            // written, so the one-thread way starts afresh.
            if (result.read > 0)
                throw;
            result = {};
        }
    }
    DirectSink sink(out);
    Chain chain(sink, steps, result);
    if (!CarryAhead(chain, ahead, result, progress))
        return result;
    std::unique_ptr<std::uint8_t[]> own;
    std::uint8_t* buffer = nullptr;
    if (setup.block) {
        if (!*setup.block)
            *setup.block = std::make_unique_for_overwrite<std::uint8_t[]>(StreamBlock);
        buffer = setup.block->get();
    } else {
        own = std::make_unique_for_overwrite<std::uint8_t[]>(StreamBlock);
        buffer = own.get();
    }
    // A file is read in whole blocks; a pipe gives what it has, so text typed
    // at a terminal comes out line by line.
    const bool whole = in.IsRegular();
    for (;;) {
        std::size_t got = 0;
        const auto ec = whole ? in.Read(buffer, StreamBlock, got) : in.ReadSome(buffer, StreamBlock, got);
        if (got > 0) {
            result.read += got;
            if (!chain.Carry(0, {buffer, got}))
                return result;
            if (progress)
                progress(result.read);
        }
        if (ec) {
            result.fault = PumpResult::Fault::Read;
            result.error = ec;
            return result;
        }
        if (got == 0 || (whole && got < StreamBlock))
            break;
    }
    chain.Finish();
    return result;
}

} // namespace recode
