// The detector gives one verdict for a text however it is fed: whole, a byte
// at a time, or in pieces of any length (empty ones too, each in a buffer of
// its own size, with the verdict asked for between them), before its end is
// told and after. The confidence is a percentage, the evidence counts the
// bytes above 127, a binary code makes the text binary data or UTF-16, and
// once the end is told the text is called UTF-8 just when it is well-formed
// UTF-8 with a byte above 127 and no binary code, and UTF-16 only when its
// length is even.
//
// Input: the text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "recode/detect.h"
#include "fuzz/check.h"

namespace {

void CheckSame(const recode::Verdict& a, const recode::Verdict& b, const char* how)
{
    FUZZ_CHECK(a.kind == b.kind && a.charset == b.charset && a.other == b.other && a.language == b.language &&
                   a.confidence == b.confidence && a.evidence == b.evidence && a.unsettled == b.unsettled,
               "fed %s: kind %d charset %d/%d language %d confidence %d evidence %zu; fed whole: kind %d charset "
               "%d/%d language %d confidence %d evidence %zu",
               how, int(b.kind), int(b.charset), int(b.other), int(b.language), b.confidence, b.evidence,
               int(a.kind), int(a.charset), int(a.other), int(a.language), a.confidence, a.evidence);
}

void FeedCopy(recode::Detector& detector, const std::uint8_t* data, std::size_t n)
{
    const auto piece = std::make_unique<std::uint8_t[]>(n);
    for (std::size_t i = 0; i < n; ++i)
        piece[i] = data[i];
    detector.Feed(piece.get(), n);
}

// Well-formed UTF-8, written apart from the detector's own check: no
// overlong form, no surrogate, nothing past U+10FFFF, no sequence cut off.
bool WellFormedUtf8(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t lead = data[i];
        std::size_t length = 1;
        std::uint32_t cp = lead;
        if (lead >= 0xF0 && lead <= 0xF7)
            length = 4, cp = lead & 0x07;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, cp = lead & 0x0F;
        else if (lead >= 0xC0 && lead <= 0xDF)
            length = 2, cp = lead & 0x1F;
        else if (lead >= 0x80)
            return false;
        if (size - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((data[i + k] & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (data[i + k] & 0x3F);
        }
        static constexpr std::uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < Least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    recode::Detector whole;
    whole.Feed(data, size);
    const recode::Verdict verdict = whole.Result();

    std::size_t high = 0;
    bool binary = false;
    for (std::size_t i = 0; i < size; ++i) {
        high += data[i] >= 128;
        binary = binary || recode::IsBinaryByte(data[i]);
    }
    FUZZ_CHECK(verdict.evidence == high, "evidence %zu for %zu bytes above 127", verdict.evidence, high);
    FUZZ_CHECK(verdict.confidence >= 0 && verdict.confidence <= 100, "confidence %d", verdict.confidence);
    using Kind = recode::Verdict::Kind;
    FUZZ_CHECK((verdict.kind == Kind::Binary || verdict.kind == Kind::Utf16) == binary, "kind %d, binary codes %d",
               int(verdict.kind), int(binary));
    FUZZ_CHECK(verdict.kind != Kind::Utf16 || (verdict.charset == recode::Charset::Utf16 ||
                                               verdict.charset == recode::Charset::Utf16LE ||
                                               verdict.charset == recode::Charset::Utf16BE),
               "UTF-16 called %d", int(verdict.charset));
    FUZZ_CHECK((verdict.kind == recode::Verdict::Kind::NoLetters) == (high == 0 && !binary),
               "kind %d with %zu bytes above 127", int(verdict.kind), high);
    CheckSame(verdict, whole.Result(), "whole, asked twice");
    whole.End();
    const recode::Verdict ended = whole.Result();
    FUZZ_CHECK(ended.evidence == high && ended.confidence >= 0 && ended.confidence <= 100,
               "after the end: evidence %zu, confidence %d", ended.evidence, ended.confidence);
    FUZZ_CHECK(ended.kind != Kind::Utf16 || size % 2 == 0, "after the end: UTF-16 of %zu bytes", size);
    const bool utf8 = !binary && high > 0 && WellFormedUtf8(data, size);
    FUZZ_CHECK((ended.kind == recode::Verdict::Kind::Utf8) == utf8, "after the end: kind %d, well-formed UTF-8 %d",
               int(ended.kind), int(utf8));
    FUZZ_CHECK(ended.kind != recode::Verdict::Kind::BrokenUtf8 || (!utf8 && !binary && high >= recode::Detector::MinEvidence),
               "after the end: broken UTF-8 with well-formed UTF-8 %d, binary codes %d, %zu bytes above 127", int(utf8),
               int(binary), high);

    recode::Detector bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.Feed(data + i, 1);
    CheckSame(verdict, bytes.Result(), "a byte at a time");
    bytes.End();
    CheckSame(ended, bytes.Result(), "a byte at a time, then the end");

    // The text's own bytes choose where it is cut, so every text brings its
    // own split; a zero makes an empty piece.
    recode::Detector pieces;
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
    pieces.End();
    CheckSame(ended, pieces.Result(), "in pieces, then the end");
    return 0;
}
