#pragma once
// Bulk translation of a buffer. The tables are derived from RecodeByte at
// compile time, so the per-byte rules stay the one source of truth.

#include <array>
#include <cstddef>
#include <cstdint>

#include "recode/rules.h"

namespace recode {

using Table = std::array<std::uint8_t, 256>;

constexpr Table MakeTable(Direction direction)
{
    Table table{};
    for (int code = 0; code < 256; ++code)
        table[static_cast<std::size_t>(code)] =
            static_cast<std::uint8_t>(RecodeByte(direction, static_cast<std::int16_t>(code)));
    return table;
}

// The table of a direction; the identity for a value outside 1..6.
const Table& TableFor(Direction direction);

// The plain reference path: one table lookup a byte. in and out may be the
// same buffer.
void TranslateScalar(const Table& table, const std::uint8_t* in, std::uint8_t* out, std::size_t n);

// The fastest path this machine has. in and out may be the same buffer.
void Translate(Direction direction, const std::uint8_t* in, std::uint8_t* out, std::size_t n);

} // namespace recode
