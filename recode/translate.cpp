/*
 * Translates buffers through a byte table or through one kernel shared by the whole process: an
 * atomic pointer that starts at the last available kernel, is read at each Translate and is
 * switched by name with UseKernel.
 */
#include "recode/translate.h"

#include "recode/kernels.h"

#include <atomic>

namespace recode {

void TranslateScalar(const Table& table, const std::uint8_t* in, std::uint8_t* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = table[in[i]];
}

namespace {

std::atomic<KernelFunction>& Chosen()
{
    static std::atomic<KernelFunction> chosen{AvailableKernels().back().translate};
    return chosen;
}

} // namespace

void Translate(Direction direction, const std::uint8_t* in, std::uint8_t* out, std::size_t n)
{
    Chosen().load(std::memory_order_relaxed)(direction, in, out, n);
}

bool UseKernel(std::string_view name)
{
    for (const Kernel& kernel : AvailableKernels())
        if (kernel.name == name) {
            Chosen().store(kernel.translate);
            return true;
        }
    // An unknown name leaves the kernel in use as it was.
    return false;
}

} // namespace recode
