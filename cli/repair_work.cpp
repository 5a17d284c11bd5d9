/*
 * Repairs text that went through wrong decodings, either in place or to a stream. ReadStart reads
 * blocks until the text can be judged, sending leading plain ASCII lines straight to the output,
 * and keeps the rest in a Start. RepairStep is built from that verdict and runs as the filter of
 * the transfer, which first gets the bytes held in Start and then the remaining input. Tell words
 * the notes from the verdict and the repairer's counts, so it has to come after the transfer
 * wherever there is one. RepairFile works on a temporary file that it abandons on failure or when
 * nothing needs rewriting, while RepairToStream leaves opening, printing and finishing to
 * EachToStream.
 */
#include "cli/repair_work.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/i18n.h"
#include "cli/work.h"
#include "ruconv/ruconv.hpp"

namespace cli {

namespace {

// Large enough that system calls cost little.
constexpr std::size_t Block = 64 << 10;

// The target of -t, null for none.
const char* TargetOf(const Options& options) { return options.to ? options.to->c_str() : nullptr; }

// True when a byte lies outside ASCII: 0x41 does not count, 0xD0 does. ReadStart takes such a byte
// as the first sign of letters that need judging.
bool AnyHigh(const std::uint8_t* data, std::size_t n)
{
    return std::any_of(data, data + n, [](std::uint8_t b) { return b >= 0x80; });
}

bool AnyBinary(const std::uint8_t* data, std::size_t n) { return ruconv::HasBinaryByte(data, n); }

// Only marked for translation here; each use passes it through _().
constexpr const char* BinaryReason = N_("looks like binary data; not repaired");

// The text after its verdict: repaired line by line, or passed as it is;
// binary data is refused either way. A filter of the library's transfer.
class RepairStep {
public:
    // The repairer exists only if the verdict, written to this target, would change the text.
    // Without one the step hands blocks on untouched, and RepairFile takes its absence as the sign
    // to leave the file alone.
    RepairStep(const ruconv::Judgement& verdict, const char* target)
    {
        if (verdict.Rewrites(target))
            repairer_.emplace(verdict, target);
    }

    // Points out at the caller's own block or at the repairer's text, without copying either. A
    // false return means binary data, with outN left at 0, so nothing of the refused block goes
    // on.
    bool Feed(unsigned char* block, std::size_t n, const unsigned char** out, std::size_t* outN)
    {
        *out = block;
        *outN = 0;
        if (AnyBinary(block, n))
            return false;
        if (!repairer_) {
            *outN = n;
            return true;
        }
        Give(repairer_->Feed(block, n), out, outN);
        return true;
    }

    // Collects what the repairer still has to give once the input has ended. Without a repairer
    // nothing was held back, so the result is null and 0.
    bool Finish(const unsigned char** out, std::size_t* outN)
    {
        *out = nullptr;
        *outN = 0;
        if (repairer_)
            Give(repairer_->Finish(), out, outN);
        return true;
    }

    // Null when the text passes as it is. The pointer leads into this step, so it must not outlive
    // it.
    const ruconv::Repairer* Repairer() const { return repairer_ ? &*repairer_ : nullptr; }

    // Wraps Feed and Finish as plain function pointers, with this as their context; the step must
    // therefore stay where it is until the transfer has ended. The callbacks turn true into 0, go
    // on, and false into 1, stop.
    ruconv_filter Filter()
    {
        return {this,
                [](void* self, unsigned char* block, std::size_t n, const unsigned char** out, std::size_t* outN) {
                    return static_cast<RepairStep*>(self)->Feed(block, n, out, outN) ? 0 : 1;
                },
                [](void* self, const unsigned char** out, std::size_t* outN) {
                    return static_cast<RepairStep*>(self)->Finish(out, outN) ? 0 : 1;
                }};
    }

private:
    static void Give(std::string_view text, const unsigned char** out, std::size_t* outN)
    {
        *out = reinterpret_cast<const unsigned char*>(text.data());
        *outN = text.size();
    }

