/*
 * Recodes a buffer through a byte table, or through the last kernel AvailableKernels lists, picked
 * on the first call and kept for later ones.
 */
#include "recode/translate.h"

#include "recode/kernels.h"

namespace recode {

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
