// The detector gives one verdict for a text however it is fed: whole, a byte
// at a time, or in pieces of any length (empty ones too, each in a buffer of
// its own size, with the verdict asked for between them). The confidence is
// a percentage and the evidence counts the bytes above 127.
//
// Input: the text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "cli/detect.h"
#include "fuzz/check.h"

namespace {

void CheckSame(const cli::Verdict& a, const cli::Verdict& b, const char* how)
{
    FUZZ_CHECK(a.kind == b.kind && a.page == b.page && a.confidence == b.confidence && a.evidence == b.evidence,
               "fed %s: kind %d page %d confidence %d evidence %zu; fed whole: kind %d page %d confidence %d "
               "evidence %zu",
               how, int(b.kind), int(b.page), b.confidence, b.evidence, int(a.kind), int(a.page), a.confidence,
               a.evidence);
}

void FeedCopy(cli::Detector& detector, const std::uint8_t* data, std::size_t n)
{
    const auto piece = std::make_unique<std::uint8_t[]>(n);
    for (std::size_t i = 0; i < n; ++i)
        piece[i] = data[i];
    detector.Feed(piece.get(), n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    cli::Detector whole;
    whole.Feed(data, size);
    const cli::Verdict verdict = whole.Result();

    std::size_t high = 0;
    bool binary = false;
    for (std::size_t i = 0; i < size; ++i) {
        high += data[i] >= 128;
        binary = binary || cli::IsBinaryByte(data[i]);
    }
    FUZZ_CHECK(verdict.evidence == high, "evidence %zu for %zu bytes above 127", verdict.evidence, high);
    FUZZ_CHECK(verdict.confidence >= 0 && verdict.confidence <= 100, "confidence %d", verdict.confidence);
    FUZZ_CHECK((verdict.kind == cli::Verdict::Kind::Binary) == binary, "kind %d, binary codes %d", int(verdict.kind),
               int(binary));
    FUZZ_CHECK((verdict.kind == cli::Verdict::Kind::NoLetters) == (high == 0 && !binary),
               "kind %d with %zu bytes above 127", int(verdict.kind), high);
    CheckSame(verdict, whole.Result(), "whole, asked twice");

    cli::Detector bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.Feed(data + i, 1);
    CheckSame(verdict, bytes.Result(), "a byte at a time");

    // The text's own bytes choose where it is cut, so every text brings its
    // own split; a zero makes an empty piece.
    cli::Detector pieces;
    for (std::size_t at = 0; at < size;) {
        std::size_t n = data[at] % 23;
        if (n == 0) {
            FeedCopy(pieces, data + at, 0);
            n = 1;
        }
        n = std::min(n, size - at);
        FeedCopy(pieces, data + at, n);
        (void)pieces.Result();
        at += n;
    }
    CheckSame(verdict, pieces.Result(), "in pieces");
    return 0;
}
