#include "cli/app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/progress.h"
#include "recode/translate.h"

#ifndef RUCONV_VERSION
#define RUCONV_VERSION "unknown"
#endif

namespace cli {

namespace {

constexpr const char* Program = "ruconv-cli";
// Large enough that system calls cost little, small enough that the kernel's
// copies stay in the processor's cache: 64 KiB measured faster than 1 MiB.
constexpr std::size_t BlockSize = 64 << 10;
constexpr const char* StdinName = "standard input";
constexpr const char* StdoutName = "standard output";

void Complain(const std::string& file, const std::string& reason)
{
    std::fprintf(stderr, "%s: %s: %s\n", Program, file.c_str(), reason.c_str());
}

std::string ErrorText(int error) { return std::strerror(error); }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Reads until n bytes or the end; -1 with errno on failure.
ssize_t ReadFull(int fd, std::uint8_t* buffer, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buffer + got, n - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// 0 when all n bytes were written, the errno otherwise.
int WriteAll(int fd, const std::uint8_t* buffer, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, buffer, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (w == 0)
            return ENOSPC;
        buffer += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

struct Source {
    int fd = -1;
    bool owned = false;
    std::string name;
    struct stat st {};

    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source()
    {
        if (owned && fd >= 0)
            ::close(fd);
    }
};

// Opens an input ("-" is standard input); complains and gives false on failure.
// With regularOnly anything but a regular file is refused before it is opened:
// opening a FIFO would wait for a writer, a device may act on being opened.
bool OpenSource(const std::string& path, Source& source, bool regularOnly = false)
{
    if (path == "-") {
        source.fd = 0;
        source.name = StdinName;
    } else {
        source.name = path;
        if (regularOnly) {
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) {
                Complain(path, ErrorText(errno));
                return false;
            }
            if (S_ISDIR(st.st_mode)) {
                Complain(path, ErrorText(EISDIR));
                return false;
            }
            if (!S_ISREG(st.st_mode)) {
                Complain(path, "not a regular file");
                return false;
            }
        }
        // Non-blocking, so a FIFO put in the file's place after the check
        // cannot hang the open either.
        do
            source.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
        while (source.fd < 0 && errno == EINTR);
        if (source.fd < 0) {
            Complain(path, ErrorText(errno));
            return false;
        }
        source.owned = true;
    }
    if (::fstat(source.fd, &source.st) != 0) {
        Complain(source.name, ErrorText(errno));
        return false;
    }
    if (S_ISDIR(source.st.st_mode)) {
        Complain(source.name, ErrorText(EISDIR));
        return false;
    }
    if (regularOnly) {
        if (!S_ISREG(source.st.st_mode)) {
            Complain(source.name, "not a regular file");
            return false;
        }
        const int flags = ::fcntl(source.fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(source.fd, F_SETFL, flags & ~O_NONBLOCK);
    }
#if defined(POSIX_FADV_SEQUENTIAL)
    if (S_ISREG(source.st.st_mode))
        ::posix_fadvise(source.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return true;
}

struct Buffer {
    std::unique_ptr<std::uint8_t[]> data{new std::uint8_t[BlockSize]};
    std::vector<std::uint8_t> ahead;  // read ahead (for detection), not yet written
    bool atEnd = false;               // the read ahead reached the end of the input

    void Clear()
    {
        ahead.clear();
        atEnd = false;
    }
};

struct PumpResult {
    int readError = 0;
    int writeError = 0;
};

// Recodes the rest of the input to out, block by block, starting with what
// the buffer already holds. No direction: the bytes are copied unchanged.
PumpResult Pump(const Source& in, int out, std::optional<recode::Direction> direction, Buffer& buffer)
{
    PumpResult result;
    ProgressBar bar(in.name, static_cast<std::uint64_t>(in.st.st_size),
                    S_ISREG(in.st.st_mode) && ProgressBar::ShouldShow(static_cast<std::uint64_t>(in.st.st_size)));
    std::uint64_t done = 0;
    const bool atEnd = buffer.atEnd;
    if (!buffer.ahead.empty()) {
        std::uint8_t* ahead = buffer.ahead.data();
        if (direction)
            recode::Translate(*direction, ahead, ahead, buffer.ahead.size());
        result.writeError = WriteAll(out, ahead, buffer.ahead.size());
        done += buffer.ahead.size();
        bar.Update(done);
    }
    buffer.Clear();
    while (!atEnd && !result.writeError) {
        ssize_t r;
        do
            r = ::read(in.fd, buffer.data.get(), BlockSize);
        while (r < 0 && errno == EINTR);
        if (r < 0) {
            result.readError = errno;
            break;
        }
        if (r == 0)
            break;
        const auto n = static_cast<std::size_t>(r);
        if (direction)
            recode::Translate(*direction, buffer.data.get(), buffer.data.get(), n);
        result.writeError = WriteAll(out, buffer.data.get(), n);
        done += n;
        bar.Update(done);
    }
    return result;
}

// Which direction to recode the input in: set, or unset for a plain copy.
struct Plan {
    bool ok = true;
    std::optional<recode::Direction> direction;
    int writeError = 0;  // writing plain ASCII ahead to the output failed
};

// A verdict that more of the text could still change.
bool Undecided(const Verdict& v)
{
    switch (v.kind) {
    case Verdict::Kind::Decided: return false;
    case Verdict::Kind::Utf8: return v.evidence < Detector::MinEvidence;
    case Verdict::Kind::NoLetters:
    case Verdict::Kind::TooFewLetters:
    case Verdict::Kind::Unclear: return true;
    }
    return true;
}

// Reads this much of each file for --detect: plenty for a sure answer. An input
// that cannot be read twice is held in memory up to this much while its page
// is told.
constexpr std::size_t DetectLimit = 4 << 20;

// With -f auto the text is read until its page is clear or it ends. A regular
// file is then read again from where it started. Other input is kept in the
// buffer, up to DetectLimit past the plain ASCII start; that start reads the
// same in every page, so with asciiOut set it goes straight there instead of
// being held.
Plan PlanFor(const Options& options, Source& source, Buffer& buffer, int asciiOut = -1)
{
    Plan plan;
    buffer.Clear();
    if (!options.fromAuto) {
        plan.direction = recode::DirectionFor(*options.from, *options.to);
        return plan;
    }
    const off_t start = S_ISREG(source.st.st_mode) ? ::lseek(source.fd, 0, SEEK_CUR) : -1;
    const bool again = start >= 0;
    std::uint64_t passed = 0;  // ASCII bytes already written to asciiOut
    Detector detector;
    Verdict verdict;
    do {
        const ssize_t got = ReadFull(source.fd, buffer.data.get(), BlockSize);
        if (got < 0) {
            Complain(source.name, ErrorText(errno));
            plan.ok = false;
            return plan;
        }
        const auto n = static_cast<std::size_t>(got);
        buffer.atEnd = n < BlockSize;
        detector.Feed(buffer.data.get(), n);
        verdict = detector.Result();
        if (again)
            continue;
        if (verdict.kind == Verdict::Kind::NoLetters && asciiOut >= 0) {
            std::uint8_t* kept = buffer.ahead.data();
            if (const int e = WriteAll(asciiOut, kept, buffer.ahead.size()))
                plan.writeError = e;
            else
                plan.writeError = WriteAll(asciiOut, buffer.data.get(), n);
            if (plan.writeError) {
                plan.ok = false;
                return plan;
            }
            passed += buffer.ahead.size() + n;
            buffer.ahead.clear();
            continue;
        }
        buffer.ahead.insert(buffer.ahead.end(), buffer.data.get(), buffer.data.get() + n);
    } while (Undecided(verdict) && !buffer.atEnd && buffer.ahead.size() < DetectLimit);

    if (again) {
        buffer.Clear();
        if (::lseek(source.fd, start, SEEK_SET) != start) {
            Complain(source.name, ErrorText(errno));
            plan.ok = false;
            return plan;
        }
    }
    const std::string written = passed ? "only its plain ASCII start was written" : "nothing was written";
    switch (verdict.kind) {
    case Verdict::Kind::NoLetters:
        // Every direction leaves such text as it is.
        break;
    case Verdict::Kind::Decided:
        plan.direction = recode::DirectionFor(verdict.page, *options.to);
        break;
    case Verdict::Kind::Utf8:
        Complain(source.name, "the text is UTF-8, not in cp1251, koi8-r or cp866; " + written);
        plan.ok = false;
        break;
    case Verdict::Kind::TooFewLetters:
    case Verdict::Kind::Unclear:
        Complain(source.name, "cannot tell the source code page: too little evidence; " + written);
        plan.ok = false;
        break;
    }
    if (!plan.ok)
        buffer.Clear();
    return plan;
}

std::string DescribeVerdict(const Verdict& v)
{
    switch (v.kind) {
    case Verdict::Kind::Decided:
        return std::string(PageName(v.page)) + " (confidence " + std::to_string(v.confidence) + "%)";
    case Verdict::Kind::NoLetters:
        return "too little evidence (no bytes above 127: plain ASCII reads the same in all three)";
    case Verdict::Kind::TooFewLetters:
        return "too little evidence (only " + std::to_string(v.evidence) + " bytes above 127)";
    case Verdict::Kind::Unclear:
        return "too little evidence (perhaps " + std::string(PageName(v.page)) + ", confidence " +
               std::to_string(v.confidence) + "%)";
    case Verdict::Kind::Utf8:
        return "UTF-8, not one of cp1251, koi8-r and cp866";
    }
    return "";
}

int RunDetect(const Options& options)
{
    std::vector<std::string> inputs = options.inputs;
    if (inputs.empty())
        inputs.push_back("-");
    int status = 0;
    Buffer buffer;
    for (const std::string& path : inputs) {
        Source source;
        if (!OpenSource(path, source)) {
            status = 1;
            continue;
        }
        Detector detector;
        std::size_t total = 0;
        bool failed = false;
        while (total < DetectLimit) {
            const ssize_t got = ReadFull(source.fd, buffer.data.get(), BlockSize);
            if (got < 0) {
                Complain(source.name, ErrorText(errno));
                failed = true;
                break;
            }
            detector.Feed(buffer.data.get(), static_cast<std::size_t>(got));
            total += static_cast<std::size_t>(got);
            if (static_cast<std::size_t>(got) < BlockSize)
                break;
        }
        if (failed) {
            status = 1;
            continue;
        }
        std::printf("%s: %s\n", source.name.c_str(), DescribeVerdict(detector.Result()).c_str());
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Complain(StdoutName, ErrorText(errno));
        status = 1;
    }
    return status;
}

// Stream mode: every input, in turn, to one output (standard output or -o).
int RunToStream(const Options& options)
{
    std::vector<std::string> inputs = options.inputs;
    if (inputs.empty())
        inputs.push_back("-");

    int out = 1;
    std::string outName = StdoutName;
    if (options.output) {
        outName = *options.output;
        // Not truncated yet: only once no input is the output itself.
        do
            out = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        while (out < 0 && errno == EINTR);
        if (out < 0) {
            Complain(outName, ErrorText(errno));
            return 1;
        }
    }
    struct stat outSt {};
    const bool outRegular = ::fstat(out, &outSt) == 0 && S_ISREG(outSt.st_mode);

    // An input that is the output itself (under any name or link) would be
    // read while it is being written.
    std::vector<bool> clash(inputs.size(), false);
    bool anyClash = false;
    if (outRegular) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            struct stat st {};
            const int r = inputs[i] == "-" ? ::fstat(0, &st) : ::stat(inputs[i].c_str(), &st);
            if (r == 0 && SameFile(st, outSt)) {
                clash[i] = true;
                anyClash = true;
            }
        }
    }
    if (anyClash && options.output) {
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (clash[i])
                Complain(inputs[i] == "-" ? StdinName : inputs[i], "the output is the input itself; nothing was written");
        ::close(out);
        return 1;
    }
    if (options.output && outRegular && outSt.st_size > 0 && ::ftruncate(out, 0) != 0) {
        Complain(outName, ErrorText(errno));
        ::close(out);
        return 1;
    }

    int status = 0;
    Buffer buffer;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (clash[i]) {
            Complain(inputs[i] == "-" ? StdinName : inputs[i], "the output is the input itself; skipped");
            status = 1;
            continue;
        }
        Source source;
        if (!OpenSource(inputs[i], source)) {
            status = 1;
            continue;
        }
        const Plan plan = PlanFor(options, source, buffer, out);
        if (plan.writeError) {
            Complain(outName, ErrorText(plan.writeError));
            status = 1;
            break;
        }
        if (!plan.ok) {
            status = 1;
            continue;
        }
        const PumpResult r = Pump(source, out, plan.direction, buffer);
        if (r.writeError) {
            // The output is broken: nothing further can reach it.
            Complain(outName, ErrorText(r.writeError));
            status = 1;
            break;
        }
        if (r.readError) {
            Complain(source.name, ErrorText(r.readError));
            status = 1;
        }
    }
    if (options.output && ::close(out) != 0 && status == 0) {
        Complain(outName, ErrorText(errno));
        status = 1;
    }
    return status;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// --beside: one output file for each input, in the input's folder.
bool ConvertBeside(const Options& options, const std::string& path, Buffer& buffer)
{
    Source source;
    if (!OpenSource(path, source, true))
        return false;
    const recode::FileNameParts parts = recode::SplitAtLastDot(NameOf(path));
    const std::string outPath = FolderOf(path) + recode::OutputName(*options.to, parts.baseName, parts.extension);
    const Plan plan = PlanFor(options, source, buffer);
    if (!plan.ok)
        return false;

    int out;
    do
        out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    while (out < 0 && errno == EINTR);
    if (out < 0) {
        Complain(outPath, ErrorText(errno));
        return false;
    }
    struct stat outSt {};
    if (::fstat(out, &outSt) != 0) {
        Complain(outPath, ErrorText(errno));
        ::close(out);
        return false;
    }
    if (SameFile(outSt, source.st)) {
        Complain(path, "the output " + outPath + " is the input itself; nothing was written");
        ::close(out);
        return false;
    }
    if (S_ISREG(outSt.st_mode) && outSt.st_size > 0 && ::ftruncate(out, 0) != 0) {
        Complain(outPath, ErrorText(errno));
        ::close(out);
        return false;
    }
    // A failure part way is said, and the part already written is kept.
    const std::string incomplete = "; the output " + outPath + " is incomplete";
    const PumpResult r = Pump(source, out, plan.direction, buffer);
    bool ok = true;
    if (r.readError) {
        Complain(path, ErrorText(r.readError) + incomplete);
        ok = false;
    }
    if (r.writeError) {
        Complain(outPath, ErrorText(r.writeError) + "; the output is incomplete");
        ok = false;
    }
    if (::close(out) != 0 && ok) {
        Complain(outPath, ErrorText(errno) + "; the output is incomplete");
        ok = false;
    }
    return ok;
}

// --in-place: the recoded text goes to a temporary file in the same folder,
// which takes the original's mode and then its name. Until that rename the
// original is untouched, and every failure before it removes the temporary.
bool ConvertInPlace(const Options& options, const std::string& path, Buffer& buffer)
{
    // A link is followed, so the file it names is replaced, not the link.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        Complain(path, ErrorText(errno));
        return false;
    }
    const std::string target = resolved;
    std::free(resolved);

    Source source;
    if (!OpenSource(target, source, true))
        return false;
    source.name = path;
    const Plan plan = PlanFor(options, source, buffer);
    if (!plan.ok)
        return false;
    if (!plan.direction) {
        buffer.Clear();
        return true;  // the recoded text would be the same bytes
    }

    std::string temp = FolderOf(target) + "." + NameOf(target) + ".XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        Complain(path, "cannot create a temporary file beside it: " + ErrorText(errno));
        return false;
    }
    auto abandon = [&](const std::string& reason) {
        ::close(out);
        ::unlink(temp.c_str());
        Complain(path, reason + "; the file was left as it was");
        return false;
    };
    // The owner first: a change of owner clears the set-id bits.
    if (::fchown(out, source.st.st_uid, source.st.st_gid) != 0) {
        // Only root may give a file away; the mode is kept all the same.
    }
    if (::fchmod(out, source.st.st_mode & 07777) != 0)
        return abandon("cannot keep the file's mode: " + ErrorText(errno));

