#include "recode/stream.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "recode/detect.h"
#include "recode/translate.h"
#include "recode/utf8.h"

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

    std::size_t Count()
    {
        const std::lock_guard lock(mutex_);
        return count_;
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

    // Buffers free to be filled: few when the writing sets the pace.
    std::size_t Free() { return free_.Count(); }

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
    explicit ReaderThread(io::InputFile& in, std::size_t blocks = InFlight) : in_(in), full_(blocks), free_(blocks)
    {
        for (std::size_t i = 0; i < blocks; ++i)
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
    // Blocks read and waiting: many when the steps set the pace.
    std::size_t Ahead() { return full_.Count(); }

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

// A chain whose blocks may go through it on several threads at once: a
// guard, which keeps nothing from block to block, then the bytes of a
// direction in place or a conversion done in pieces joined in order.
struct Spread {
    BinaryGuardStep* guard = nullptr;
    TranslateStep* translate = nullptr;
    ConvertStep* convert = nullptr;
};

std::optional<Spread> SpreadOf(std::span<Step* const> steps)
{
    Spread spread;
    std::size_t i = 0;
    if (!steps.empty() && (spread.guard = dynamic_cast<BinaryGuardStep*>(steps[0])))
        ++i;
    if (i + 1 != steps.size())
        return std::nullopt;
    spread.translate = dynamic_cast<TranslateStep*>(steps[i]);
    spread.convert = dynamic_cast<ConvertStep*>(steps[i]);
    if (spread.convert && !spread.convert->Conversion().Boundary())
        return std::nullopt;
    if (!spread.translate && !spread.convert)
        return std::nullopt;
    return spread;
}

// The converting threads besides the one that joins the pieces, which
// converts too: with AVX2 out of UTF-8, two more took typography at a copy's
// pace where one more left a fifth to go.
constexpr std::size_t SpreadThreads = 2;
// Blocks taken from the reading and not yet joined: one a thread, one
// done here, and one or two read on meanwhile. More only keep more out of
// the cache.
constexpr std::size_t SpreadBlocks = SpreadThreads + 3;
// Blocks the reading may fill besides: with none, each block freed by the
// joining would be waited for while it is read; and blocks waiting say that
// the steps set the pace.
constexpr std::size_t SpreadReadAhead = 3;
// Smaller files are done before the threads would have paid for themselves.
constexpr std::uint64_t SpreadFrom = 16 * OverlapBlock;

// One block of the input and, once a thread has done it, what came of it.
struct Piece {
    ReadBlock block;
    // The start of a character that the block before ended part way
    // through, which the one converter holds back there; the piece begins
    // with it.
    Buffer carry;
    std::uint64_t offset = 0;  // where carry (or the block) begins, as the converter counts
    Converter::Form form = Converter::Form::EightBit;
    // Who does it: the one converter when it is joined, a piece converter
    // here before, or one on a thread.
    enum class By : std::uint8_t { One, Here, Thread } by = By::One;
    // The thread's, until done.
    bool done = false;
    bool binary = false;
    bool failed = false;
    std::optional<Converter> converter;
    Buffer out;
    std::size_t written = 0;
};

// Where the start of a character that the block ends part way through
// begins, which the one converter holds back at the end of the block: the
// next piece begins with it. Read from the bytes, as a decoder that starts
// on any byte but a continuation byte (UTF-8), or any unit but the low
// half of a pair (UTF-16), would; the joining checks it all the same.
std::size_t HeldFrom(const Piece& piece, std::uint64_t end)
{
    const std::uint8_t* p = piece.block.data.data();
    const std::size_t got = piece.block.got;
    switch (piece.form) {
    case Converter::Form::EightBit: return got;
    case Converter::Form::Utf8:
        for (std::size_t back = 1; back <= 4 && back <= got; ++back) {
            const std::uint8_t b = p[got - back];
            if (b >= 0x80 && b < 0xC0)
                continue;  // a continuation byte
            char32_t cp = 0;
            std::size_t length = 0;
            return utf8::Decode(p + got - back, back, cp, length) == utf8::Decoded::Incomplete ? got - back : got;
        }
        return got;
    case Converter::Form::Utf16LE:
    case Converter::Form::Utf16BE: {
        // Whole units, by the position in the text, and a high surrogate waits for its low one.
        std::size_t cut = got - static_cast<std::size_t>(end % 2);
        if (cut >= 2) {
            const bool big = piece.form == Converter::Form::Utf16BE;
            const unsigned unit = big ? p[cut - 2] << 8 | p[cut - 1] : p[cut - 1] << 8 | p[cut - 2];
            if (unit >= 0xD800 && unit < 0xDC00)
                cut -= 2;
        }
        return cut;
    }
    }
    return got;
}

// The threads that do the pieces, in any order; the pump joins them in order.
class PieceThreads {
public:
    PieceThreads(const Spread& spread, std::size_t count) : spread_(spread), work_(SpreadBlocks)
    {
        try {
            for (std::size_t i = 0; i < count; ++i)
                threads_.emplace_back([this] { Run(); });
        } catch (...) {
            Stop();
            throw;
        }
    }
    ~PieceThreads() { Stop(); }
    PieceThreads(const PieceThreads&) = delete;
    PieceThreads& operator=(const PieceThreads&) = delete;

    void Give(Piece& piece) { work_.Push(&piece); }
    void DoHere(Piece& piece)
    {
        Run(piece);
        piece.done = true;  // (no thread has it)
    }
    bool Done(const Piece& piece)
    {
        const std::lock_guard lock(mutex_);
        return piece.done;
    }
    void Wait(const Piece& piece)
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return piece.done; });
    }

