#pragma once
#include <cstdint>

// --repair in memory on one core, damaged text and right text: prints its
// figures and goals, gives false when a repair was wrong.
bool RepairBench(std::uint64_t bytes, int rounds);