    std::optional<ruconv::Repairer> repairer_;
};

// What ReadStart hands back, in one of three states. With ok set, verdict is filled and ahead
// holds the bytes not yet written. With ok false and writeError empty, the failure is already in
// the report. With writeError set, nothing has been reported yet and the caller must do it.
struct Start {
    bool ok = true;
    std::vector<std::uint8_t> ahead;  // read for the verdict, still to be carried
    std::uint64_t passed = 0;         // the plain ASCII lines before it, written already
    std::optional<ruconv::Judgement> verdict;
    std::error_code writeError;  // writing those lines failed
};

// Reads the input until there is enough to judge it, or it ends. Plain
// ASCII lines before the first letters read the same whatever the chain, so
// they go straight to out. holds says what the output holds on a failure.
Start ReadStart(ruconv::InputFile& in, ruconv::OutputFile& out, const std::string& name,
                const std::function<std::string(std::uint64_t passed)>& holds, Report& report)
{
    Start s;
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(Block);
    bool letters = false;
    for (;;) {
        std::size_t n = 0;
        if (const auto ec = in.Read(buffer.get(), Block, n)) {
            report.Fail(name, Reason(ec) + "; " + holds(s.passed));
            s.ok = false;
            return s;
        }
        // A short read counts as the end. An input of exactly 65536 bytes therefore takes a second
        // read, which gives 0 bytes and ends the loop.
        const bool atEnd = n < Block;
        // Checked before the block joins ahead, so none of its bytes can reach the output. Lines
        // from earlier blocks may have been written by then.
        if (AnyBinary(buffer.get(), n)) {
            report.Fail(name, _(BinaryReason));
            s.ok = false;
            return s;
        }
        // Stays set once a high byte was seen: from then on everything is held, even blocks of
        // pure ASCII, because it must follow the letters through the step in order.
        letters = letters || AnyHigh(buffer.get(), n);
        s.ahead.insert(s.ahead.end(), buffer.get(), buffer.get() + n);
        if (!letters && !atEnd) {
            std::size_t pass = s.ahead.size();
            // Normally only whole lines go out, so that a line whose letters come in the next
            // block is still judged and repaired from its beginning. With "ab\ncd" held, the
            // reverse search gives pass = 3: "ab\n" is written and "cd" stays. Without a newline
            // pass is 0 and all of it is kept. Once the limit is reached everything goes out, even
            // in the middle of a line, which keeps one endless line from filling the memory.
            if (pass < RUCONV_REPAIR_JUDGE_LIMIT) {
                const auto nl = std::find(s.ahead.rbegin(), s.ahead.rend(), '\n');
                pass = static_cast<std::size_t>(s.ahead.rend() - nl);
            }
            std::size_t done = 0;
            if ((s.writeError = out.Write(s.ahead.data(), pass, done))) {
                s.ok = false;
                return s;
            }
            // Raised only after the write succeeded, so that holds can tell from it whether
            // anything went out.
            s.passed += pass;
            s.ahead.erase(s.ahead.begin(), s.ahead.begin() + static_cast<std::ptrdiff_t>(pass));
            continue;
        }
        if (atEnd || s.ahead.size() > RUCONV_REPAIR_JUDGE_LIMIT)
            break;  // (more than is judged: the judge knows the text goes on)
    }
    // Judges only what is still held; for an input without letters that is the unfinished tail,
    // possibly empty.
    s.verdict.emplace(std::string_view(reinterpret_cast<const char*>(s.ahead.data()), s.ahead.size()));
    return s;
}

// The rest of the input through the step, after what was read for the verdict.
ruconv_transfer_result Transfer(ruconv::InputFile& in, ruconv::OutputFile& out, RepairStep& step, Start& start)
{
    const ruconv_filter filter = step.Filter();
    // The fields not set here stay zero: no converter and no binary guard, since RepairStep::Feed
    // looks for binary bytes itself. The setup borrows filter and the bytes in start, so start
    // must not change during the call.
    ruconv_transfer_setup setup{};
    setup.flags = RUCONV_TRANSFER_OVERLAP;
    setup.filter = &filter;
    setup.ahead = start.ahead.data();
    setup.ahead_size = start.ahead.size();
    return ruconv::Transfer(in, out, setup);
}

// Why a text is left as it is.
std::string LeftAsItIs(const ruconv::Judgement& v)
{
    const std::string confidence = std::to_string(v.Confidence());
    switch (v.Doubt()) {
    case RUCONV_DOUBT_FEW_LETTERS: return _("left as it is: too few letters to tell what it went through");
    case RUCONV_DOUBT_PAGE:
        return Fill(_("left as it is: its character set is not clear (perhaps %1, confidence %2%)"),
                    {ruconv::DisplayName(v.AsIs().c_str()), confidence});
    // A close call is worded below the switch, where zero steps means the likeliest reading is
    // that the text is already right.
    case RUCONV_DOUBT_CLOSE: break;
    }
    return Fill(v.Steps() == 0
                    ? _("left as it is: two readings are too close to tell (perhaps right %1, confidence %2%)")
                    : _("left as it is: two readings are too close to tell (perhaps %1, confidence %2%)"),
                {Describe(ChainOf(v)), confidence});
}

// What --explain says of a verdict.
std::string Explanation(const ruconv::Judgement& v)
{
    const std::string confidence = std::to_string(v.Confidence());
    switch (v.Kind()) {
    case RUCONV_REPAIR_NO_LETTERS: return _("plain ASCII, nothing to repair");
    case RUCONV_REPAIR_RIGHT: return Fill(_("right %1 (confidence %2%)"), {Describe(ChainOf(v)), confidence});
    case RUCONV_REPAIR_REPAIRED:
        if (v.Steps() == 0)  // lines of two pages in one file
            return Fill(_("lines in %1 among lines in %2 (confidence %3%)"),
                        {ruconv::DisplayName(v.Stored().c_str()), ruconv::DisplayName(v.AsIs().c_str()), confidence});
        return Fill(_("%1 (confidence %2%)"), {Describe(ChainOf(v)), confidence});
    case RUCONV_REPAIR_TOO_LITTLE: break;
    }
    return LeftAsItIs(v);
}

// The notes after an input was carried through.
void Tell(const Options& options, const std::string& name, const ruconv::Judgement& verdict, const RepairStep& step,
          Report& report)
{
    // Null when the text was passed on as it is; the counts below then do not exist.
    const ruconv::Repairer* r = step.Repairer();
    if (options.explain) {
        std::string text = Explanation(verdict);
        // The line count is added only to a REPAIRED verdict; having a repairer is not enough.
        if (r && verdict.Kind() == RUCONV_REPAIR_REPAIRED)
            text = Fill(ngettext("%1, %2 line of %3 repaired", "%1, %2 lines of %3 repaired",
                                 static_cast<unsigned long>(r->LinesRepaired())),
                        {text, std::to_string(r->LinesRepaired()), std::to_string(r->Lines())});
        report.Note(name, text);
    }
    if (!r)
        return;
    // Without -t the output is treated as UTF-8 here, which decides whether lost characters are
    // shown as U+FFFD or as a question mark.
    const bool utf8 = !options.to || *options.to == "utf-8";
    if (r->Lost())
        report.Note(name, Fill(ngettext("%1 character could not be recovered (written as %2)",
                                        "%1 characters could not be recovered (written as %2)",
                                        static_cast<unsigned long>(r->Lost())),
                               {std::to_string(r->Lost()), utf8 ? "U+FFFD" : "?"}));
    if (r->Unwritable())
        report.Note(name, Fill(ngettext("%1 character has no code in %2 (written as ?)",
                                        "%1 characters have no code in %2 (written as ?)",
                                        static_cast<unsigned long>(r->Unwritable())),
                               {std::to_string(r->Unwritable()), ruconv::DisplayName(TargetOf(options))}));
}

} // namespace

ChainNames ChainOf(const ruconv::Judgement& judgement)
{
    // Copies the names out of the judgement, in its own order of steps, so the chain can be
    // described without it.
    ChainNames chain{judgement.Stored(), {}};
    for (std::size_t i = 0; i < judgement.Steps(); ++i)
        chain.steps.emplace_back(judgement.Written(i), judgement.ReadAs(i));
    return chain;
}

std::string Describe(const ChainNames& chain)
{
    std::string text;
    for (const auto& [written, readAs] : chain.steps) {
        const std::string one =
            Fill(_("%1 read as %2"), {ruconv::DisplayName(written.c_str()), ruconv::DisplayName(readAs.c_str())});
        // Each round wraps the text so far: steps A, B and C give "A, then B" and next "A, then B,
        // then C". Going through Fill leaves the word order to the translation.
        text = text.empty() ? one : Fill(_("%1, then %2"), {text, one});
    }
    if (chain.steps.empty())
        return Fill(_("as it is, in %1"), {ruconv::DisplayName(chain.stored.c_str())});
    if (chain.stored != "utf-8")
        text = Fill(_("%1, kept in %2"), {text, ruconv::DisplayName(chain.stored.c_str())});
    return text;
}

Report RepairFile(const Options& options, const FileTask& task)
{
    if (task.refused)
        return *task.refused;
    Report report;
    const std::string& name = task.name;
    ruconv::InputFile in;
    if (const auto ec = in.Open(task.path)) {
        report.Fail(ec == RUCONV_ERROR_NOT_REGULAR ? task.path : name, Reason(ec));
        return report;
    }
    // Compares the opened file with the one planned, as the name may have come to stand for
    // another file meanwhile.
    if (!SameAsPlanned(task, in, report))
        return report;
    const std::string kept = _("the file was left as it was");
    ruconv::OutputFile out;
    // The identity of the opened input goes along, so that a file swapped in under the path is
    // reported as changed instead of being replaced.
    if (const auto ec = out.Create(task.path, RUCONV_OUTPUT_REPLACE_LINK, in.Id())) {
        if (ec == RUCONV_ERROR_CHANGED)
            report.Fail(name, _(ChangedSincePlan));
        else
            report.Fail(name, Fill(_("cannot create a temporary file beside it: %1"), {Reason(ec)}) + "; " + kept);
        return report;
    }
    // The messages promise that the file was left as it was, which holds only while the new text
    // waits elsewhere until Finish.
    if (!out.Replacing()) {
        out.Abandon();
        report.Fail(name, _("not a regular file"));
        return report;
    }
    // The count of passed bytes is ignored: those lines went to the temporary file, so the
    // original is whole whatever the count.
    Start start = ReadStart(in, out, name, [&](std::uint64_t) { return kept; }, report);
    // Must be looked at before ok: a write error clears ok too but has put nothing in the report,
    // and would otherwise end the work without a word.
    if (start.writeError) {
        out.Abandon();
        report.Fail(name, Fill(_("cannot write %1: %2; %3"), {_("the temporary file"), Reason(start.writeError), kept}));
        return report;
    }
    if (!start.ok) {
        out.Abandon();
        return report;
    }
    const ruconv::Judgement& verdict = *start.verdict;
    RepairStep step(verdict, TargetOf(options));
    // The ASCII lines already in the temporary file are dropped with it. This is no failure; the
    // report carries at most the note from --explain.
    if (!step.Repairer()) {
        out.Abandon();  // it stays as it is
        Tell(options, name, verdict, step, report);
        return report;
    }
    const ruconv_transfer_result r = Transfer(in, out, step, start);
    switch (r.status) {
    case RUCONV_OK: break;
    case RUCONV_ERROR_READ:
        out.Abandon();
        report.Fail(name, Reason(ruconv::CauseOf(r)) + "; " + kept);
        return report;
    case RUCONV_ERROR_WRITE:
        out.Abandon();
        report.Fail(name, Fill(_("cannot write %1: %2; %3"),
                               {_("the temporary file"), Reason(ruconv::CauseOf(r)), kept}));
        return report;
    // The step stops a transfer only for binary data, so any remaining status is worded that way.
    default:
        out.Abandon();
        report.Fail(name, _(BinaryReason));
        return report;
    }
    ruconv_finish_step finish;
    // The original gives way only here, and the notes follow after it, so they never tell of a
    // repair that did not take its place.
    if (const auto ec = out.Finish(true, finish)) {
        if (finish == RUCONV_FINISH_RENAME)
            report.Fail(name, Fill(_("cannot replace the file: %1; %2"), {Reason(ec), kept}));
        else
            report.Fail(name, FinishFailure(finish, ec, _("the file"), kept));
        return report;
    }
    Tell(options, name, verdict, step, report);
    return report;
}

int RepairToStream(const Options& options)
{
    return EachToStream(options, [&](StreamInput& s) {
        // With an output file that is replaced at the end, a failure leaves the old state, which
        // s.left words. On a plain stream the bytes are already gone, so the answer depends on
        // whether any ASCII lines were passed.
        auto holds = [&](std::uint64_t passed) -> std::string {
            if (s.whole)
                return s.left;
            return passed ? _("only its plain ASCII start was written") : _("nothing of it was written");
        };
        Start start = ReadStart(s.in, s.out, s.name, holds, s.report);
        if (start.writeError) {
            s.OutputFailed(start.writeError);
            return StreamGoes::Stops;
        }
        // The reason is already in the report. Going on leaves the choice to EachToStream, which
        // still stops after a failure when the output must be whole.
        if (!start.ok || s.report.failed)
            return StreamGoes::On;
        // Unlike RepairFile, this transfers even without a repairer, because the output needs the
        // text in either case.
        RepairStep step(*start.verdict, TargetOf(options));
        const ruconv_transfer_result r = Transfer(s.in, s.out, step, start);
        const StreamGoes goes = AfterPump(r, _(BinaryReason), s);
        // After a failed transfer the repairer's counts would cover only part of the text, so no
        // notes are given.
        if (r.status == RUCONV_OK)
            Tell(options, s.name, *start.verdict, step, s.report);
        return goes;
    });
}

} // namespace cli
