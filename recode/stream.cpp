#include "recode/stream.h"

#include <memory>

#include "recode/translate.h"

namespace recode {

bool Step::Finish(std::span<std::uint8_t>& out, StepFault&)
{
    out = {};
    return true;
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

class Chain {
public:
    Chain(io::OutputFile& out, std::span<Step* const> steps, PumpResult& result)
        : out_(out), steps_(steps), result_(result)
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
        return Write(bytes);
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

    bool Write(std::span<const std::uint8_t> bytes)
    {
        if (bytes.empty())
            return true;
        std::size_t done = 0;
        if (auto ec = out_.Write(bytes.data(), bytes.size(), done)) {
            result_.fault = PumpResult::Fault::Write;
            result_.error = ec;
            return false;
        }
        return true;
    }

    io::OutputFile& out_;
    std::span<Step* const> steps_;
    PumpResult& result_;
};

} // namespace

PumpResult Pump(io::InputFile& in, io::OutputFile& out, std::span<Step* const> steps, std::span<std::uint8_t> ahead,
                const std::function<void(std::uint64_t)>& progress)
{
    PumpResult result;
    Chain chain(out, steps, result);
    if (!ahead.empty()) {
        result.read += ahead.size();
        if (!chain.Carry(0, ahead))
            return result;
        if (progress)
            progress(result.read);
    }
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(StreamBlock);
    // A file is read in whole blocks; a pipe gives what it has, so text typed
    // at a terminal comes out line by line.
    const bool whole = in.IsRegular();
    for (;;) {
        std::size_t got = 0;
        const auto ec = whole ? in.Read(buffer.get(), StreamBlock, got) : in.ReadSome(buffer.get(), StreamBlock, got);
        if (got > 0) {
            result.read += got;
            if (!chain.Carry(0, {buffer.get(), got}))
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
