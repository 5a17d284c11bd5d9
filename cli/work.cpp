#include "cli/work.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cli/i18n.h"
#include "cli/progress.h"
#include "cli/repair_work.h"
#include "ruconv/ruconv.hpp"

namespace cli {

// The text is meant to follow a name and a colon. System errors get the wording of strerror; other
// categories give their own message.
std::string Reason(const std::error_code& ec)
{
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return std::strerror(ec.value());
    // The layer's own texts start with a capital, as a sentence in the window.
    std::string text = ec.message();
    // Lowers A to Z alone, so "Cannot" becomes "cannot" and a text that starts with any other
    // byte, such as a translated one, stays as it is.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

namespace {

// The name for messages; opening and comparing still use "-".
std::string Shown(const std::string& name) { return name == "-" ? _(StdinName) : name; }

// any: a pipe or a device is read as a stream.
std::error_code OpenInput(ruconv::InputFile& in, const std::string& name, bool any)
{
    return name == "-" ? in.OpenStandardInput() : in.Open(name, any);
}

// Large enough that system calls cost little, small enough that the kernel's
// copies stay in the processor's cache.
constexpr std::size_t Block = 64 << 10;

// The bar hears of the bytes read after each block.
void WithProgress(ruconv_transfer_setup& setup, ProgressBar& bar)
{
    setup.progress = [](void* context, std::uint64_t read) { static_cast<ProgressBar*>(context)->Update(read); };
    setup.progress_context = &bar;
}

// A verdict that more of the text could still change.
bool Undecided(const ruconv_reading& v)
{
    switch (v.kind) {
    case RUCONV_READING_DECIDED:
    case RUCONV_READING_BROKEN_UTF8:
    case RUCONV_READING_BINARY:
    case RUCONV_READING_UTF16: return false;
    case RUCONV_READING_UTF8: return v.evidence < RUCONV_MIN_EVIDENCE;
    case RUCONV_READING_NO_LETTERS:
    case RUCONV_READING_TOO_FEW:
    case RUCONV_READING_UNCLEAR: return true;
    }
    return true;
}

// A file done alone may be read and written on threads of its own from this
// size on; below it, starting them and their buffers costs more than they win.
constexpr std::uint64_t OverlapFrom = 16 << 20;

// Reads this much of each file for --detect: plenty for a sure answer. An input
// that cannot be read twice is held in memory up to this much while its page
// is told.
constexpr std::size_t DetectLimit = 4 << 20;

struct Decision {
    bool ok = true;
    std::optional<int> direction;       // -d: the window's bytes
    std::optional<std::string> source;  // else the characters are converted from this
                                                 // (neither: the bytes pass unchanged)
    std::vector<std::uint8_t> ahead;              // read for the decision, still to be carried
    std::uint64_t passed = 0;                     // plain ASCII start already written to the output
    std::uint64_t passedLines = 0;                // its line ends
    std::uint64_t passedColumn = 0;               // its characters after the last line end
    std::error_code writeError;                   // writing that start failed
};

// Counts the lines of a plain ASCII start that goes out unconverted, so
// that a fault after it is still placed right.
void Pass(Decision& d, const std::uint8_t* data, std::size_t n)
{
    // Adds to the counts of earlier calls, so a line may run over several blocks. "ab\nc" gives
    // one line, column 1 and 4 bytes. A byte is a character here because the text is ASCII.
    for (std::size_t i = 0; i < n; ++i) {
        if (data[i] == '\n') {
            ++d.passedLines;
            d.passedColumn = 0;
        } else {
            ++d.passedColumn;
        }
    }
    d.passed += n;
}

// With -f auto the text is read until its page is clear or it ends. A file
// that can is then read again from where it started. Other input is kept,
// up to DetectLimit past its plain ASCII start; that start reads the same in
// every page, so with asciiOut set it goes straight there instead of being
// held. holds says what the output holds when the file is refused.
Decision Decide(const Options& options, ruconv::InputFile& in, const std::string& name, ruconv::OutputFile* asciiOut,
                const std::function<std::string(std::uint64_t passed)>& holds, Report& report)
{
    Decision d;
    if (!options.fromAuto) {
        if (options.direction)
            d.direction = options.direction;
        else
            d.source = options.from;
        return d;
    }
    const bool again = in.CanRewind();
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(Block);
    ruconv::Detector detector;
    ruconv_reading verdict{};
    bool atEnd = false;
    std::size_t read = 0;
    do {
        std::size_t n = 0;
        if (const auto ec = in.Read(buffer.get(), Block, n)) {
            report.Fail(name, Reason(ec) + "; " + holds(d.passed));
            d.ok = false;
            return d;
        }
        read += n;
        atEnd = n < Block;
        detector.Feed(buffer.get(), n);
        if (atEnd)
            detector.End();
        verdict = detector.Reading();
        if (again)
            continue;
        if (verdict.kind == RUCONV_READING_NO_LETTERS && asciiOut) {
            std::size_t done = 0;
            d.writeError = asciiOut->Write(d.ahead.data(), d.ahead.size(), done);
            if (!d.writeError)
                d.writeError = asciiOut->Write(buffer.get(), n, done);
            if (d.writeError) {
                d.ok = false;
                return d;
            }
            Pass(d, d.ahead.data(), d.ahead.size());
            Pass(d, buffer.get(), n);
            d.ahead.clear();
            continue;
        }
        d.ahead.insert(d.ahead.end(), buffer.get(), buffer.get() + n);
        // A page that reads the text alike so far (KOI8-R beside KOI8-U)
        // may yet read a later byte otherwise: read on, within the limit.
    } while ((Undecided(verdict) || (verdict.unsettled && read < DetectLimit)) && !atEnd &&
             d.ahead.size() < DetectLimit);

    if (again) {
        if (const auto ec = in.Rewind()) {
            report.Fail(name, Reason(ec) + "; " + holds(d.passed));
            d.ok = false;
            return d;
        }
    }
    switch (verdict.kind) {
    case RUCONV_READING_NO_LETTERS:
        // Plain ASCII is the same in every character set; only a mark asked
        // for makes a difference.
        if (options.bom)
            d.source = "utf-8";
        break;
    case RUCONV_READING_DECIDED:
    case RUCONV_READING_UTF16:
        d.source = verdict.charset;
        break;
    case RUCONV_READING_BINARY:
        if (options.binary) {
            // Told to all the same: the letters decide, if they can.
            if (verdict.confidence > 0 && verdict.evidence >= RUCONV_MIN_EVIDENCE) {
                d.source = verdict.charset;
                break;
            }
            report.Fail(name, Fill(_("cannot tell the source code page of binary data; %1"), {holds(d.passed)}));
        } else {
            report.Fail(name, Fill(_("looks like binary data; not recoded; %1"), {holds(d.passed)}));
        }
        d.ok = false;
        break;
    case RUCONV_READING_BROKEN_UTF8:
        report.Fail(name, Fill(_("looks like UTF-8 with broken sequences; not recoded; %1"), {holds(d.passed)}));
        d.ok = false;
        break;
    case RUCONV_READING_UTF8:
        if (verdict.evidence >= RUCONV_MIN_EVIDENCE) {
            d.source = "utf-8";
            break;
        }
        [[fallthrough]];  // a few bytes in a well-formed sequence may be chance
    case RUCONV_READING_TOO_FEW:
        report.Fail(name, Fill(_("cannot tell the source code page: too little evidence; %1"), {holds(d.passed)}));
        d.ok = false;
        break;
    case RUCONV_READING_UNCLEAR:
        report.Fail(name, Fill(_("cannot tell the source code page: too little evidence (%1 or %2, which read "
                                 "differently); %3"),
                               {verdict.charset, verdict.other, holds(d.passed)}));
        d.ok = false;
        break;
    }
    if (!d.ok || again)
        d.ahead.clear();
    return d;
}

// The full count is printed; the cast serves the choice of the plural form.
std::string Bytes(std::uint64_t n)
{
    return Fill(ngettext("%1 byte", "%1 bytes", static_cast<unsigned long>(n)), {std::to_string(n)});
}

// The steps a decided file goes through.
struct Steps {
    ruconv_transfer_setup setup{};
    std::optional<ruconv::Converter> convert;
    std::string from, to;  // the converter's sets

    Steps(const Options& options, const Decision& decision, bool guarded)
    {
        // UTF-16 text is full of zero bytes; the converter tells what is no text there.
        if (guarded && !(decision.source && IsUtf16(*decision.source)))
            setup.flags |= RUCONV_TRANSFER_GUARD_BINARY;
        if (decision.direction) {
            setup.direction = *decision.direction;
        } else if (decision.source) {
            from = *decision.source;
            to = *options.to;
            auto flags = ruconv::Flags::None;
            if (options.omit)
                flags = flags | ruconv::Flags::SkipInvalid;
            if (options.transliterate)
                flags = flags | ruconv::Flags::Translit;
            if (options.bom)
                flags = flags | ruconv::Flags::WriteBom;
            convert.emplace(from.c_str(), to.c_str(), flags);
            convert->Resume(decision.passed, decision.passedLines, decision.passedColumn);
            setup.converter = convert->Handle();
        }
    }
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;

    bool ConversionStopped() const { return convert && convert->Place().kind != RUCONV_FAILURE_NONE; }

    // Why a step stopped, in the user's language.
    std::string Why(const ruconv_transfer_result&) const
    {
        if (!ConversionStopped())
            return _("looks like binary data; not recoded");
        const ruconv_place p = convert->Place();
        const std::string line = std::to_string(p.line), column = std::to_string(p.column);
        if (p.kind == RUCONV_FAILURE_UNMAPPABLE)
            return Fill(_("line %1, column %2: %3 has no code in %4"),
                        {line, column, ruconv::ShowCharacter(p.code_point), ruconv::DisplayName(to.c_str())});
        const char* text = nullptr;
        switch (convert->InvalidDetail()) {
        case RUCONV_INVALID_PLAIN: text = _("line %1, column %2, byte %3: invalid %4 input %5"); break;
        case RUCONV_INVALID_NO_CHARACTER:
            text = _("line %1, column %2, byte %3: invalid %4 input %5 (no character)");
            break;
        case RUCONV_INVALID_INCOMPLETE:
            text = _("line %1, column %2, byte %3: invalid %4 input %5 (incomplete character)");
            break;
        }
        return Fill(text, {line, column, std::to_string(p.offset), ruconv::DisplayName(from.c_str()),
                           ruconv::ShowBytes(p.bytes, p.length)});
    }

    // What -c and //TRANSLIT left out, said once the file is done.
    void SayOmitted(const Options& options, const std::string& name, Report& report) const
    {
        if (!convert)
            return;
        const std::uint64_t lacked = convert->OmittedCharacters();
        const std::uint64_t invalid = convert->OmittedInvalid();
        if (lacked == 0 && invalid == 0)
            return;
        const std::string page = ruconv::DisplayName(to.c_str());
        const auto count = [](std::uint64_t n) { return static_cast<unsigned long>(n); };
        const std::string lackedText = std::to_string(lacked), invalidText = std::to_string(invalid);
        std::string text;
        if (lacked && invalid)
            text = Fill(_("%1 and %2 were left out"),
                        {Fill(options.transliterate
                                  ? ngettext("%1 character that %2 lacks, with no approximation,",
                                             "%1 characters that %2 lacks, with no approximation,", count(lacked))
                                  : ngettext("%1 character that %2 lacks", "%1 characters that %2 lacks", count(lacked)),
                              {lackedText, page}),
                         Fill(ngettext("%1 invalid sequence", "%1 invalid sequences", count(invalid)), {invalidText})});
        else if (lacked)
            text = Fill(options.transliterate
                            ? ngettext("%1 character that %2 lacks, with no approximation, was left out",
                                       "%1 characters that %2 lacks, with no approximation, were left out",
                                       count(lacked))
                            : ngettext("%1 character that %2 lacks was left out",
                                       "%1 characters that %2 lacks were left out", count(lacked)),
                        {lackedText, page});
        else
            text = Fill(ngettext("%1 invalid sequence was left out", "%1 invalid sequences were left out",
                                 count(invalid)),
                        {invalidText});
        report.Note(name, text);
    }
};

} // namespace

bool SameAsPlanned(const FileTask& task, const ruconv::InputFile& in, Report& report)
{
    if (!task.id.known || ruconv::Same(in.Id(), task.id))
        return true;
    report.Fail(task.name, _(ChangedSincePlan));
    return false;
}

std::string FinishFailure(ruconv_finish_step step, const std::error_code& ec, const std::string& name,
                          const std::string& kept)
{
    switch (step) {
    case RUCONV_FINISH_DONE: break;
    case RUCONV_FINISH_FLUSH: return Fill(_("cannot write %1 to the disk: %2; %3"), {name, Reason(ec), kept});
    case RUCONV_FINISH_EXISTS: return _("already exists; not overwritten");
    case RUCONV_FINISH_RENAME: return Fill(_("cannot replace %1: %2; %3"), {name, Reason(ec), kept});
    case RUCONV_FINISH_FLUSH_FOLDER:
        return Fill(_("%1 is in place, but its folder could not be written to the disk (%2): after a crash the old "
                      "one may be back"),
                    {name, Reason(ec)});
    case RUCONV_FINISH_CHANGED: return _(ChangedSincePlan);
    }
    return Reason(ec);
}

Finisher::~Finisher() = default;

std::size_t Finisher::Limit(unsigned jobs)
{
    constexpr std::size_t Most = 64;
    // Each file open in a job takes up to three descriptors, each output held two.
    std::size_t limit = Most;
    struct rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        const auto room = static_cast<std::size_t>(files.rlim_cur);
        const std::size_t busy = 3 * static_cast<std::size_t>(jobs) + 64;
        limit = std::min(limit, room > busy ? (room - busy) / 2 : 0);
    }
    // Named temporary files, where there are no unnamed ones, are listed for the signals.
    const auto room = static_cast<std::size_t>(RUCONV_TEMPORARY_FILE_ROOM);
    return std::min(limit, room > jobs ? room - jobs : 0);
}

void Finisher::Add(std::size_t index, ruconv::OutputFile out, bool replace, Report done, Failure failure)
{
    // Made before the lock is taken: the other threads add meanwhile.
    std::map<std::size_t, Held> one;
    one.emplace(index, Held{std::move(out), replace, std::move(done), std::move(failure)});
    auto node = one.extract(one.begin());
    bool full;
    {
        const std::lock_guard lock(mutex_);
        held_.insert(std::move(node));
        full = held_.size() > limit_;
    }
    if (full)
        FinishHeld();
}

Report Finisher::Take(std::size_t index, Report report)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (const auto r = reports_.find(index); r != reports_.end()) {
            Report said = std::move(r->second);
            reports_.erase(r);
            return said;
        }
        if (held_.count(index) && takeFinishes_) {
            lock.unlock();
            FinishHeld();
            lock.lock();
        } else if (held_.count(index) || finishing_.count(index)) {
            finished_.wait(lock);
        } else {
            return report;
        }
    }
}

