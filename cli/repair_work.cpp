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
#include "recode/detect.h"
#include "recode/repair.h"
#include "ruconv/ruconv.hpp"

namespace cli {

namespace {

using recode::Charset;

// Large enough that system calls cost little.
constexpr std::size_t Block = 64 << 10;

std::optional<Charset> TargetOf(const Options& options) { return options.to; }

bool AnyHigh(const std::uint8_t* data, std::size_t n)
{
    return std::any_of(data, data + n, [](std::uint8_t b) { return b >= 0x80; });
}

bool AnyBinary(const std::uint8_t* data, std::size_t n) { return std::any_of(data, data + n, IsBinaryByte); }

constexpr const char* BinaryReason = N_("looks like binary data; not repaired");

// A line longer than this is taken in pieces, so memory stays bounded.
constexpr std::size_t MaxLine = 1 << 20;

// Where to cut a line that is too long: between two characters of the text
// before its damage, or else after its last ASCII byte, which every reading
// leaves as it is, or before a UTF-8 lead byte.
std::size_t CutPoint(const repair::Repairer& repairer, const std::string& line)
{
    if (const std::size_t at = repairer.CutPoint(line); at < line.size())
        return at;
    for (std::size_t i = line.size(); i > line.size() / 2; --i)
        if (static_cast<unsigned char>(line[i - 1]) < 0x80)
            return i;
    std::size_t i = line.size();
    for (int k = 0; k < 3 && i > 1 && (static_cast<unsigned char>(line[i - 1]) & 0xC0) == 0x80; ++k)
        --i;
    return i - 1 > 0 ? i - 1 : line.size();
}

// The text after its verdict: repaired line by line, or passed as it is;
// binary data is refused either way. A filter of the library's transfer.
class RepairStep {
public:
    RepairStep(const repair::Verdict& verdict, std::optional<Charset> target)
    {
        if (repair::Rewrites(verdict, target))
            repairer_.emplace(verdict, target.value_or(Charset::Utf8));
    }

    bool Feed(std::span<std::uint8_t> block, std::span<std::uint8_t>& out)
    {
        out = {};
        if (AnyBinary(block.data(), block.size()))
            return false;
        if (!repairer_) {
            out = block;
            return true;
        }
        out_.clear();
        line_.append(reinterpret_cast<const char*>(block.data()), block.size());
        std::size_t start = 0;
        for (std::size_t end; (end = line_.find('\n', start)) != std::string::npos; start = end + 1)
            repairer_->Line(std::string_view(line_).substr(start, end + 1 - start), out_);
        line_.erase(0, start);
        if (line_.size() > MaxLine) {
            const std::size_t cut = CutPoint(*repairer_, line_);
            repairer_->Line(std::string_view(line_).substr(0, cut), out_);
            line_.erase(0, cut);
        }
        out = Out();
        return true;
    }

    bool Finish(std::span<std::uint8_t>& out)
    {
        out_.clear();
        if (repairer_ && !line_.empty())
            repairer_->Line(line_, out_);
        line_.clear();
        out = Out();
        return true;
    }

    const repair::Repairer* Repairer() const { return repairer_ ? &*repairer_ : nullptr; }

    ruconv_filter Filter()
    {
        return {this,
                [](void* self, unsigned char* block, std::size_t n, const unsigned char** out, std::size_t* outN) {
                    std::span<std::uint8_t> o;
                    const bool ok = static_cast<RepairStep*>(self)->Feed({block, n}, o);
                    *out = o.data();
                    *outN = o.size();
                    return ok ? 0 : 1;
                },
                [](void* self, const unsigned char** out, std::size_t* outN) {
                    std::span<std::uint8_t> o;
                    const bool ok = static_cast<RepairStep*>(self)->Finish(o);
                    *out = o.data();
                    *outN = o.size();
                    return ok ? 0 : 1;
                }};
    }

private:
    std::span<std::uint8_t> Out() { return {reinterpret_cast<std::uint8_t*>(out_.data()), out_.size()}; }

