// Repair takes any text and always ends (the fuzzer's timeout is the
// watch). What it judges right, without letters or too little to tell, it
// gives back byte for byte; what it writes in UTF-8 is well-formed UTF-8.
// Line by line, a line it does not repair, where nothing was lost and
// everything has a code in the target, comes out as it went in when it is
// kept in its own character set; a long line is cut in its second half.
// Its verdict is the same when asked twice,
// the confidence is a percentage, and at most two wrong decodings are undone.
//
// Input: a byte for the target (none, or a character set), then the text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "recode/repair.h"
#include "fuzz/check.h"
#include "recode/utf8.h"

namespace {

namespace repair = recode::repair;
using Kind = repair::Verdict::Kind;
using recode::Charset;

bool WellFormedUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        std::size_t length;
        if (recode::utf8::Decode(p + i, text.size() - i, cp, length) != recode::utf8::Decoded::Character)
            return false;
        i += length;
    }
    return true;
}

bool SameVerdict(const repair::Verdict& a, const repair::Verdict& b)
{
    return a.kind == b.kind && a.asIs == b.asIs && a.chain == b.chain && a.confidence == b.confidence &&
           a.letters == b.letters && a.throughout == b.throughout && a.doubt == b.doubt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::optional<Charset> target;
    if (data[0] % 7 != 0)
        target = static_cast<Charset>(data[0] % 7 - 1);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string joined;
    for (const std::string_view line : repair::SplitLines(text)) {
        FUZZ_CHECK(!line.empty() && line.find('\n') >= line.size() - 1, "a line of %zu bytes", line.size());
        joined += line;
    }
    FUZZ_CHECK(joined == text, "the lines do not make the text");

    const repair::Verdict verdict = repair::Judge(text);
    FUZZ_CHECK(verdict.confidence >= 0 && verdict.confidence <= 100, "confidence %d", verdict.confidence);
    FUZZ_CHECK(verdict.chain.steps.size() <= 2, "%zu wrong decodings undone", verdict.chain.steps.size());
    const bool high = std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    FUZZ_CHECK((verdict.kind == Kind::NoLetters) == !high, "kind %d, bytes above 127: %d", int(verdict.kind),
               int(high));

    const repair::Result plain = repair::Repair(text);
    // (Repair judges again: the verdict is the same every time.)
    FUZZ_CHECK(SameVerdict(plain.verdict, verdict), "judged twice, judged differently");
    if (verdict.kind == Kind::Repaired)
        FUZZ_CHECK(WellFormedUtf8(plain.text), "the repaired text is not well-formed UTF-8");
    else
        FUZZ_CHECK(plain.text == text, "kind %d, yet the text was changed", int(verdict.kind));

    if (target) {
        const repair::Result into = repair::Repair(text, *target);
        if (*target == Charset::Utf8 && repair::Rewrites(verdict, target))
            FUZZ_CHECK(WellFormedUtf8(into.text), "the text written in UTF-8 is not well-formed");
        if (!repair::Rewrites(verdict, target))
            FUZZ_CHECK(into.text == text, "kind %d into %d, not rewritten, yet changed", int(verdict.kind),
                       int(*target));
    }

    // Line by line, into the character set the text is in.
    if (verdict.kind == Kind::Repaired || verdict.kind == Kind::Right) {
        repair::Repairer repairer(verdict, verdict.asIs);
        const std::size_t cut = repairer.CutPoint(text);
        FUZZ_CHECK(cut == text.size() || (cut >= text.size() / 2 && cut < text.size()), "cut at %zu of %zu", cut,
                   text.size());
        for (const std::string_view line : repair::SplitLines(text)) {
            const std::size_t repaired = repairer.LinesRepaired(), lost = repairer.Lost(),
                              unwritable = repairer.Unwritable();
            std::string out;
            repairer.Line(line, out);
            if (verdict.asIs == Charset::Utf8)
                FUZZ_CHECK(WellFormedUtf8(out), "a line written in UTF-8 is not well-formed");
            if (repairer.LinesRepaired() == repaired && repairer.Lost() == lost &&
                repairer.Unwritable() == unwritable)
                FUZZ_CHECK(out == line, "a line of %zu bytes left unrepaired came out as %zu other bytes",
                           line.size(), out.size());
        }
    }
    return 0;
}