void Finisher::FinishHeld()
{
    std::map<std::size_t, Held> batch;
    {
        const std::lock_guard lock(mutex_);
        batch.swap(held_);
        for (const auto& held : batch)
            finishing_.insert(held.first);
    }
    if (batch.empty())
        return;
    // Together: one folder flush a folder, each output's report final only once its name is on the disk.
    std::vector<ruconv_finishing> group;
    group.reserve(batch.size());
    for (auto& [index, held] : batch)
        group.push_back({held.out.Handle(), held.replace, RUCONV_OK, RUCONV_FINISH_DONE, 0});
    ruconv_outputs_finish(group.data(), group.size());
    std::map<std::size_t, Report> said;
    std::size_t k = 0;
    for (auto& [index, held] : batch) {
        const ruconv_finishing& f = group[k++];
        said.emplace(index, f.status == RUCONV_OK ? std::move(held.done) : held.failure(f.step, ruconv::ErrorOf(f)));
    }
    batch.clear();
    const std::lock_guard lock(mutex_);
    for (const auto& each : said)
        finishing_.erase(each.first);
    reports_.merge(said);  // the nodes as they are: nothing is made under the lock
    finished_.notify_all();
}

Report ConvertFile(const Options& options, const FileTask& task, bool progress, Finisher* finisher, std::size_t index)
{
    if (task.refused)
        return *task.refused;
    Report report;
    const std::string& name = task.name;
    ruconv::InputFile in;
    if (const auto ec = in.Open(task.path)) {
        report.Fail(options.inPlace ? (ec == RUCONV_ERROR_NOT_REGULAR ? task.path : name) : name, Reason(ec));
        return report;
    }
    if (!SameAsPlanned(task, in, report))
        return report;
    const std::string kept = options.inPlace         ? _("the file was left as it was")
                             : task.outputExists ? Fill(_("%1 was left as it was"), {task.output})
                                                 : _("nothing was written");
    Decision decision = Decide(options, in, name, nullptr, [&](std::uint64_t) { return kept; }, report);
    if (!decision.ok)
        return report;
    // The converted text would be the same bytes.
    if (options.inPlace && !decision.direction &&
        (!decision.source || (options.fromAuto && *decision.source == *options.to && !options.bom)))
        return report;

    ruconv::OutputFile out;
    const std::string outName = options.inPlace ? task.path : task.output;
    // A link planted as the output's name is replaced, never written through;
    // the file in place is the input itself, or the work stops. The folder
    // is opened once a thread: a batch's outputs mostly share one.
    if (const auto ec = out.Create(outName,
                                   RUCONV_OUTPUT_REPLACE_LINK | RUCONV_OUTPUT_KEEP_FOLDER |
                                       (!options.inPlace && !task.outputExists ? RUCONV_OUTPUT_FREE : 0u),
                                   options.inPlace ? in.Id() : ruconv::FileId{})) {
        if (ec == RUCONV_ERROR_CHANGED)
            report.Fail(name, _(ChangedSincePlan));
        else
            report.Fail(name, (options.inPlace ? Fill(_("cannot create a temporary file beside it: %1"), {Reason(ec)})
                                               : Fill(_("cannot create %1: %2"), {task.output, Reason(ec)})) +
                                  "; " + kept);
        return report;
    }
    // On the opened files: no swap of names since the plan can make it read its own output.
    if (out.IsFileOf(in) && !options.inPlace) {
        out.Abandon();
        report.Fail(name, Fill(_("the output %1 is the input itself; nothing was written"), {task.output}));
        return report;
    }
    if (options.inPlace && !out.Replacing()) {
        out.Abandon();
        report.Fail(name, _("not a regular file"));
        return report;
    }

    Steps steps(options, decision, !options.binary);
    out.Reserve(steps.convert ? steps.convert->OutputRoom(in.Size()) : in.Size());
    ProgressBar bar(name, in.Size(), progress && ProgressBar::ShouldShow(in.Size()));
    // A file done beside others takes no threads of its own (the library
    // keeps each thread's buffers from file to file): the memory of a batch
    // stays a small buffer a job, and a small file costs little more than
    // its system calls.
    if (progress && in.Size() >= OverlapFrom)
        steps.setup.flags |= RUCONV_TRANSFER_OVERLAP;
    WithProgress(steps.setup, bar);
    const ruconv_transfer_result r = ruconv::Transfer(in, out, steps.setup);
    bar.Finish();
    const std::string temporary = options.inPlace ? _("the temporary file") : task.output;
    switch (r.status) {
    case RUCONV_OK: break;
    case RUCONV_ERROR_READ:
        out.Abandon();
        report.Fail(name, Reason(ruconv::CauseOf(r)) + "; " + kept);
        return report;
    case RUCONV_ERROR_WRITE:
        out.Abandon();
        report.Fail(name, Fill(_("cannot write %1: %2; %3"), {temporary, Reason(ruconv::CauseOf(r)), kept}));
        return report;
    default:
        out.Abandon();
        report.Fail(name, steps.Why(r) + "; " + kept);
        return report;
    }
    // What is said when the output cannot take its name; it may run later.
    const bool inPlace = options.inPlace;
    auto failed = [inPlace, name = task.name, output = task.output, kept](ruconv_finish_step step,
                                                                         const std::error_code& ec) {
        Report said;
        if (step == RUCONV_FINISH_EXISTS)
            said.Fail(Fill(_("%1 already exists; not overwritten"), {output}));
        else if (inPlace && step == RUCONV_FINISH_RENAME)
            said.Fail(name, Fill(_("cannot replace the file: %1; %2"), {Reason(ec), kept}));
        else
            said.Fail(name, FinishFailure(step, ec, inPlace ? _("the file") : output, kept));
        return said;
    };
    const bool replace = options.inPlace || options.force;
    if (finisher && out.Replacing()) {
        Report done = report;
        steps.SayOmitted(options, name, done);
        finisher->Add(index, std::move(out), replace, std::move(done), failed);
        return report;
    }
    ruconv_finish_step step;
    if (const auto ec = out.Finish(replace, step))
        return failed(step, ec);
    steps.SayOmitted(options, name, report);
    return report;
}

