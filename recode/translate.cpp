#include "recode/translate.h"

#include "recode/kernels.h"

namespace recode {

namespace {

constexpr std::array<Table, 7> MakeTables()
{
    std::array<Table, 7> tables{};
    for (int d = 0; d < 7; ++d)
        tables[static_cast<std::size_t>(d)] = MakeTable(static_cast<Direction>(d));
    return tables;
}

constexpr std::array<Table, 7> Tables = MakeTables();

static_assert(Tables[W_U][255] == 209 && Tables[W_U][254] == 192);
static_assert(Tables[D_U][176] == 32 && Tables[D_U][240] == 240);

} // namespace

const Table& TableFor(Direction direction)
{
    const auto index = static_cast<std::size_t>(direction);
    return index < Tables.size() ? Tables[index] : Tables[0];
}

void TranslateScalar(const Table& table, const std::uint8_t* in, std::uint8_t* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = table[in[i]];
}

void Translate(Direction direction, const std::uint8_t* in, std::uint8_t* out, std::size_t n)
{
    static const KernelFunction fastest = AvailableKernels().back().translate;
    fastest(direction, in, out, n);
}

} // namespace recode