    std::optional<repair::Repairer> repairer_;
    std::string line_;  // the line not yet ended
    std::string out_;
};

struct Start {
    bool ok = true;
    std::vector<std::uint8_t> ahead;  // read for the verdict, still to be carried
    std::uint64_t passed = 0;         // the plain ASCII lines before it, written already
    repair::Verdict verdict;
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
        const bool atEnd = n < Block;
        if (AnyBinary(buffer.get(), n)) {
            report.Fail(name, _(BinaryReason));
            s.ok = false;
            return s;
        }
        letters = letters || AnyHigh(buffer.get(), n);
        s.ahead.insert(s.ahead.end(), buffer.get(), buffer.get() + n);
        if (!letters && !atEnd) {
            std::size_t pass = s.ahead.size();
            if (pass < repair::JudgeLimit) {
                const auto nl = std::find(s.ahead.rbegin(), s.ahead.rend(), '\n');
                pass = static_cast<std::size_t>(s.ahead.rend() - nl);
            }
            std::size_t done = 0;
            if ((s.writeError = out.Write(s.ahead.data(), pass, done))) {
                s.ok = false;
                return s;
            }
            s.passed += pass;
            s.ahead.erase(s.ahead.begin(), s.ahead.begin() + static_cast<std::ptrdiff_t>(pass));
            continue;
        }
        if (atEnd || s.ahead.size() > repair::JudgeLimit)
            break;  // (more than is judged: the judge knows the text goes on)
    }
    s.verdict = repair::Judge({reinterpret_cast<const char*>(s.ahead.data()), s.ahead.size()});
    return s;
}

// The rest of the input through the step, after what was read for the verdict.
ruconv_transfer_result Transfer(ruconv::InputFile& in, ruconv::OutputFile& out, RepairStep& step, Start& start)
{
    const ruconv_filter filter = step.Filter();
    ruconv_transfer_setup setup{};
    setup.flags = RUCONV_TRANSFER_OVERLAP;
    setup.filter = &filter;
    setup.ahead = start.ahead.data();
    setup.ahead_size = start.ahead.size();
    return ruconv::Transfer(in, out, setup);
}

// Why a text is left as it is.
std::string LeftAsItIs(const repair::Verdict& v)
{
    using Doubt = repair::Verdict::Doubt;
    const std::string confidence = std::to_string(v.confidence);
    switch (v.doubt) {
    case Doubt::FewLetters: return _("left as it is: too few letters to tell what it went through");
    case Doubt::Page:
        return Fill(_("left as it is: its character set is not clear (perhaps %1, confidence %2%)"),
                    {recode::DisplayName(v.asIs), confidence});
    case Doubt::Close: break;
    }
    return Fill(v.chain.steps.empty()
                    ? _("left as it is: two readings are too close to tell (perhaps right %1, confidence %2%)")
                    : _("left as it is: two readings are too close to tell (perhaps %1, confidence %2%)"),
                {Describe(v.chain), confidence});
}

// What --explain says of a verdict.
std::string Explanation(const repair::Verdict& v)
{
    using Kind = repair::Verdict::Kind;
    const std::string confidence = std::to_string(v.confidence);
    switch (v.kind) {
    case Kind::NoLetters: return _("plain ASCII, nothing to repair");
    case Kind::Right: return Fill(_("right %1 (confidence %2%)"), {Describe(v.chain), confidence});
    case Kind::Repaired:
        if (v.chain.steps.empty())  // lines of two pages in one file
            return Fill(_("lines in %1 among lines in %2 (confidence %3%)"),
                        {recode::DisplayName(v.chain.stored), recode::DisplayName(v.asIs), confidence});
        return Fill(_("%1 (confidence %2%)"), {Describe(v.chain), confidence});
    case Kind::TooLittle: break;
    }
    return LeftAsItIs(v);
}

// The notes after an input was carried through.
void Tell(const Options& options, const std::string& name, const repair::Verdict& verdict, const RepairStep& step,
          Report& report)
{
    const repair::Repairer* r = step.Repairer();
    if (options.explain) {
        std::string text = Explanation(verdict);
        if (r && verdict.kind == repair::Verdict::Kind::Repaired)
            text = Fill(ngettext("%1, %2 line of %3 repaired", "%1, %2 lines of %3 repaired",
                                 static_cast<unsigned long>(r->LinesRepaired())),
                        {text, std::to_string(r->LinesRepaired()), std::to_string(r->Lines())});
        report.Note(name, text);
    }
    if (!r)
        return;
    const bool utf8 = TargetOf(options).value_or(Charset::Utf8) == Charset::Utf8;
    if (r->Lost())
        report.Note(name, Fill(ngettext("%1 character could not be recovered (written as %2)",
                                        "%1 characters could not be recovered (written as %2)",
                                        static_cast<unsigned long>(r->Lost())),
                               {std::to_string(r->Lost()), utf8 ? "U+FFFD" : "?"}));
    if (r->Unwritable())
        report.Note(name, Fill(ngettext("%1 character has no code in %2 (written as ?)",
                                        "%1 characters have no code in %2 (written as ?)",
                                        static_cast<unsigned long>(r->Unwritable())),
                               {std::to_string(r->Unwritable()), recode::DisplayName(*TargetOf(options))}));
}

} // namespace