private:
    void Stop()
    {
        quit_ = true;
        work_.Close();
        for (auto& t : threads_)
            t.join();
        threads_.clear();
    }

    void Run()
    {
        while (auto piece = work_.Pop()) {
            if (!quit_)
                Run(**piece);
            {
                const std::lock_guard lock(mutex_);
                (*piece)->done = true;
            }
            done_.notify_all();
        }
    }

    void Run(Piece& piece) const
    {
        try {
            Do(piece);
        } catch (const std::bad_alloc&) {
            // No room for its output: the one converter does it.
            piece.converter.reset();
            piece.failed = true;
        }
    }

    void Do(Piece& piece) const
    {
        const std::span<std::uint8_t> block(piece.block.data.data(), piece.block.got);
        std::span<std::uint8_t> passed;
        StepFault fault;
        // The guard looks at the whole block, as the one-thread way does.
        if (spread_.guard && !spread_.guard->Feed(block, passed, fault)) {
            piece.binary = true;
            return;
        }
        if (spread_.translate) {
            spread_.translate->Feed(block, passed, fault);
            return;
        }
        Converter& c = piece.converter.emplace(spread_.convert->Settings());
        c.StartPiece(piece.offset, piece.form);
        const std::size_t need = Converter::OutputBound(piece.carry.size()) + Converter::OutputBound(block.size());
        if (piece.out.size() < need)
            piece.out.resize(need);
        std::size_t n = 0;
        if (!piece.carry.empty())
            n = c.Convert(piece.carry.data(), piece.carry.size(), piece.out.data());
        piece.written = n + c.Convert(block.data(), block.size(), piece.out.data() + n);
    }

    const Spread spread_;
    Channel<Piece*> work_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::atomic<bool> quit_ = false;
    std::vector<std::thread> threads_;
};

