// Every translation kernel this machine runs, and Translate itself, give the
// bytes of RecodeByte for any buffer, at any alignment of input and output,
// into another buffer and in place, and touch no byte outside the buffer.
//
// Input: a byte for the direction and the output's alignment, a byte for the
// input's alignment, then the text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "fuzz/check.h"
#include "recode/kernels.h"
#include "recode/translate.h"

namespace {

// n bytes starting `shift` bytes past a 64-byte boundary; the bytes before
// are poisoned, so a kernel reading or writing before its start is caught as
// surely as one running past its end.
class Shifted {
public:
    Shifted(std::size_t shift, const std::uint8_t* from, std::size_t n)
        : shift_(shift), size_(shift + n),
          block_(static_cast<std::uint8_t*>(::operator new(size_ + 1, std::align_val_t{64})))
    {
        if (n > 0)
            std::memcpy(block_ + shift_, from, n);
        ASAN_POISON_MEMORY_REGION(block_, shift_);
        // The allocation's one spare byte stands for the byte past the end.
        ASAN_POISON_MEMORY_REGION(block_ + size_, 1);
    }
    ~Shifted()
    {
        ASAN_UNPOISON_MEMORY_REGION(block_, size_ + 1);
        ::operator delete(block_, std::align_val_t{64});
    }
    Shifted(const Shifted&) = delete;
    Shifted& operator=(const Shifted&) = delete;

    std::uint8_t* data() { return block_ + shift_; }

private:
    std::size_t shift_, size_;
    std::uint8_t* block_;
};

void CheckSame(std::string_view kernel, const char* how, recode::Direction direction, const std::uint8_t* got,
               const std::vector<std::uint8_t>& want)
{
    for (std::size_t i = 0; i < want.size(); ++i)
        FUZZ_CHECK(got[i] == want[i], "%.*s %s, direction %d, %zu bytes: byte %zu is %d, should be %d",
                   int(kernel.size()), kernel.data(), how,
                   int(direction), want.size(), i, int(got[i]), int(want[i]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // 0 and 7 lie outside 1..6, where nothing moves.
    const auto direction = static_cast<recode::Direction>(data[0] % 8);
    const std::size_t outShift = data[0] >> 3;  // 0..31
    const std::size_t inShift = data[1] & 0x3F; // 0..63
    const std::uint8_t* text = data + 2;
    const std::size_t n = size - 2;

    std::vector<std::uint8_t> want(n);
    for (std::size_t i = 0; i < n; ++i)
        want[i] = static_cast<std::uint8_t>(recode::RecodeByte(direction, text[i]));

    std::vector<std::uint8_t> scalar(n);
    recode::TranslateScalar(recode::TableFor(direction), text, scalar.data(), n);
    CheckSame("the scalar table", "", direction, scalar.data(), want);

    // Whatever the output held before must not show through.
    const std::vector<std::uint8_t> stale(n, 0xA5);
    auto run = [&](std::string_view name, recode::KernelFunction translate) {
        Shifted in(inShift, text, n);
        Shifted out(outShift, stale.data(), n);
        translate(direction, in.data(), out.data(), n);
        CheckSame(name, "into another buffer", direction, out.data(), want);
        FUZZ_CHECK(n == 0 || std::memcmp(in.data(), text, n) == 0, "%.*s changed its input", int(name.size()),
                   name.data());

        Shifted both(inShift, text, n);
        translate(direction, both.data(), both.data(), n);
        CheckSame(name, "in place", direction, both.data(), want);
    };
    for (const recode::Kernel& kernel : recode::AvailableKernels())
        run(kernel.name, kernel.translate);
    run("Translate", &recode::Translate);
    return 0;
}
