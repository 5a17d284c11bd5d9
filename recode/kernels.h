#pragma once
// The bulk translation kernels: the table path everywhere, and vector paths on
// x86-64 for the instruction sets this CPU has. Every kernel gives the same
// bytes as RecodeByte; Translate runs the last (fastest) one listed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "recode/rules.h"

namespace recode {

// in and out are either the same buffer or do not overlap at all.
using KernelFunction = void (*)(Direction direction, const std::uint8_t* in, std::uint8_t* out, std::size_t n);

struct Kernel {
    std::string_view name;
    KernelFunction translate;
};

// The kernels this machine can run, slowest first. Never empty: the table
// path comes first.
std::span<const Kernel> AvailableKernels();

// Translate, and so the job, runs the kernel of that name from now on, in
// place of the fastest: a processor without the faster ones, as measured on
// this one. False, and nothing changed, when this machine has none so named.
bool UseKernel(std::string_view name);

} // namespace recode
