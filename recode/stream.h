#pragma once
// A stream of bytes carried from an input file to an output file through a
// chain of steps, block by block. A step is what the bytes become (recoded,
// checked, converted); the files and what happens to them on a failure are
// the caller's, so a new step plugs in without touching either.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <system_error>
#include <vector>

#include "recode/convert.h"
#include "recode/file_io.h"
#include "recode/rules.h"

namespace recode {

// Why a step cannot go on, worded for the user, with the place in the input
// where it stopped (a line and column, an offset) when the step knows it.
struct StepFault {
    std::string reason;
};

class Step {
public:
    virtual ~Step() = default;
    // Carries one block on. out is set to the bytes to pass on: the block
    // itself, changed in place, or a buffer of the step's own that holds
    // until the next call. On false, fault says why, and out holds what came
    // before the fault.
    virtual bool Feed(std::span<std::uint8_t> block, std::span<std::uint8_t>& out, StepFault& fault) = 0;
    // The end of the input: what the step still held back, or a fault for an
    // input that ended part way through something.
    virtual bool Finish(std::span<std::uint8_t>& out, StepFault& fault);
    // The step's own buffer, when out lies in it and the pump may take it
    // whole in exchange for another (of any size): a writer on a thread of
    // its own then has the bytes without a copy. Null when out cannot be taken.
    virtual std::vector<std::uint8_t>* Giveable() { return nullptr; }
};

// Passes the bytes on, and fails at the first block with a byte that no
// text holds; the fault's reason is the caller's words for it.
class BinaryGuardStep final : public Step {
public:
    explicit BinaryGuardStep(std::string reason) : reason_(std::move(reason)) {}
    bool Feed(std::span<std::uint8_t> block, std::span<std::uint8_t>& out, StepFault& fault) override;

private:
    std::string reason_;
};

// The bytes of a direction, in place.
class TranslateStep final : public Step {
public:
    explicit TranslateStep(Direction direction) : direction_(direction) {}
    bool Feed(std::span<std::uint8_t> block, std::span<std::uint8_t>& out, StepFault& fault) override;

private:
    Direction direction_;
};

// Characters from one character set to another; stops at the first one the
// target lacks, or at invalid input, unless the settings say otherwise.
class ConvertStep final : public Step {
public:
    explicit ConvertStep(const ConvertSettings& settings) : settings_(settings), converter_(settings) {}
    bool Feed(std::span<std::uint8_t> block, std::span<std::uint8_t>& out, StepFault& fault) override;
    bool Finish(std::span<std::uint8_t>& out, StepFault& fault) override;
    std::vector<std::uint8_t>* Giveable() override { return &buffer_; }
    // Where its output goes: a caller that does many files swaps in a buffer
    // it keeps, and takes it back after.
    std::vector<std::uint8_t>& Buffer() { return buffer_; }
    Converter& Conversion() { return converter_; }
    const Converter& Conversion() const { return converter_; }
    const ConvertSettings& Settings() const { return settings_; }

private:
    bool Done(std::size_t written, std::span<std::uint8_t>& out, StepFault& fault);

    ConvertSettings settings_;
    Converter converter_;
    std::vector<std::uint8_t> buffer_;
};

struct PumpResult {
    enum class Fault { None, Read, Write, Step };
    Fault fault = Fault::None;
    std::error_code error;    // for Read and Write
    StepFault step;           // for Step
    std::uint64_t read = 0;   // bytes taken from the input, ahead included
};

// Large enough that system calls cost little, small enough that the kernel's
// copies stay in the processor's cache: 64 KiB measured faster than 1 MiB.
inline constexpr std::size_t StreamBlock = 64 << 10;
// The block of a file read and written on threads of their own: handing
// one over costs a few microseconds, so it is larger.
inline constexpr std::size_t OverlapBlock = 256 << 10;

// What a caller that does many files lends the pump.
struct PumpSetup {
    // The block of the one-thread way, kept from file to file instead of
    // taken afresh for each; taken unfilled, so a small file touches only
    // the pages it reads into.
    std::unique_ptr<std::uint8_t[]>* block = nullptr;
    // Whether a big file may be read and written on threads of their own;
    // files done side by side keep the cores busy without them.
    bool overlap = true;
    // Whether such a file's steps may be done on threads of their own too,
    // when each keeps nothing from block to block that another cannot have
    // (a guard, a direction, a conversion): for a file done alone.
    bool spread = true;
    // For tests: every block but the first and last goes to a piece, on a
    // thread and on this one by turns, whatever the pace of the reading.
    bool spreadAll = false;
};

// Carries ahead (bytes already read from in, passed first) and then the rest
// of in through the steps to out. progress, when set, hears the bytes read
// so far after each block.
PumpResult Pump(io::InputFile& in, io::OutputFile& out, std::span<Step* const> steps,
                std::span<std::uint8_t> ahead = {}, const std::function<void(std::uint64_t)>& progress = {},
                const PumpSetup& setup = {});

} // namespace recode