bool OpenStreamOutput(const Options& options, const std::vector<std::string>& inputs, ruconv::OutputFile& out,
                      std::string& outName, bool& outExisted, Report& report)
{
    outName = _(StdoutName);
    outExisted = false;
    if (options.output) {
        outName = *options.output;
        const ruconv::FileId target = ruconv::IdOf(outName);
        outExisted = target.known;
        struct stat st {};
        const bool regular = ::stat(outName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        // An input that is the output itself (under any name or link) is
        // refused before anything is written; a device has nothing to lose.
        for (const std::string& input : inputs)
            if (regular && input != "-" && ruconv::Same(ruconv::IdOf(input), target))
                report.Fail(input, _("the output is the input itself; nothing was written"));
        if (report.failed)
            return false;
        // The file takes the new text by a rename, which its own mode does
        // not stop: a file we may not write is refused as a plain open would.
        if (regular && ::faccessat(AT_FDCWD, outName.c_str(), W_OK, AT_EACCESS) != 0) {
            report.Fail(outName, Fill(_("%1; it was left as it was"), {std::strerror(errno)}));
            return false;
        }
        if (const auto ec = out.Create(outName)) {
            report.Fail(outName, S_ISREG(st.st_mode) && outExisted
                                     ? Fill(_("cannot create a temporary file beside it: %1; it was left as it was"),
                                            {Reason(ec)})
                                     : Reason(ec));
            return false;
        }
    } else if (const auto ec = out.OpenStandardOutput()) {
        report.Fail(_(StdoutName), Reason(ec));
        return false;
    }
    return true;
}

// Starts with its own separator, to be put straight after a reason.
std::string StreamInput::Partly() const
{
    // Written counts the whole output, so what stood there before this input is taken off: 130 now
    // and 100 before make 30 bytes of this one.
    const std::uint64_t ofThis = out.Written() - before;
    return "; " + (whole    ? left
                   : ofThis ? Fill(ngettext("only its first %1 byte was written", "only its first %1 bytes were written",
                                            static_cast<unsigned long>(ofThis)),
                                   {std::to_string(ofThis)})
                            : std::string(_("nothing of it was written")));
}

// Counts the whole output, not this input's share as Partly does, because the earlier inputs are
// in the incomplete output too.
void StreamInput::OutputFailed(const std::error_code& ec) const
{
    report.Fail(outName, Reason(ec) + "; " +
                             (whole ? left : Fill(_("the output is incomplete: it holds %1"), {Bytes(out.Written())})));
}

StreamGoes AfterPump(const ruconv_transfer_result& r, const std::string& why, const StreamInput& s)
{
    switch (r.status) {
    case RUCONV_OK: break;
    case RUCONV_ERROR_READ: s.report.Fail(s.name, Reason(ruconv::CauseOf(r)) + s.Partly()); break;
    case RUCONV_ERROR_WRITE: s.OutputFailed(ruconv::CauseOf(r)); return StreamGoes::Stops;
    default: s.report.Fail(s.name, why + s.Partly()); break;
    }
    return StreamGoes::On;
}

int EachToStream(const Options& options, const std::function<StreamGoes(StreamInput&)>& each)
{
    std::vector<std::string> inputs = options.inputs;
    if (inputs.empty())
        inputs.push_back("-");
    int status = 0;
    auto print = [&](const Report& report) {
        Print(report);
        if (report.failed)
            status = 1;
    };

    ruconv::OutputFile out;
    std::string outName;
    bool outExisted = false;
    if (Report report; !OpenStreamOutput(options, inputs, out, outName, outExisted, report)) {
        print(report);
        return status;
    }
    // -o to a file: it takes the new text only once every input went in whole.
    const bool whole = out.Replacing();
    const std::string left = Fill(outExisted ? _("%1 was left as it was") : _("%1 was not created"), {outName});

    for (const std::string& input : inputs) {
        Report report;
        const std::string name = Shown(input);
        ruconv::InputFile in;
        if (const auto ec = OpenInput(in, input, true)) {
            report.Fail(name, Reason(ec) + (whole ? "; " + left : ""));
            print(report);
            if (whole)
                return status;
            continue;
        }
        // On the opened files, so no name that changed hands can make the
        // program read what it writes.
        if (out.IsFileOf(in)) {
            report.Fail(name, Fill(_("the output is the input itself; %1"), {whole ? left : _("skipped")}));
            print(report);
            if (whole)
                return status;
            continue;
        }
        StreamInput s{in, out, name, outName, whole, left, out.Written(), report};
        const StreamGoes goes = each(s);
        print(report);
        if (goes == StreamGoes::Stops || (report.failed && whole))
            return status;
    }
    if (options.output) {
        ruconv_finish_step step;
        if (const auto ec = out.Finish(true, step)) {
            Report report;
            if (whole)
                report.Fail(outName, FinishFailure(step, ec, outName, left));
            else
                report.Fail(outName, Fill(_("%1; all %2 were written, but they may not have reached the disk"),
                                          {Reason(ec), Bytes(out.Written())}));
            print(report);
        }
    }
    return status;
}

int ConvertToStream(const Options& options)
{
    return EachToStream(options, [&](StreamInput& s) {
        auto holds = [&](std::uint64_t passed) -> std::string {
            if (s.whole)
                return s.left;
            return passed ? _("only its plain ASCII start was written") : _("nothing was written");
        };
        // A byte-order mark goes first: nothing may go out ahead of it.
        Decision decision =
            Decide(options, s.in, s.name, s.whole || options.bom ? nullptr : &s.out, holds, s.report);
        if (decision.writeError) {
            s.OutputFailed(decision.writeError);
            return StreamGoes::Stops;
        }
        if (!decision.ok)
            return StreamGoes::On;
        // A stream with its page given does what it is told; a guess is not
        // made on binary data.
        Steps steps(options, decision, options.fromAuto && !options.binary);
        ProgressBar bar(s.name, s.in.Size(), s.in.IsRegular() && ProgressBar::ShouldShow(s.in.Size()));
        steps.setup.flags |= RUCONV_TRANSFER_OVERLAP;
        steps.setup.ahead = decision.ahead.data();
        steps.setup.ahead_size = decision.ahead.size();
        WithProgress(steps.setup, bar);
        const ruconv_transfer_result r = ruconv::Transfer(s.in, s.out, steps.setup);
        bar.Finish();
        const bool stepFault = r.status != RUCONV_OK && r.status != RUCONV_ERROR_READ && r.status != RUCONV_ERROR_WRITE;
        const StreamGoes goes = AfterPump(r, stepFault ? steps.Why(r) : "", s);
        if (!s.report.failed)
            steps.SayOmitted(options, s.name, s.report);
        return goes;
    });
}

namespace {

// The charset of a verdict, with its language where the letters tell it.
std::string Named(const ruconv_reading& v)
{
    static constexpr struct {
        const char* code;
        const char* name;
    } Languages[] = {{"ru", N_("Russian")},   {"uk", N_("Ukrainian")}, {"be", N_("Belarusian")},
                     {"bg", N_("Bulgarian")}, {"sr", N_("Serbian")},   {"mk", N_("Macedonian")}};
    const char* language = nullptr;
    for (const auto& l : Languages)
        if (v.language && std::strcmp(v.language, l.code) == 0)
            language = _(l.name);
    const std::string name(v.charset);
    return language ? Fill(_("%1 (%2)"), {name, language}) : name;
}

} // namespace

Report DetectFile(const std::string& name)
{
    Report report;
    ruconv::InputFile in;
    if (const auto ec = OpenInput(in, name, true)) {
        report.Fail(Shown(name), Reason(ec));
        return report;
    }
    ruconv::Detector detector;
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(Block);
    std::size_t total = 0;
    std::string start;  // for the repair's verdict
    while (total < DetectLimit) {
        std::size_t got = 0;
        if (const auto ec = in.Read(buffer.get(), Block, got)) {
            report.Fail(Shown(name), Reason(ec));
            return report;
        }
        detector.Feed(buffer.get(), got);
        if (start.size() <= RUCONV_REPAIR_JUDGE_LIMIT)
            start.append(reinterpret_cast<const char*>(buffer.get()), got);
        total += got;
        if (got < Block) {
            detector.End();
            break;
        }
    }
    const ruconv_reading v = detector.Reading();
    if (v.kind == RUCONV_READING_DECIDED || v.kind == RUCONV_READING_UTF8 || v.kind == RUCONV_READING_BROKEN_UTF8) {
        // Text that went through wrong decodings is told by them.
        const ruconv::Judgement damage(start);
        if (damage.Kind() == RUCONV_REPAIR_REPAIRED && damage.Steps() > 0) {
            report.Result(Shown(name),
                          Fill(_("%1 (confidence %2%)"), {Describe(ChainOf(damage)), std::to_string(damage.Confidence())}));
            return report;
        }
    }
    std::string text;
    switch (v.kind) {
    case RUCONV_READING_DECIDED:
        text = Fill(_("%1, confidence %2%"), {Named(v), std::to_string(v.confidence)});
        break;
    case RUCONV_READING_NO_LETTERS:
        text = _("too little evidence (no bytes above 127: plain ASCII reads the same in all of them)");
        break;
    case RUCONV_READING_TOO_FEW:
        text = Fill(_("too little evidence (only %1 above 127)"), {Bytes(v.evidence)});
        break;
    case RUCONV_READING_UNCLEAR:
        text = Fill(_("too little evidence (%1 or %2, which read differently; perhaps %3, confidence %4%)"),
                    {v.charset, v.other, Named(v), std::to_string(v.confidence)});
        break;
    case RUCONV_READING_UTF8:
        text = v.evidence < RUCONV_MIN_EVIDENCE ? Fill(_("too little evidence (only %1 above 127)"), {Bytes(v.evidence)})
               : !v.language                    ? _("utf-8 (well-formed UTF-8)")
                                                : Fill(_("%1, well-formed UTF-8"), {Named(v)});
        break;
    case RUCONV_READING_BROKEN_UTF8: text = _("utf-8 with broken sequences (not well-formed UTF-8)"); break;
    case RUCONV_READING_BINARY: text = _("binary data"); break;
    case RUCONV_READING_UTF16: {
        const bool marked = std::strcmp(v.charset, "utf-16") == 0;
        if (!v.language)
            text = Fill(marked ? _("%1 (UTF-16 with a byte-order mark)") : _("%1 (UTF-16 without a byte-order mark)"),
                        {v.charset});
        else
            text = Fill(marked ? _("%1, UTF-16 with a byte-order mark") : _("%1, UTF-16 without a byte-order mark"),
                        {Named(v)});
        break;
    }
    }
    report.Result(Shown(name), text);
    return report;
}

} // namespace cli
