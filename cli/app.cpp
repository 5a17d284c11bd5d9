#include "cli/app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// Test hooks for failures that root cannot otherwise provoke: RUCONV_CLI_FAULT
// set to "write" makes writes of an in-place temporary file fail with ENOSPC,
// "rename" makes its final rename fail with EIO.
enum class Fault { None, Write, Rename };
Fault InjectedFault()
{
    const char* text = std::getenv("RUCONV_CLI_FAULT");
    if (!text)
        return Fault::None;
    if (std::strcmp(text, "write") == 0)
        return Fault::Write;
    if (std::strcmp(text, "rename") == 0)
        return Fault::Rename;
    return Fault::None;
}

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
bool OpenSource(const std::string& path, Source& source)
{
    if (path == "-") {
        source.fd = 0;
        source.name = StdinName;
    } else {
        source.name = path;
        do
            source.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
#if defined(POSIX_FADV_SEQUENTIAL)
    if (S_ISREG(source.st.st_mode))
        ::posix_fadvise(source.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return true;
}

struct Buffer {
    std::unique_ptr<std::uint8_t[]> data{new std::uint8_t[BlockSize]};
    std::size_t filled = 0;  // bytes read ahead (for detection), not yet written
    bool atEnd = false;      // the read ahead reached the end of the input
};

struct PumpResult {
    int readError = 0;
    int writeError = 0;
};

// Recodes the rest of the input to out, block by block, starting with what
// the buffer already holds. No direction: the bytes are copied unchanged.
PumpResult Pump(const Source& in, int out, std::optional<recode::Direction> direction, Buffer& buffer,
                bool failWrites)
{
    PumpResult result;
    ProgressBar bar(in.name, static_cast<std::uint64_t>(in.st.st_size),
                    S_ISREG(in.st.st_mode) && ProgressBar::ShouldShow(static_cast<std::uint64_t>(in.st.st_size)));
    std::uint64_t done = 0;
    std::size_t n = buffer.filled;
    bool atEnd = buffer.atEnd;
    bool first = true;
    for (;;) {
        if (!first || n == 0) {
            if (atEnd)
                break;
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
            n = static_cast<std::size_t>(r);
        }
        first = false;
        if (direction)
            recode::Translate(*direction, buffer.data.get(), buffer.data.get(), n);
        if (failWrites) {
            result.writeError = ENOSPC;
            break;
        }
        if (const int e = WriteAll(out, buffer.data.get(), n)) {
            result.writeError = e;
            break;
        }
        done += n;
        bar.Update(done);
        n = 0;
    }
    buffer.filled = 0;
    buffer.atEnd = false;
    return result;
}

// Which direction to recode the input in: set, or unset for a plain copy.
struct Plan {
    bool ok = true;
    std::optional<recode::Direction> direction;
};

Plan PlanFor(const Options& options, Source& source, Buffer& buffer)
{
    Plan plan;
    if (!options.fromAuto) {
        plan.direction = DirectionBetween(*options.from, *options.to);
        return plan;
    }
    const ssize_t got = ReadFull(source.fd, buffer.data.get(), BlockSize);
    if (got < 0) {
        Complain(source.name, ErrorText(errno));
        plan.ok = false;
        return plan;
    }
    buffer.filled = static_cast<std::size_t>(got);
    buffer.atEnd = buffer.filled < BlockSize;
    Detector detector;
    detector.Feed(buffer.data.get(), buffer.filled);
    const Verdict verdict = detector.Result();
    switch (verdict.kind) {
    case Verdict::Kind::NoLetters:
        // Every direction leaves such text as it is.
        break;
    case Verdict::Kind::Decided:
        plan.direction = DirectionBetween(verdict.page, *options.to);
        break;
    case Verdict::Kind::Utf8:
        Complain(source.name, "the text is UTF-8, not in cp1251, koi8-r or cp866; nothing was written");
        plan.ok = false;
        break;
    case Verdict::Kind::TooFewLetters:
    case Verdict::Kind::Unclear:
        Complain(source.name, "cannot tell the source code page: too little evidence; nothing was written");
        plan.ok = false;
        break;
    }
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

// Reads this much of each file for --detect: plenty for a sure answer.
constexpr std::size_t DetectLimit = 4 << 20;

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
        const Plan plan = PlanFor(options, source, buffer);
        if (!plan.ok) {
            buffer.filled = 0;
            status = 1;
            continue;
        }
        const PumpResult r = Pump(source, out, plan.direction, buffer, false);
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
    if (!OpenSource(path, source))
        return false;
    const std::string outPath = FolderOf(path) + BesideName(*options.to, NameOf(path));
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
    const PumpResult r = Pump(source, out, plan.direction, buffer, false);
    bool ok = true;
    if (r.readError) {
        Complain(path, ErrorText(r.readError));
        ok = false;
    }
    if (r.writeError) {
        Complain(outPath, ErrorText(r.writeError));
        ok = false;
    }
    if (::close(out) != 0 && ok) {
        Complain(outPath, ErrorText(errno));
        ok = false;
    }
    return ok;
}

// --in-place: the recoded text goes to a temporary file in the same folder,
// which takes the original's mode and then its name. Until that rename the
// original is untouched, and every failure before it removes the temporary.
bool ConvertInPlace(const Options& options, const std::string& path, Buffer& buffer, Fault fault)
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
    if (!OpenSource(target, source))
        return false;
    source.name = path;
    if (!S_ISREG(source.st.st_mode)) {
        Complain(path, "not a regular file");
        return false;
    }
    const Plan plan = PlanFor(options, source, buffer);
    if (!plan.ok)
        return false;
    if (!plan.direction) {
        buffer.filled = 0;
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

    const PumpResult r = Pump(source, out, plan.direction, buffer, fault == Fault::Write);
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
    const int renamed = fault == Fault::Rename ? (errno = EIO, -1) : ::rename(temp.c_str(), target.c_str());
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
    const Fault fault = InjectedFault();
    for (const std::string& path : options.inputs) {
        const bool ok = options.inPlace ? ConvertInPlace(options, path, buffer, fault)
                                        : ConvertBeside(options, path, buffer);
        buffer.filled = 0;
        if (!ok)
            status = 1;
    }
    return status;
}

} // namespace

std::string BesideName(CodePage target, const std::string& input_name)
{
    const auto dot = input_name.rfind('.');
    const std::string base = dot == std::string::npos ? input_name : input_name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : input_name.substr(dot);
    switch (target) {
    case CodePage::Koi8R: return base + "_KOI8" + extension;
    case CodePage::Win1251: return base + "_1251" + extension;
    case CodePage::Dos866: return base + ".866";
    }
    return input_name;
}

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