// As PumpOverlapped, with the steps' work spread over threads of their own
// while it sets the pace, in pieces joined in order: the output, the counts
// and where a conversion stopped are the one-thread way's. A piece that
// does not begin where the one converter stands is done again by it.
void PumpSpread(io::InputFile& in, io::OutputFile& out, std::span<Step* const> steps, const Spread& spread,
                std::span<std::uint8_t> ahead, const std::function<void(std::uint64_t)>& progress, bool all,
                PumpResult& result)
{
    WriterThread writer(out);
    ReaderThread reader(in, SpreadBlocks + SpreadReadAhead);
    std::vector<Piece> pieces(SpreadBlocks);  // outlives the threads that work on them
    PieceThreads threads(spread, SpreadThreads);
    Chain chain(writer, steps, result);
    Step* const last[] = {steps.back()};
    Chain lastOnly(writer, last, result);  // for bytes the guard has passed
    const std::uint64_t base = spread.convert ? *spread.convert->Conversion().Boundary() : 0;

    // The one-thread way for a piece: the one converter holds its carry already.
    auto alone = [&](Piece& piece) {
        const std::span<std::uint8_t> block(piece.block.data.data(), piece.block.got);
        if (!spread.convert)
            return block.empty() || chain.Carry(0, block);
        if (spread.guard) {
            std::span<std::uint8_t> passed;
            StepFault fault;
            if (!spread.guard->Feed(block, passed, fault)) {
                result.fault = PumpResult::Fault::Step;
                result.step = std::move(fault);
                return false;
            }
        }
        return block.empty() || lastOnly.Carry(0, block);
    };
    auto join = [&](Piece& piece) {
        result.read += piece.block.got;
        bool carried;
        if (piece.by == Piece::By::One || piece.binary || piece.failed) {
            carried = alone(piece);
        } else if (!spread.convert) {
            carried = piece.block.got == 0 || writer.Put({piece.block.data.data(), piece.block.got}, nullptr, result);
        } else if (Converter& one = spread.convert->Conversion();
                   !one.GivesWay(piece.offset, piece.form, piece.carry.data(), piece.carry.size())) {
            carried = alone(piece);
        } else {
            one.Append(*piece.converter);
            carried = piece.written == 0 || writer.Put({piece.out.data(), piece.written}, &piece.out, result);
            if (carried && one.Stopped()) {
                result.fault = PumpResult::Fault::Step;
                result.step.reason = Describe(one.StoppedAt(), spread.convert->Settings().from,
                                              spread.convert->Settings().to);
                carried = false;
            }
        }
        if (!carried)
            return false;
        if (piece.block.got > 0 && progress)
            progress(result.read);
        if (piece.block.error) {
            result.fault = PumpResult::Fault::Read;
            result.error = piece.block.error;
            return false;
        }
        if (piece.block.last) {
            chain.Finish();
            return false;
        }
        return true;
    };

    if (CarryAhead(chain, ahead, result, progress)) {
        std::vector<Piece*> idle;
        for (auto& p : pieces)
            idle.push_back(&p);
        std::deque<Piece*> flight;
        Buffer carry;
        std::uint64_t position = ahead.size();  // of the text given to pieces so far
        std::size_t onThreads = 0;  // pieces given to threads and not yet joined
        bool ended = false, first = true;
        for (;;) {
            if (!ended && !idle.empty()) {
                auto block = reader.Next();
                if (!block) {
                    ended = true;
                    continue;
                }
                Piece& piece = *idle.back();
                idle.pop_back();
                piece.block = std::move(*block);
                std::swap(piece.carry, carry);
                carry.clear();
                piece.offset = base + position - piece.carry.size();
                position += piece.block.got;
                piece.done = piece.binary = piece.failed = false;
                piece.written = 0;
                if (!piece.block.last) {
                    piece.form = spread.convert ? spread.convert->Conversion().InputForm() : Converter::Form::EightBit;
                    carry.assign(piece.block.data.begin() + static_cast<std::ptrdiff_t>(HeldFrom(piece, position)),
                                 piece.block.data.begin() + static_cast<std::ptrdiff_t>(piece.block.got));
                }
                // The first block settles the byte-order mark and the last one ends the text: the
                // one converter does both. A thread takes a block only while the steps, not the
                // reading or the writing, set the pace; else this thread does it, as the one
                // converter when it is next.
                if (first || piece.block.last)
                    piece.by = Piece::By::One;
                else if (all)
                    piece.by = position / OverlapBlock % 2 ? Piece::By::Here : Piece::By::Thread;
                else if (reader.Ahead() >= 2 && writer.Free() >= 2 && onThreads < SpreadThreads)
                    piece.by = Piece::By::Thread;
                else
                    piece.by = flight.empty() ? Piece::By::One : Piece::By::Here;
                if (piece.by == Piece::By::Thread) {
                    ++onThreads;
                    threads.Give(piece);
                } else if (piece.by == Piece::By::Here) {
                    threads.DoHere(piece);
                }
                ended = piece.block.last;
                first = false;
                flight.push_back(&piece);
            }
            if (flight.empty())
                break;
            Piece& front = *flight.front();
            if (front.by == Piece::By::Thread) {
                // Read on while there is room, unless the front is done.
                if (!ended && !idle.empty() && !threads.Done(front))
                    continue;
                threads.Wait(front);
                --onThreads;
            }
            flight.pop_front();
            const bool on = join(front);
            reader.Done(std::move(front.block.data));
            idle.push_back(&front);
            if (!on)
                break;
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
            if (const auto spread = SpreadOf(steps); spread && setup.spread && in.Size() >= SpreadFrom) {
                try {
                    PumpSpread(in, out, steps, *spread, ahead, progress, setup.spreadAll, result);
                    return result;
                } catch (const std::system_error&) {
                    // Fewer threads then, as long as nothing was read yet.
                    if (result.read > 0)
                        throw;
                    result = {};
                }
            }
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