    const PumpResult r = Pump(source, out, plan.direction, buffer);
    if (r.readError)
        return abandon(ErrorText(r.readError));
    if (r.writeError)
        return abandon("cannot write the temporary file: " + ErrorText(r.writeError));
    if (::fsync(out) != 0)
        return abandon("cannot write the temporary file: " + ErrorText(errno));
    if (::close(out) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        Complain(path, "cannot write the temporary file: " + ErrorText(e) + "; the file was left as it was");
        return false;
    }
    const int renamed = ::rename(temp.c_str(), target.c_str());
    if (renamed != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        Complain(path, "cannot replace the file: " + ErrorText(e) + "; the file was left as it was");
        return false;
    }
    return true;
}

int RunPerFile(const Options& options)
{
    int status = 0;
    Buffer buffer;
    for (const std::string& path : options.inputs) {
        const bool ok = options.inPlace ? ConvertInPlace(options, path, buffer)
                                        : ConvertBeside(options, path, buffer);
        buffer.Clear();
        if (!ok)
            status = 1;
    }
    return status;
}

} // namespace

int Run(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParseResult parsed = ParseCommandLine(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", Program, parsed.error.c_str(),
                     Program);
        return 2;
    }
    const Options& options = parsed.options;
    // A file size limit then fails the write, which is reported and cleaned up
    // after, in place of ending the program part way.
    std::signal(SIGXFSZ, SIG_IGN);
    switch (options.mode) {
    case Options::Mode::Help:
        std::fputs(UsageText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case Options::Mode::Version:
        std::printf("%s (ruconv) %s\n", Program, RUCONV_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case Options::Mode::Detect:
        return RunDetect(options);
    case Options::Mode::Convert:
        break;
    }
    if (options.beside || options.inPlace)
        return RunPerFile(options);
    return RunToStream(options);
}

} // namespace cli
