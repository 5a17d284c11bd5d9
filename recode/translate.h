#pragma once
// Bulk translation of a buffer, by the rules' own tables.

#include <cstddef>
#include <cstdint>

#include "recode/rules.h"

namespace recode {

using Table = RuleTable;

constexpr Table MakeTable(Direction direction) { return RuleTables[direction]; }

// The table of a direction; the identity for a value outside 1..6.
constexpr const Table& TableFor(Direction direction) { return RuleTables[direction]; }

// The plain reference path: one table lookup a byte. in and out may be the
// same buffer.
void TranslateScalar(const Table& table, const std::uint8_t* in, std::uint8_t* out, std::size_t n);

// The fastest path this machine has. in and out may be the same buffer.
void Translate(Direction direction, const std::uint8_t* in, std::uint8_t* out, std::size_t n);

} // namespace recode