std::string Describe(const recode::repair::Chain& chain)
{
    std::string text;
    for (const recode::repair::Step& step : chain.steps) {
        const std::string one =
            Fill(_("%1 read as %2"), {recode::DisplayName(step.written), recode::DisplayName(step.readAs)});
        text = text.empty() ? one : Fill(_("%1, then %2"), {text, one});
    }
    if (chain.steps.empty())
        return Fill(_("as it is, in %1"), {recode::DisplayName(chain.stored)});
    if (chain.stored != recode::Charset::Utf8)
        text = Fill(_("%1, kept in %2"), {text, recode::DisplayName(chain.stored)});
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
    if (!SameAsPlanned(task, in, report))
        return report;
    const std::string kept = _("the file was left as it was");
    ruconv::OutputFile out;
    if (const auto ec = out.Create(task.path, RUCONV_OUTPUT_REPLACE_LINK, in.Id())) {
        if (ec == RUCONV_ERROR_CHANGED)
            report.Fail(name, _(ChangedSincePlan));
        else
            report.Fail(name, Fill(_("cannot create a temporary file beside it: %1"), {Reason(ec)}) + "; " + kept);
        return report;
    }
    if (!out.Replacing()) {
        out.Abandon();
        report.Fail(name, _("not a regular file"));
        return report;
    }
    Start start = ReadStart(in, out, name, [&](std::uint64_t) { return kept; }, report);
    if (start.writeError) {
        out.Abandon();
        report.Fail(name, Fill(_("cannot write %1: %2; %3"), {_("the temporary file"), Reason(start.writeError), kept}));
        return report;
    }
    if (!start.ok) {
        out.Abandon();
        return report;
    }
    const repair::Verdict& verdict = start.verdict;
    RepairStep step(verdict, TargetOf(options));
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
    default:
        out.Abandon();
        report.Fail(name, _(BinaryReason));
        return report;
    }
    ruconv_finish_step finish;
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
        if (!start.ok || s.report.failed)
            return StreamGoes::On;
        RepairStep step(start.verdict, TargetOf(options));
        const ruconv_transfer_result r = Transfer(s.in, s.out, step, start);
        const StreamGoes goes = AfterPump(r, _(BinaryReason), s);
        if (r.status == RUCONV_OK)
            Tell(options, s.name, start.verdict, step, s.report);
        return goes;
    });
}

} // namespace cli
