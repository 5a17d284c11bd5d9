// How fast the recoder is, measured so that it cannot flatter itself:
// - the kernels beside memcpy (Google Benchmark);
// - the file job beside floors it cannot beat (a copy in the job's own block
//   size, copy_file_range, a read-only pass) and beside
//   glibc's iconv(3) and ICU, on real Russian text and on letters-only text;
// - the UTF-8 paths with the same contenders;
// - what the window costs, on a real X server when one starts;
// - ruconv-cli -j on a batch of files, on the disk and in memory, beside
//   copies kept as safe as its outputs; batches of small and large files
//   beside cp, --detect beside uchardet, start-up beside iconv, and memory
//   at any -j;
// - the peak memory of a 1 GiB conversion.
// Every contender's output is checked once per case; a wrong output fails the
// run. Contenders take turns in an order rotated each round, and every ratio
// is taken within a round, so a slow moment of a shared machine hits one
// round's figures and not one contender's.

#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/fast_paths_bench.h"
#include "bench/repair_bench.h"
#include "recode/charsets.h"
#include "recode/convert.h"
#include "recode/fast_paths.h"
#include "recode/file_io.h"
#include "recode/kernels.h"
#include "recode/recode.h"
#include "recode/stream.h"
#include "tests/core/iconv_oracle.h"

#if defined(RUCONV_BENCH_WINDOW)
#include <QApplication>

#include "window/form1.h"
#include "window/look.h"
#include "window/toolkit.h"
#endif

namespace {

namespace fs = std::filesystem;
using recode::Direction;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;
// The job reads and writes up to this many bytes at a time.
constexpr std::size_t JobBlock = 100 * static_cast<std::size_t>(recode::ChunkSize);

struct Settings {
    int rounds = 5;
    std::uint64_t fileSize = 256 * MiB;
    std::uint64_t memorySize = 64 * MiB;  // the 8-bit side of the UTF-8 cases in memory
    std::uint64_t bigFileSize = 1024 * MiB;
    int batchFiles = 1000;
    std::uint64_t batchFileSize = 1 * MiB;
    std::set<std::string> sections;  // empty: all
    bool Wants(const std::string& s) const { return sections.empty() || sections.count(s) > 0; }
};
Settings Options;
fs::path TempDir;
bool Failed = false;  // a contender gave a wrong output or could not run

void Fail(const std::string& what)
{
    Failed = true;
    std::printf("FAILED: %s\n", what.c_str());
    std::fflush(stdout);
}

// ---- the texts, in every charset by the full tables

using recode::Charset;

const char* IcuName(Charset c)
{
    switch (c) {
    case Charset::Win1251: return "windows-1251";
    case Charset::Koi8R: return "KOI8-R";
    case Charset::Dos866: return "ibm-866";
    case Charset::Win1252: return "windows-1252";
    case Charset::Latin1: return "ISO-8859-1";
    case Charset::Utf8: return "UTF-8";
    case Charset::Koi8U: return "KOI8-U";
    case Charset::Iso8859_5: return "ISO-8859-5";
    case Charset::MacCyrillic: return "x-mac-cyrillic";
    case Charset::Cp1125: return "ibm-1125";
    case Charset::Utf16LE: return "UTF-16LE";
    case Charset::Utf16BE: return "UTF-16BE";
    case Charset::Utf16: return "UTF-16";
    }
    return "";
}

const char* ShortName(Charset c)
{
    switch (c) {
    case Charset::Win1251: return "cp1251";
    case Charset::Koi8R: return "koi8r";
    case Charset::Dos866: return "cp866";
    case Charset::Win1252: return "cp1252";
    case Charset::Latin1: return "latin1";
    case Charset::Utf8: return "utf8";
    case Charset::Koi8U: return "koi8u";
    case Charset::Iso8859_5: return "iso88595";
    case Charset::MacCyrillic: return "maccyr";
    case Charset::Cp1125: return "cp1125";
    case Charset::Utf16LE: return "utf16le";
    case Charset::Utf16BE: return "utf16be";
    case Charset::Utf16: return "utf16";
    }
    return "";
}

Charset CharsetOf(recode::CodePage p)
{
    switch (p) {
    case recode::CodePage::Win1251: return Charset::Win1251;
    case recode::CodePage::Koi8R: return Charset::Koi8R;
    case recode::CodePage::Dos866: return Charset::Dos866;
    }
    return Charset::Win1251;
}

Bytes Encode(Charset set, const std::u32string& text)
{
    Bytes out;
    out.reserve(text.size() * (set == Charset::Utf8 ? 2 : 1));
    for (const char32_t c : text) {
        if (set == Charset::Utf16LE || set == Charset::Utf16BE) {
            if (c > 0xFFFF)
                throw std::runtime_error("the texts hold only characters below U+10000");
            const auto high = static_cast<std::uint8_t>(c >> 8), low = static_cast<std::uint8_t>(c & 0xFF);
            out.push_back(set == Charset::Utf16BE ? high : low);
            out.push_back(set == Charset::Utf16BE ? low : high);
            continue;
        }
        if (set == Charset::Utf8) {
            if (c < 0x80) {
                out.push_back(static_cast<std::uint8_t>(c));
            } else if (c < 0x800) {
                out.push_back(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
                out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
            } else if (c < 0x10000) {
                out.push_back(static_cast<std::uint8_t>(0xE0 | (c >> 12)));
                out.push_back(static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F)));
                out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
            } else {
                throw std::runtime_error("the texts hold only characters below U+10000");
            }
            continue;
        }
        const int b = recode::ByteOf(set, c);
        if (b < 0)
            throw std::runtime_error("a character of the text has no byte in " + std::string(IconvName(set)));
        out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
}

std::u32string DecodeUtf8(const std::string& s)
{
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(b), ++i;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < s.size()) {
            out.push_back(static_cast<char32_t>((b & 0x1F) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3F)));
            i += 2;
        } else if ((b & 0xF0) == 0xE0 && i + 2 < s.size()) {
            out.push_back(static_cast<char32_t>((b & 0x0F) << 12 | (static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6 |
                                                (static_cast<unsigned char>(s[i + 2]) & 0x3F)));
            i += 3;
        } else {
            throw std::runtime_error("a text is not UTF-8 below U+10000");
        }
    }
    return out;
}

// Typography: real text with its quotes, dashes, ellipses and numero
// signs (Windows-1251, Mac Cyrillic); boxes: real text in a table drawn with
// box drawing (KOI8-R, DOS 866 and their Ukrainian forms).
enum class TextKind { Real, Letters, Typography, Boxes };
const char* KindName(TextKind k)
{
    switch (k) {
    case TextKind::Real: return "real";
    case TextKind::Letters: return "letters";
    case TextKind::Typography: return "typography";
    case TextKind::Boxes: return "boxes";
    }
    return "";
}

std::u32string ReadText(const char* path)
{
    std::ifstream in(std::string(RUCONV_SOURCE_DIR "/") + path, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + path);
    std::stringstream s;
    s << in.rdbuf();
    return DecodeUtf8(s.str());
}

// Real Russian prose from the test data: mostly spaces, punctuation, digits
// and Latin between words, about 60 % letters, Ё and ё among them.
std::u32string RealText() { return ReadText("tests/cli/data/coreutils-ru.txt"); }

// The real text's lines, numbered, in a table as DOS programs drew them, in
// double lines (the ones KOI8-U has too), a rule under every eighth row.
std::u32string BoxesText()
{
    const std::u32string real = RealText();
    constexpr std::size_t width = 64;
    auto rule = [&](char32_t left, char32_t line, char32_t cross, char32_t right) {
        return left + std::u32string(6, line) + cross + std::u32string(width + 2, line) + right + U"\r\n";
    };
    std::u32string out = rule(U'╔', U'═', U'╦', U'╗');
    std::size_t row = 0;
    auto put = [&](std::u32string_view cell) {
        std::u32string number = U"      ";
        const std::string digits = std::to_string(++row % 10000);
        for (std::size_t k = 0; k < digits.size(); ++k)
            number[1 + k] = static_cast<char32_t>(digits[k]);
        out += U'║' + number + U'║' + U' ' + std::u32string(cell) + std::u32string(width - cell.size(), U' ') + U' ' +
               U'║' + U"\r\n";
        if (row % 8 == 0)
            out += rule(U'╠', U'═', U'╬', U'╣');
    };
    std::size_t start = 0;
    while (start < real.size()) {
        const std::size_t end = std::min(real.find(U'\n', start), real.size());
        std::u32string_view line(real.data() + start, end - start);
        while (!line.empty() && (line.back() == U'\r' || line.back() == U' '))
            line.remove_suffix(1);
        while (line.size() > width) {
            std::size_t cut = line.rfind(U' ', width);
            if (cut == std::u32string_view::npos || cut == 0)
                cut = width;
            put(line.substr(0, cut));
            line.remove_prefix(std::min(line.size(), cut + 1));
        }
        if (!line.empty())
            put(line);
        start = end + 1;
    }
    return out + rule(U'╚', U'═', U'╩', U'╝');
}

// The worst case for the kernels: words of А..я, mostly lower case, between
// single spaces, rare punctuation and numbers; about 85 % letters.
std::u32string LettersText(std::size_t n)
{
    std::mt19937 gen(1251u);
    std::u32string text;
    text.reserve(n + 32);
    std::size_t column = 0;
    while (text.size() < n) {
        const unsigned length = 1 + gen() % 11;
        const bool capital = gen() % 12 == 0;
        for (unsigned i = 0; i < length; ++i)
            text.push_back(static_cast<char32_t>((i == 0 && capital ? 0x410 : 0x430) + gen() % 32));
        column += length + 1;
        const unsigned r = gen() % 40;
        if (r == 0)
            text.push_back(','), ++column;
        else if (r == 1)
            text.push_back('.'), ++column;
        else if (r == 2)
            for (char c : std::to_string(gen() % 2000))
                text.push_back(static_cast<char32_t>(c)), ++column;
        if (column > 70) {
            text.append(U"\r\n");
            column = 0;
        } else {
            text.push_back(' ');
        }
    }
    text.resize(n);
    return text;
}

// The text repeated to at least 4 MiB in every charset, whole repetitions only,
// so that a file made of whole blocks has the same characters in each charset
// and a UTF-8 file never ends inside a character.
const std::u32string& TextBlock(TextKind kind)
{
    static std::map<TextKind, std::u32string> made;
    auto& block = made[kind];
    if (block.empty()) {
        const std::u32string once = kind == TextKind::Real         ? RealText()
                                    : kind == TextKind::Letters    ? LettersText(1 * MiB)
                                    : kind == TextKind::Typography ? ReadText("bench/data/typography-ru.txt")
                                                                   : BoxesText();
        while (block.size() < 4 * MiB)
            block += once;
    }
    return block;
}

const Bytes& EncodedBlock(TextKind kind, Charset set)
{
    static std::map<std::pair<TextKind, Charset>, Bytes> made;
    auto& bytes = made[{kind, set}];
    if (bytes.empty())
        bytes = Encode(set, TextBlock(kind));
    return bytes;
}

void WriteAll(int fd, const std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            throw std::runtime_error("write failed: " + std::string(std::strerror(errno)));
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// How many whole blocks of the text make at least size bytes in an 8-bit
// page; the same count in every charset of a case gives the same characters.
std::uint64_t BlocksFor(TextKind kind, std::uint64_t size)
{
    // Every 8-bit page that holds a text gives it the same size.
    const std::uint64_t block = EncodedBlock(kind, kind == TextKind::Boxes ? Charset::Koi8R : Charset::Win1251).size();
    return std::max<std::uint64_t>(1, (size + block - 1) / block);
}

struct TextFile {
    fs::path path;
    const Bytes* block;
    std::uint64_t blocks;
    std::uint64_t Size() const { return block->size() * blocks; }
};

// The text of at least size bytes (in the 8-bit pages) in one charset, made once a run.
TextFile MakeTextFile(TextKind kind, Charset set, std::uint64_t size)
{
    static std::map<std::tuple<TextKind, Charset, std::uint64_t>, fs::path> made;
    TextFile file{{}, &EncodedBlock(kind, set), BlocksFor(kind, size)};
    auto& path = made[{kind, set, size}];
    if (path.empty()) {
        path = TempDir / (std::string(KindName(kind)) + "-" + ShortName(set) + "-" + std::to_string(size >> 20) + "MiB.txt");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot create " + path.string());
        for (std::uint64_t i = 0; i < file.blocks; ++i)
            WriteAll(fd, file.block->data(), file.block->size());
        ::close(fd);
    }
    file.path = path;
    return file;
}

// Whether the file holds exactly `blocks` copies of `block`; what differs first if not.
std::string Compare(const fs::path& path, const Bytes& block, std::uint64_t blocks)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "cannot read " + path.string();
    Bytes got(block.size());
    for (std::uint64_t i = 0; i < blocks; ++i) {
        in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(got.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        const auto diff = std::mismatch(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n), block.begin());
        if (n < got.size() || diff.first != got.begin() + static_cast<std::ptrdiff_t>(n)) {
            const std::uint64_t at = i * block.size() + static_cast<std::uint64_t>(diff.first - got.begin());
            if (diff.first == got.begin() + static_cast<std::ptrdiff_t>(n))
                return "output ends at byte " + std::to_string(at) + " of " + std::to_string(blocks * block.size());
            return "byte " + std::to_string(at) + " is " + std::to_string(*diff.first) + ", expected " +
                   std::to_string(*diff.second);
        }
    }
    if (in.peek() != EOF)
        return "output is longer than " + std::to_string(blocks * block.size()) + " bytes";
    return "";
}

// ---- the contenders

double Seconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int OpenIn(const fs::path& p)
{
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + p.string());
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

int OpenOut(const fs::path& p)
{
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + p.string());
    return fd;
}

std::uint64_t FileSize(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw std::runtime_error("fstat failed");
    return static_cast<std::uint64_t>(st.st_size);
}

// The floor of a program that reads and writes every byte through a buffer,
// with the job's block size; like the job, it sets no room aside, as a
// reserve would outlive a job that is killed.
void CopyBlocks(const fs::path& in, const fs::path& out)
{
    const int src = OpenIn(in), dst = OpenOut(out);
    Bytes buffer(JobBlock);
    for (;;) {
        const ssize_t r = ::read(src, buffer.data(), buffer.size());
        if (r < 0)
            throw std::runtime_error("read failed");
        if (r == 0)
            break;
        WriteAll(dst, buffer.data(), static_cast<std::size_t>(r));
    }
    ::close(src);
    ::close(dst);
}

// The kernel copies the file itself: no user-space buffer at all.
void CopyFileRange(const fs::path& in, const fs::path& out)
{
    const int src = OpenIn(in), dst = OpenOut(out);
    for (std::uint64_t left = FileSize(src); left > 0;) {
        const ssize_t n = ::copy_file_range(src, nullptr, dst, nullptr, left, 0);
        if (n <= 0)
            throw std::runtime_error("copy_file_range failed: " + std::string(std::strerror(errno)));
        left -= static_cast<std::uint64_t>(n);
    }
    ::close(src);
    ::close(dst);
}

// Reading alone, in the job's block size: below anything that also writes.
std::uint64_t ReadOnly(const fs::path& in)
{
    const int src = OpenIn(in);
    Bytes buffer(JobBlock);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t r = ::read(src, buffer.data(), buffer.size());
        if (r < 0)
            throw std::runtime_error("read failed");
        if (r == 0)
            break;
        total += static_cast<std::uint64_t>(r);
    }
    ::close(src);
    return total;
}

constexpr std::size_t StreamBlock = 128 * KiB;

// glibc's iconv(3), streaming in 128 KiB blocks.
void IconvFile(const fs::path& in, const fs::path& out, Charset from, Charset to)
{
    const iconv_t cd = ::iconv_open(IconvName(to), IconvName(from));
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv_open failed");
    const int src = OpenIn(in), dst = OpenOut(out);
    Bytes inBuf(StreamBlock), outBuf(2 * StreamBlock);
    std::size_t kept = 0;  // an incomplete character carried to the next block
    for (;;) {
        const ssize_t r = ::read(src, inBuf.data() + kept, inBuf.size() - kept);
        if (r < 0)
            throw std::runtime_error("read failed");
        if (r == 0)
            break;
        char* ip = reinterpret_cast<char*>(inBuf.data());
        std::size_t left = kept + static_cast<std::size_t>(r);
        while (left > 0) {
            char* op = reinterpret_cast<char*>(outBuf.data());
            std::size_t room = outBuf.size();
            const bool stopped = ::iconv(cd, &ip, &left, &op, &room) == static_cast<std::size_t>(-1);
            WriteAll(dst, outBuf.data(), outBuf.size() - room);
            if (stopped && errno == EINVAL)
                break;
            if (stopped && errno != E2BIG)
                throw std::runtime_error("iconv failed: " + std::string(std::strerror(errno)));
        }
        std::memmove(inBuf.data(), ip, left);
        kept = left;
    }
    if (kept > 0)
        throw std::runtime_error("iconv: the input ends inside a character");
    ::close(src);
    ::close(dst);
    ::iconv_close(cd);
}

// ICU's converter pair through its UTF-16 pivot, streaming in 128 KiB blocks;
// stops at the first character it cannot map instead of substituting.
void IcuFile(const fs::path& in, const fs::path& out, Charset from, Charset to)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter* source = ::ucnv_open(IcuName(from), &err);
    UConverter* target = ::ucnv_open(IcuName(to), &err);
    if (U_FAILURE(err))
        throw std::runtime_error(std::string("ucnv_open failed: ") + ::u_errorName(err));
    ::ucnv_setToUCallBack(source, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ::ucnv_setFromUCallBack(target, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    const int src = OpenIn(in), dst = OpenOut(out);
    Bytes inBuf(StreamBlock), outBuf(2 * StreamBlock);
    std::vector<UChar> pivot(StreamBlock);
    UChar* pivotSource = pivot.data();
    UChar* pivotTarget = pivot.data();
    bool first = true;
    for (;;) {
        const ssize_t r = ::read(src, inBuf.data(), inBuf.size());
        if (r < 0)
            throw std::runtime_error("read failed");
        const bool last = r == 0;
        const char* ip = reinterpret_cast<const char*>(inBuf.data());
        const char* const end = ip + r;
        do {
            err = U_ZERO_ERROR;
            char* op = reinterpret_cast<char*>(outBuf.data());
            ::ucnv_convertEx(target, source, &op, op + outBuf.size(), &ip, end, pivot.data(), &pivotSource,
                             &pivotTarget, pivot.data() + pivot.size(), first, last, &err);
            first = false;
            WriteAll(dst, outBuf.data(), static_cast<std::size_t>(op - reinterpret_cast<char*>(outBuf.data())));
        } while (err == U_BUFFER_OVERFLOW_ERROR);
        if (U_FAILURE(err))
            throw std::runtime_error(std::string("ucnv_convertEx failed: ") + ::u_errorName(err));
        if (last)
            break;
    }
    ::close(src);
    ::close(dst);
    ::ucnv_close(source);
    ::ucnv_close(target);
}

// The core job with a window that does nothing.
struct NullView final : recode::JobView {
    void Started(std::uint64_t) override {}
    void Progressed(std::uint64_t, int) override {}
    recode::StopRequest StopRequested() override { return recode::StopRequest::None; }
};

void Convert(const fs::path& in, const fs::path& out, Direction d, recode::JobView& view)
{
    const auto r = recode::ConvertFile(in, out, d, view);
    if (r.outcome != recode::Outcome::Finished)
        throw std::runtime_error("ConvertFile did not finish: " + r.file.string() + ": " + r.error.message());
}

// The core's conversion to or from UTF-8, file to file: the file layer and
// the pump that ruconv-cli uses, with its reservation of the output's room,
// writing in place as the copy floor does.
void CoreUtf8File(const fs::path& in, const fs::path& out, Charset from, Charset to)
{
    recode::io::InputFile input;
    if (const auto ec = input.Open(in))
        throw std::runtime_error("cannot open " + in.string() + ": " + ec.message());
    recode::io::OutputFile output;
    bool sameFile = false;
    if (const auto ec = output.Create(out, input, sameFile))
        throw std::runtime_error("cannot create " + out.string() + ": " + ec.message());
    recode::ConvertStep convert({from, to});
    output.Reserve(recode::OutputRoom(convert.Settings(), input.Size()));
    recode::Step* const steps[] = {&convert};
    const recode::PumpResult r = recode::Pump(input, output, steps);
    if (r.fault != recode::PumpResult::Fault::None)
        throw std::runtime_error("the conversion stopped: " +
                                 (r.fault == recode::PumpResult::Fault::Step ? r.step.reason : r.error.message()));
    if (const auto ec = output.Close())
        throw std::runtime_error("cannot close " + out.string() + ": " + ec.message());
}

std::function<void(const fs::path&, const fs::path&, Charset, Charset)> CoreUtf8 = CoreUtf8File;

// Every contender starts from a missing output, removed before its clock
// starts: removing a 256 MiB file costs about a third of copying it.
void Fresh(const fs::path& out)
{
    std::error_code ec;
    fs::remove(out, ec);
}

// ---- rounds, figures and goals

struct Stats {
    double min = 0, median = 0, max = 0;
};

Stats StatsOf(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return {v.front(), v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2, v.back()};
}

struct GoalLine {
    std::string text;  // what and where
    bool met;
};
std::vector<GoalLine> Goals;

// A goal holds when the median of the per-round ratios is on the right side.
void Goal(const std::string& what, double median, bool atMost, double bound)
{
    const bool met = atMost ? median <= bound : median >= bound;
    char text[256];
    std::snprintf(text, sizeof text, "%-52s %7.2f %s %-5g %s", what.c_str(), median, atMost ? "<=" : ">=", bound,
                  met ? "met" : "MISSED");
    Goals.push_back({text, met});
}

struct Contender {
    std::string name;
    std::function<void()> run;
    // Empty when right; run after the contender's first round only.
    std::function<std::string()> check;
};

// Times of each contender, one a round, in the order of `contenders`;
// untimed runs before each contender's turn (the removal of its outputs).
std::vector<std::vector<double>> RunRounds(const std::string& title, std::vector<Contender>& contenders,
                                           const std::function<void()>& untimed)
{
    std::vector<std::vector<double>> times(contenders.size());
    std::vector<std::size_t> order(contenders.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (int round = 0; round < Options.rounds; ++round) {
        for (const std::size_t i : order) {
            Contender& c = contenders[i];
            if (!c.run)
                continue;
            try {
                untimed();
                times[i].push_back(Seconds(c.run));
                if (round == 0 && c.check)
                    if (const std::string wrong = c.check(); !wrong.empty())
                        Fail(title + ": " + c.name + " gave a wrong output: " + wrong);
            } catch (const std::exception& e) {
                Fail(title + ": " + c.name + ": " + e.what());
                c.run = nullptr;
                times[i].clear();
            }
        }
        std::rotate(order.begin(), order.begin() + 1, order.end());
    }
    return times;
}

void PrintTimes(const std::vector<Contender>& contenders, const std::vector<std::vector<double>>& times)
{
    std::printf("  %-28s %9s %9s %9s\n", "seconds", "min", "median", "max");
    for (std::size_t i = 0; i < contenders.size(); ++i) {
        if (times[i].empty()) {
            std::printf("  %-28s %9s\n", contenders[i].name.c_str(), "-");
            continue;
        }
        const Stats s = StatsOf(times[i]);
        std::printf("  %-28s %9.3f %9.3f %9.3f\n", contenders[i].name.c_str(), s.min, s.median, s.max);
    }
}

// The ratio a / b of each round, with a and b each a set of contenders
// (the fastest of a set in that round counts); empty if any is missing.
std::vector<double> Ratios(const std::vector<std::vector<double>>& times, const std::vector<std::size_t>& a,
                           const std::vector<std::size_t>& b)
{
    auto best = [&](const std::vector<std::size_t>& set, std::size_t round) {
        double t = 0;
        for (const std::size_t i : set) {
            if (times[i].size() <= round)
                return -1.0;
            t = t == 0 ? times[i][round] : std::min(t, times[i][round]);
        }
        return t;
    };
    std::vector<double> out;
    for (std::size_t r = 0; r < static_cast<std::size_t>(Options.rounds); ++r) {
        const double x = best(a, r), y = best(b, r);
        if (x <= 0 || y <= 0)
            return {};
        out.push_back(x / y);
    }
    return out;
}

// Prints a ratio with its spread; returns its median, or nothing if it could not be taken.
std::optional<double> PrintRatio(const std::string& name, const std::vector<double>& ratios)
{
    if (ratios.empty()) {
        std::printf("  %-28s %9s\n", name.c_str(), "-");
        return std::nullopt;
    }
    const Stats s = StatsOf(ratios);
    std::printf("  %-28s %9.2f %9.2f %9.2f\n", name.c_str(), s.min, s.median, s.max);
    return s.median;
}

void Header(const std::string& title, const std::string& about)
{
    std::printf("\n%s  (%s; %d rounds, order rotated)\n", title.c_str(), about.c_str(), Options.rounds);
}

std::string MiBText(std::uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(bytes) / MiB);
    return text;
}

// ---- 2. the job on each direction, beside its floors, iconv and ICU

void FileCase(Direction d, TextKind kind)
{
    const Charset from = CharsetOf(recode::SourceOf(d)), to = CharsetOf(recode::TargetOf(d));
    const TextFile in = MakeTextFile(kind, from, Options.fileSize);
    const fs::path out = TempDir / "out.txt";
    const std::string title = "file/" + std::string(recode::DirectionName(d)) + "/" + KindName(kind);

    Bytes core(in.block->size());
    recode::TranslateScalar(recode::TableFor(d), in.block->data(), core.data(), core.size());
    const Bytes& full = EncodedBlock(kind, to);
    const auto differ = static_cast<std::size_t>(
        std::inner_product(core.begin(), core.end(), full.begin(), std::size_t{0}, std::plus<>(),
                           [](std::uint8_t x, std::uint8_t y) { return std::size_t{x != y}; }));

    NullView view;
    auto same = [&](const Bytes& block) { return [&in, &out, &block] { return Compare(out, block, in.blocks); }; };
    std::vector<Contender> c = {
        {"job (ConvertFile)", [&] { Convert(in.path, out, d, view); }, same(core)},
        {"floor: copy, job's blocks", [&] { CopyBlocks(in.path, out); }, same(*in.block)},
        {"floor: copy_file_range", [&] { CopyFileRange(in.path, out); }, same(*in.block)},
        {"floor: read only", [&] { ReadOnly(in.path); }, [&] {
             return ReadOnly(in.path) == in.Size() ? std::string() : std::string("read a different size");
         }},
        {"iconv(3)", [&] { IconvFile(in.path, out, from, to); }, same(full)},
        {"ICU ucnv_convertEx", [&] { IcuFile(in.path, out, from, to); }, same(full)},
    };
    // The job as on a processor with AVX2 and no AVX-512, where this one has more.
    const std::string_view fastest = recode::AvailableKernels().back().name;
    const bool avx2Job = fastest != "avx2" && recode::UseKernel("avx2") && recode::UseKernel(fastest);
    if (avx2Job)
        c.push_back({"job, avx2 kernel",
                     [&] {
                         recode::UseKernel("avx2");
                         Convert(in.path, out, d, view);
                         recode::UseKernel(fastest);
                     },
                     same(core)});
    // The first big write of a process runs slower; let it be none of these.
    Fresh(out);
    CopyBlocks(in.path, out);

    Header(title, MiBText(in.Size()) + " " + IconvName(from) + " -> " + IconvName(to));
    const auto times = RunRounds(title, c, [&] { Fresh(out); });
    Fresh(out);
    PrintTimes(c, times);
    std::printf("  %-28s %9s %9s %9s\n", "ratio, per round", "min", "median", "max");
    const auto copy = PrintRatio("job / best copy floor", Ratios(times, {0}, {1, 2}));
    PrintRatio("job / copy, job's blocks", Ratios(times, {0}, {1}));
    PrintRatio("job / read only", Ratios(times, {0}, {3}));
    const auto iconv = PrintRatio("iconv / job", Ratios(times, {4}, {0}));
    PrintRatio("ICU / job", Ratios(times, {5}, {0}));
    if (differ > 0)
        std::printf("  note: %zu bytes in every %zu of the core's output differ from the full tables: the core's rules leave them unchanged\n",
                    differ, core.size());
    if (copy)
        Goal(title + ": job / best copy floor", *copy, true, 1.2);
    if (avx2Job)
        if (const auto avx2 = PrintRatio("job (avx2) / best copy floor", Ratios(times, {6}, {1, 2})))
            Goal(title + "/avx2: job / best copy floor", *avx2, true, 1.2);
    if (iconv)
        Goal(title + ": iconv / job", *iconv, false, 8);
}

// ---- 3. the UTF-8 paths

// The fast paths this processor runs, and whether the converter can be
// forced onto the AVX2 ones, as on a processor with AVX2 and no AVX-512.
std::string_view FastestPaths() { return recode::fast::AvailablePaths().back().name; }

bool Avx2PathsForced()
{
    static const bool can = FastestPaths() != "avx2" && recode::fast::UsePaths("avx2") &&
                            recode::fast::UsePaths(FastestPaths());
    return can;
}

// Runs f on the AVX2 paths, then goes back to the fastest.
std::function<void()> OnAvx2Paths(std::function<void()> f)
{
    return [f = std::move(f)] {
        recode::fast::UsePaths("avx2");
        f();
        recode::fast::UsePaths(FastestPaths());
    };
}

// The text kinds whose goal is the AVX2 paths within 1.5 times a copy.
bool TypographyKind(TextKind kind) { return kind == TextKind::Typography || kind == TextKind::Boxes; }

void Utf8Case(Charset from, Charset to, TextKind kind)
{
    const TextFile in = MakeTextFile(kind, from, Options.fileSize);
    // A file of the output's size for the copy floor: the same text in the target charset.
    const TextFile like = MakeTextFile(kind, to, Options.fileSize);
    const fs::path out = TempDir / "out.txt";
    const std::string title = std::string("utf8/") + ShortName(from) + "-" + ShortName(to) + "/" + KindName(kind);
    const Bytes& full = EncodedBlock(kind, to);
    auto same = [&] { return Compare(out, full, in.blocks); };
    std::vector<Contender> c = {
        {"core", nullptr, same},
        {"floor: copy of output size", [&] { CopyBlocks(like.path, out); }, same},
        {"iconv(3)", [&] { IconvFile(in.path, out, from, to); }, same},
        {"ICU ucnv_convertEx", [&] { IcuFile(in.path, out, from, to); }, same},
    };
    if (CoreUtf8)
        c[0].run = [&] { CoreUtf8(in.path, out, from, to); };
    const bool avx2 = CoreUtf8 && Avx2PathsForced();
    if (avx2)
        c.push_back({"core, avx2 paths", OnAvx2Paths([&] { CoreUtf8(in.path, out, from, to); }), same});
    Fresh(out);
    CopyBlocks(like.path, out);

    Header(title, MiBText(in.Size()) + " -> " + MiBText(like.Size()));
    const auto times = RunRounds(title, c, [&] { Fresh(out); });
    Fresh(out);
    PrintTimes(c, times);
    if (!CoreUtf8)
        std::printf("  (the core has no conversion to or from UTF-8 yet)\n");
    std::printf("  %-28s %9s %9s %9s\n", "ratio, per round", "min", "median", "max");
    const auto copy = PrintRatio("core / copy of output size", Ratios(times, {0}, {1}));
    const auto iconv = PrintRatio("iconv / core", Ratios(times, {2}, {0}));
    const auto icu = PrintRatio("ICU / core", Ratios(times, {3}, {0}));
    PrintRatio("iconv / ICU", Ratios(times, {2}, {3}));
    std::optional<double> avx2Copy;
    if (avx2) {
        avx2Copy = PrintRatio("core (avx2) / copy", Ratios(times, {4}, {1}));
        PrintRatio("iconv / core (avx2)", Ratios(times, {2}, {4}));
    }
    if (!CoreUtf8)
        return;
    if (TypographyKind(kind)) {
        if (copy && FastestPaths() == "avx2")
            Goal(title + "/avx2: core / copy of output size", *copy, true, 1.5);
        if (avx2Copy)
            Goal(title + "/avx2: core / copy of output size", *avx2Copy, true, 1.5);
        return;
    }
    if (kind != TextKind::Real)
        return;
    if (copy)
        Goal(title + ": core / copy of output size", *copy, true, 1.5);
    if (iconv)
        Goal(title + ": iconv / core", *iconv, false, 8);
    if (icu)
        Goal(title + ": ICU / core", *icu, false, 2);
}

// ---- 3b. the UTF-8 paths in memory, as the programs convert

// Streamed: the input in blocks of recode::StreamBlock, the pump's block,
// through one Converter into one output buffer used again and again, as
// ruconv-cli converts a file; iconv(3) the same blocks into a buffer of its
// own (a block starts where iconv stopped, before a character the last one
// cut), and a copy of the output in blocks of the same size. Whole: one call
// over the whole input into an output of its full size, for each of them.
// With `expect`, each compares what it wrote with it and gives what differs.

std::string Differs(const Bytes* expect, std::size_t at, const std::uint8_t* p, std::size_t n)
{
    if (!expect)
        return "";
    if (at + n > expect->size())
        return "output longer than " + std::to_string(expect->size()) + " bytes";
    const auto* e = expect->data() + at;
    const auto* d = std::mismatch(p, p + n, e).first;
    return d == p + n ? "" : "byte " + std::to_string(at + static_cast<std::size_t>(d - p)) + " differs";
}

std::string Ended(const Bytes* expect, std::size_t at)
{
    return expect && at != expect->size()
               ? "output ends at byte " + std::to_string(at) + " of " + std::to_string(expect->size())
               : "";
}

std::string CoreStreamed(const Bytes& in, Charset from, Charset to, Bytes& buffer, const Bytes* expect)
{
    recode::Converter converter({from, to});
    buffer.resize(recode::Converter::OutputBound(recode::StreamBlock));
    std::size_t at = 0;
    std::string wrong;
    for (std::size_t i = 0; i < in.size(); i += recode::StreamBlock) {
        const std::size_t n = std::min(recode::StreamBlock, in.size() - i);
        const std::size_t w = converter.Convert(in.data() + i, n, buffer.data());
        if (wrong.empty())
            wrong = Differs(expect, at, buffer.data(), w);
        at += w;
    }
    const std::size_t w = converter.Finish(buffer.data());
    if (converter.Stopped())
        throw std::runtime_error("the conversion stopped");
    if (wrong.empty())
        wrong = Differs(expect, at, buffer.data(), w);
    return wrong.empty() ? Ended(expect, at + w) : wrong;
}

std::string CoreWhole(const Bytes& in, Charset from, Charset to, std::uint8_t* out, const Bytes* expect)
{
    recode::Converter converter({from, to});
    std::size_t w = converter.Convert(in.data(), in.size(), out);
    w += converter.Finish(out + w);
    if (converter.Stopped())
        throw std::runtime_error("the conversion stopped");
    const std::string wrong = Differs(expect, 0, out, w);
    return wrong.empty() ? Ended(expect, w) : wrong;
}

// iconv over [p, p + n) into room bytes at out: how much it took and wrote.
std::pair<std::size_t, std::size_t> IconvSpan(iconv_t cd, const std::uint8_t* p, std::size_t n, std::uint8_t* out,
                                              std::size_t room, bool last)
{
    char* ip = const_cast<char*>(reinterpret_cast<const char*>(p));
    char* op = reinterpret_cast<char*>(out);
    std::size_t left = n, space = room;
    if (::iconv(cd, &ip, &left, &op, &space) == static_cast<std::size_t>(-1) && (errno != EINVAL || last))
        throw std::runtime_error("iconv failed: " + std::string(std::strerror(errno)));
    return {n - left, room - space};
}

struct Iconv {
    iconv_t cd;
    Iconv(Charset from, Charset to) : cd(::iconv_open(IconvName(to), IconvName(from)))
    {
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv_open failed");
    }
    ~Iconv() { ::iconv_close(cd); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
};

std::string IconvStreamed(const Bytes& in, Charset from, Charset to, Bytes& buffer, const Bytes* expect)
{
    const Iconv converter(from, to);
    buffer.resize(recode::Converter::OutputBound(recode::StreamBlock));
    std::size_t at = 0;
    std::string wrong;
    for (std::size_t i = 0; i < in.size();) {
        const std::size_t n = std::min(recode::StreamBlock, in.size() - i);
        const auto [taken, w] =
            IconvSpan(converter.cd, in.data() + i, n, buffer.data(), buffer.size(), i + n == in.size());
        if (wrong.empty())
            wrong = Differs(expect, at, buffer.data(), w);
        at += w;
        i += taken;
    }
    return wrong.empty() ? Ended(expect, at) : wrong;
}

std::string IconvWhole(const Bytes& in, Charset from, Charset to, std::uint8_t* out, std::size_t room,
                       const Bytes* expect)
{
    const Iconv converter(from, to);
    const auto [taken, w] = IconvSpan(converter.cd, in.data(), in.size(), out, room, true);
    const std::string wrong = Differs(expect, 0, out, w);
    return wrong.empty() ? Ended(expect, w) : wrong;
}

std::string CopyStreamed(const Bytes& text, Bytes& buffer, const Bytes* expect)
{
    buffer.resize(recode::Converter::OutputBound(recode::StreamBlock));
    std::string wrong;
    for (std::size_t i = 0; i < text.size(); i += recode::StreamBlock) {
        const std::size_t n = std::min(recode::StreamBlock, text.size() - i);
        std::memcpy(buffer.data(), text.data() + i, n);
        benchmark::DoNotOptimize(buffer.data());
        if (wrong.empty())
            wrong = Differs(expect, i, buffer.data(), n);
    }
    return wrong;
}

void Utf8MemoryCase(Charset from, Charset to, TextKind kind)
{
    const std::uint64_t blocks = BlocksFor(kind, Options.memorySize);
    auto repeat = [&](const Bytes& block) {
        Bytes all;
        all.reserve(block.size() * blocks);
        for (std::uint64_t k = 0; k < blocks; ++k)
            all.insert(all.end(), block.begin(), block.end());
        return all;
    };
    const Bytes in = repeat(EncodedBlock(kind, from)), expect = repeat(EncodedBlock(kind, to));
    const std::string title =
        std::string("utf8-memory/") + ShortName(from) + "-" + ShortName(to) + "/" + KindName(kind);
    // The whole output's room, its pages touched before any clock starts.
    const std::size_t room = recode::Converter::OutputBound(in.size());
    const auto whole = std::make_unique_for_overwrite<std::uint8_t[]>(room);
    std::memset(whole.get(), 0, std::min(room, expect.size() + MiB));
    Bytes buffer;
    std::vector<Contender> c = {
        {"core, streamed", [&] { CoreStreamed(in, from, to, buffer, nullptr); },
         [&] { return CoreStreamed(in, from, to, buffer, &expect); }},
        {"copy of output, streamed", [&] { CopyStreamed(expect, buffer, nullptr); },
         [&] { return CopyStreamed(expect, buffer, &expect); }},
        {"iconv(3), streamed", [&] { IconvStreamed(in, from, to, buffer, nullptr); },
         [&] { return IconvStreamed(in, from, to, buffer, &expect); }},
        {"core, whole", [&] { CoreWhole(in, from, to, whole.get(), nullptr); },
         [&] { return CoreWhole(in, from, to, whole.get(), &expect); }},
        {"copy of output, whole",
         [&] {
             std::memcpy(whole.get(), expect.data(), expect.size());
             benchmark::DoNotOptimize(whole.get());
         },
         [&] { return Differs(&expect, 0, whole.get(), expect.size()); }},
        {"iconv(3), whole", [&] { IconvWhole(in, from, to, whole.get(), room, nullptr); },
         [&] { return IconvWhole(in, from, to, whole.get(), room, &expect); }},
    };
    const bool avx2 = Avx2PathsForced();
    if (avx2) {
        c.push_back({"core (avx2), streamed", OnAvx2Paths([&] { CoreStreamed(in, from, to, buffer, nullptr); }),
                     [&] {
                         std::string wrong;
                         OnAvx2Paths([&] { wrong = CoreStreamed(in, from, to, buffer, &expect); })();
                         return wrong;
                     }});
        c.push_back({"core (avx2), whole", OnAvx2Paths([&] { CoreWhole(in, from, to, whole.get(), nullptr); }),
                     [&] {
                         std::string wrong;
                         OnAvx2Paths([&] { wrong = CoreWhole(in, from, to, whole.get(), &expect); })();
                         return wrong;
                     }});
    }
    Header(title, MiBText(in.size()) + " -> " + MiBText(expect.size()) + " in memory, streamed in " +
                      std::to_string(recode::StreamBlock / KiB) + " KiB blocks and whole");
    const auto times = RunRounds(title, c, [] {});
    PrintTimes(c, times);
    std::printf("  %-28s %9s %9s %9s\n", "ratio, per round", "min", "median", "max");
    const auto streamCopy = PrintRatio("streamed: core / copy", Ratios(times, {0}, {1}));
    const auto streamIconv = PrintRatio("streamed: iconv / core", Ratios(times, {2}, {0}));
    PrintRatio("streamed: iconv / copy", Ratios(times, {2}, {1}));
    const auto wholeCopy = PrintRatio("whole: core / copy", Ratios(times, {3}, {4}));
    const auto wholeIconv = PrintRatio("whole: iconv / core", Ratios(times, {5}, {3}));
    PrintRatio("whole: iconv / copy", Ratios(times, {5}, {4}));
    std::optional<double> avx2Stream, avx2Whole;
    if (avx2) {
        avx2Stream = PrintRatio("streamed: core (avx2) / copy", Ratios(times, {6}, {1}));
        PrintRatio("streamed: iconv / core (avx2)", Ratios(times, {2}, {6}));
        avx2Whole = PrintRatio("whole: core (avx2) / copy", Ratios(times, {7}, {4}));
        PrintRatio("whole: iconv / core (avx2)", Ratios(times, {5}, {7}));
    }
    if (TypographyKind(kind)) {
        const bool fastestIsAvx2 = FastestPaths() == "avx2";
        if (const auto s = fastestIsAvx2 ? streamCopy : avx2Stream)
            Goal(title + "/avx2: streamed: core / copy", *s, true, 1.5);
        if (const auto w = fastestIsAvx2 ? wholeCopy : avx2Whole)
            Goal(title + "/avx2: whole: core / copy", *w, true, 1.5);
        return;
    }
    if (kind != TextKind::Real)
        return;
    if (streamIconv)
        Goal(title + ": streamed: iconv / core", *streamIconv, false, 8);
    if (wholeIconv)
        Goal(title + ": whole: iconv / core", *wholeIconv, false, 8);
}

// ---- 4. the window's real pump and progress display against none

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// Runs the command and returns what it printed; throws on a failed start or
// exit, with what it said on standard error.
std::string Capture(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
{
    const fs::path errors = TempDir / "stderr.txt";
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0)
            ::dup2(err, 2);
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream said(errors);
        std::stringstream s;
        s << said.rdbuf();
        throw std::runtime_error(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + " failed: " + s.str());
    }
    return text;
}

#if defined(RUCONV_BENCH_WINDOW)
// The job as the program runs it, through the library.
struct NullWindowView final : ruconv::JobView {
    void Started(std::uint64_t) override {}
    void Progressed(std::uint64_t, int) override {}
    ruconv::StopRequest StopRequested() override { return ruconv::StopRequest::None; }
};

void ConvertAsTheWindow(const fs::path& in, const fs::path& out, ruconv::JobView& view)
{
    const auto r = ruconv::ConvertFile(in.string(), out.string(), ruconv::Direction::W_U, view);
    if (r.outcome != ruconv::JobOutcome::Finished)
        throw std::runtime_error("ConvertFile did not finish: " + r.file + ": " + r.reason);
}

// The child's side, under the platform its environment names: one line a
// round, "bare_seconds window_seconds", the order swapped each round.
int WindowChild(const char* in, const char* out, int rounds)
{
    int qtArgc = 1;
    char name[] = "ruconv_bench";
    char* qtArgv[] = {name, nullptr};
    // As the program sets it up.
    tk::PrepareDisplay();
    QApplication app(qtArgc, qtArgv);
    look::UseClassicLook();
    Form1 form;
    form.show();
    QApplication::processEvents();
    NullWindowView none;
    try {
        Fresh(out);
        ConvertAsTheWindow(in, out, none);
        for (int r = 0; r < rounds; ++r) {
            double bare = 0, window = 0;
            for (int k = 0; k < 2; ++k) {
                Fresh(out);
                if ((k + r) % 2 == 0)
                    bare = Seconds([&] { ConvertAsTheWindow(in, out, none); });
                else
                    window = Seconds([&] { ConvertAsTheWindow(in, out, form); });
            }
            std::printf("%.6f %.6f\n", bare, window);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    Fresh(out);
    return 0;
}

// An X server of our own for the window, or none if Xvfb cannot start.
struct XServer {
    pid_t pid = -1;
    std::string display;

    XServer()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char buffer[32] = {};
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
        ::close(fds[0]);
        if (n > 0)
            display = ":" + std::to_string(std::atoi(buffer));
    }
    ~XServer()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

void WindowCase(const std::string& platform, const std::string& display, bool withGoal)
{
    const TextFile in = MakeTextFile(TextKind::Real, Charset::Win1251, Options.fileSize);
    const std::string title = "window/W_U/real/" + platform;
    std::vector<std::string> env = {"QT_QPA_PLATFORM=" + platform};
    if (!display.empty())
        env.push_back("DISPLAY=" + display);
    std::vector<double> bare, window, cost;
    try {
        std::istringstream lines(Capture({SelfPath(), "--window-child", in.path.string(),
                                          (TempDir / "out.txt").string(), std::to_string(Options.rounds)},
                                         env));
        for (double b, w; lines >> b >> w;) {
            bare.push_back(b);
            window.push_back(w);
            cost.push_back(100 * (w / b - 1));
        }
    } catch (const std::exception& e) {
        Fail(title + ": " + e.what());
        return;
    }
    Header(title, MiBText(in.Size()) + ", the real Form1 against a window that does nothing");
    std::printf("  %-28s %9s %9s %9s\n", "seconds", "min", "median", "max");
    for (const auto& [name, v] : {std::pair{"no window", &bare}, std::pair{"window", &window}}) {
        const Stats s = StatsOf(*v);
        std::printf("  %-28s %9.3f %9.3f %9.3f\n", name, s.min, s.median, s.max);
    }
    std::printf("  %-28s %9s %9s %9s\n", "per round", "min", "median", "max");
    const auto median = PrintRatio("window's cost, %", cost);
    if (withGoal && median)
        Goal(title + ": window's cost, %", *median, true, 20);
}

void WindowBench()
{
    XServer x;
    if (!x.display.empty())
        WindowCase("xcb", x.display, true);
    else
        std::printf("\nwindow/W_U/real/xcb: no X server could be started (Xvfb); the goal is not measured\n");
    // Offscreen draws into memory only: a diagnostic, not the goal.
    WindowCase("offscreen", "", false);
}
#endif

// ---- 5. ruconv-cli -j on a batch of files

// The floor of a batch whose every output is kept as safe as ruconv-cli keeps
// it, recoding nothing: each file read whole, written to a temporary file
// beside its output, flushed to the disk, renamed to its name and its folder
// flushed, on `jobs` threads.
void DurableCopies(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs, unsigned jobs)
{
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::string error;
    auto worker = [&] {
        Bytes buffer;
        try {
            for (std::size_t i; (i = next++) < inputs.size();) {
                const int in = OpenIn(inputs[i]);
                buffer.resize(FileSize(in));
                for (std::size_t got = 0; got < buffer.size();) {
                    const ssize_t r = ::read(in, buffer.data() + got, buffer.size() - got);
                    if (r <= 0)
                        throw std::runtime_error("read failed");
                    got += static_cast<std::size_t>(r);
                }
                ::close(in);
                const fs::path out = outputs[i];
                // Appended, not "." + name: GCC 12 sees a false overlap there at -O3.
                std::string hidden = ".";
                hidden += out.filename().string();
                hidden += ".tmp";
                const fs::path temp = out.parent_path() / hidden;
                const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd < 0)
                    throw std::runtime_error("cannot create " + temp.string());
                WriteAll(fd, buffer.data(), buffer.size());
                if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), out.c_str()) != 0)
                    throw std::runtime_error("cannot finish " + out.string() + ": " + std::strerror(errno));
                const int dir = ::open(out.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (dir < 0 || ::fsync(dir) != 0)
                    throw std::runtime_error("cannot flush the folder of " + out.string());
                ::close(dir);
            }
        } catch (const std::exception& e) {
            const std::lock_guard lock(mutex);
            error = e.what();
            next = inputs.size();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back(worker);
    for (std::thread& t : threads)
        t.join();
    if (!error.empty())
        throw std::runtime_error(error);
}

// Processor seconds of the children waited for so far.
double ChildrenCpuSeconds()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The batch in folder, which stands on `where` (said in the title).
void BatchCase(const fs::path& folder, const std::string& where)
{
#if defined(RUCONV_CLI_PATH)
    fs::create_directories(folder);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // A probe, so that a ruconv-cli without -j says so instead of failing the run.
    try {
        Capture({RUCONV_CLI_PATH, "-j", "1", "--version"});
    } catch (const std::exception&) {
        std::printf("\nbatch: this ruconv-cli has no -j; nothing measured\n");
        return;
    }
    // About 1 MiB of whole repetitions of the real text.
    const Bytes once = Encode(Charset::Win1251, RealText());
    Bytes text;
    while (text.size() + once.size() <= Options.batchFileSize)
        text.insert(text.end(), once.begin(), once.end());
    std::vector<std::string> inputs, outputs;
    for (int i = 0; i < Options.batchFiles; ++i) {
        const std::string name = "text" + std::to_string(i);
        inputs.push_back((folder / (name + ".txt")).string());
        outputs.push_back((folder / (name + "_KOI8.txt")).string());
        const int fd = OpenOut(inputs.back());
        WriteAll(fd, text.data(), text.size());
        ::close(fd);
    }
    Bytes expected(text.size());
    recode::Translate(recode::W_U, text.data(), expected.data(), text.size());

    // Processor seconds of each run of each -j, to tell work from waiting.
    std::map<unsigned, std::vector<double>> cpu;
    auto run = [&](unsigned jobs) {
        std::vector<std::string> argv = {RUCONV_CLI_PATH, "-d", "W_U", "--beside", "-j", std::to_string(jobs)};
        argv.insert(argv.end(), inputs.begin(), inputs.end());
        const double before = ChildrenCpuSeconds();
        Capture(argv);
        cpu[jobs].push_back(ChildrenCpuSeconds() - before);
    };
    auto check = [&](const Bytes& want) {
        return [&outputs, &want]() -> std::string {
            for (const std::string& o : outputs)
                if (std::string wrong = Compare(o, want, 1); !wrong.empty())
                    return o + ": " + wrong;
            return "";
        };
    };
    std::vector<unsigned> counts = {1, 8};
    if (cores != 8 && cores != 1)
        counts.push_back(cores);
    std::vector<Contender> c;
    for (const unsigned n : counts)
        c.push_back({"ruconv-cli -j " + std::to_string(n), [run, n] { run(n); }, check(expected)});
    for (const unsigned n : {1u, 8u})
        c.push_back({"durable copies, " + std::to_string(n) + (n == 1 ? " thread" : " threads"),
                     [&, n] { DurableCopies(inputs, outputs, n); },
                     check(text)});
    const std::size_t floor1 = counts.size(), floor8 = counts.size() + 1;

    const std::string title =
        "batch/W_U/real/" + std::to_string(Options.batchFiles) + "x" + MiBText(text.size()) + "/" + where;
    Header(title, "--beside, " + std::to_string(cores) + " cores seen, inputs in the page cache");
    const auto times = RunRounds(title, c, [&] {
        for (const std::string& o : outputs)
            Fresh(o);
    });
    PrintTimes(c, times);
    std::printf("  %-28s %9s %9s %9s\n", "speed-up, per round", "min", "median", "max");
    const auto eight = PrintRatio("-j 1 / -j 8", Ratios(times, {0}, {1}));
    if (counts.size() > 2)
        PrintRatio("-j 1 / -j " + std::to_string(cores), Ratios(times, {0}, {2}));
    PrintRatio("durable copies, 1 / 8", Ratios(times, {floor1}, {floor8}));
    std::printf("  %-28s %9s %9s %9s\n", "ratio to the floor, per round", "min", "median", "max");
    PrintRatio("-j 1 / copies, 1 thread", Ratios(times, {0}, {floor1}));
    PrintRatio("-j 8 / copies, 8 threads", Ratios(times, {1}, {floor8}));
    // Busy cores below the jobs given: the runs wait on the disk, not on work.
    std::printf("  %-28s %9s %9s %9s\n", "cores busy (cpu / wall)", "min", "median", "max");
    for (std::size_t k = 0; k < counts.size(); ++k) {
        std::vector<double> busy;
        for (std::size_t r = 0; r < times[k].size() && r < cpu[counts[k]].size(); ++r)
            busy.push_back(cpu[counts[k]][r] / times[k][r]);
        PrintRatio("-j " + std::to_string(counts[k]), busy);
    }
    if (eight && cores >= 8)
        Goal(title + ": -j 1 / -j 8", *eight, false, 5);
    else if (eight)
        std::printf("  (fewer than 8 cores: the goal of 5 is not taken)\n");
    fs::remove_all(folder);
#else
    (void)folder;
    std::printf("\nbatch/%s: ruconv-cli is not built; nothing measured\n", where.c_str());
#endif
}

void BatchBench()
{
    // On the disk, each output's flush to it, as ruconv-cli makes it, is the
    // larger part of the time; the durable copies show how much.
    BatchCase(TempDir / "batch", "disk");
    // In memory those flushes cost nothing: what is left is the work itself.
    struct statfs shm {};
    const std::uint64_t needed = 3 * static_cast<std::uint64_t>(Options.batchFiles) * Options.batchFileSize;
    if (::statfs("/dev/shm", &shm) == 0 && shm.f_type == TMPFS_MAGIC &&
        static_cast<std::uint64_t>(shm.f_bavail) * static_cast<std::uint64_t>(shm.f_bsize) > needed) {
        std::string pattern = "/dev/shm/ruconv-bench-XXXXXX";
        if (::mkdtemp(pattern.data())) {
            try {
                BatchCase(pattern, "tmpfs");
            } catch (...) {
                fs::remove_all(pattern);
                throw;
            }
            fs::remove_all(pattern);
            return;
        }
    }
    std::printf("\nbatch/tmpfs: no room in a tmpfs at /dev/shm; not measured\n");
}

// ---- 5b. batches of many files: the cost of a file beside cp, -j, start-up

struct ChildRun {
    double seconds = 0;
    long peakKiB = 0;  // the child's peak resident size
};

// Runs argv with its standard output and error thrown away (in folder when
// given) and times it; a failure is thrown.
ChildRun RunChild(const std::vector<std::string>& argv, const fs::path& folder = {})
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
        throw std::runtime_error("cannot run " + argv[0]);
    ChildRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    // --detect's status says whether every file was told; only a crash counts here.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        throw std::runtime_error(argv[0] + " failed");
    return run;
}

// count files of size bytes of real Windows-1251 text in folder; gives their names.
std::vector<std::string> LayBatch(const fs::path& folder, std::size_t size, int count)
{
    fs::create_directories(folder);
    const Bytes once = Encode(Charset::Win1251, RealText());
    Bytes text;
    while (text.size() < size)
        text.insert(text.end(), once.begin(), once.end());
    text.resize(size);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(std::to_string(i));
        names.back().insert(0, 1, 't').append(".txt");
        const int fd = OpenOut(folder / names.back());
        WriteAll(fd, text.data(), text.size());
        ::close(fd);
    }
    return names;
}

void RemoveOutputs(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find("_KOI8") != std::string::npos)
            fs::remove(entry.path());
}

// Files a second and MiB/s of one contender's median run.
void PrintRate(const std::string& name, const std::vector<double>& times, int files, std::size_t size)
{
    if (times.empty())
        return;
    const double t = StatsOf(times).median;
    std::printf("  %-28s %9.3f s %11.0f files/s %9.0f MiB/s\n", name.c_str(), t, files / t,
                static_cast<double>(files) * static_cast<double>(size) / MiB / t);
}

void BatchSizesIn(const fs::path& where, const std::string& title)
{
#if defined(RUCONV_CLI_PATH)
    struct Size {
        std::size_t bytes;
        int files;
        const char* name;
    } const sizes[] = {
        {4 * KiB, 10000, "4KiB"}, {64 * KiB, 2000, "64KiB"}, {999000, 300, "999000B"}, {MiB, 300, "1MiB"}};
    std::map<std::string, std::vector<double>> perByteJ1;  // for the cliff
    for (const Size& size : sizes) {
        const fs::path folder = where / size.name;
        const std::vector<std::string> names = LayBatch(folder, size.bytes, size.files);
        const fs::path copies = where / (std::string(size.name) + "-cp");
        fs::create_directories(copies);
        auto cli = [&](unsigned jobs) {
            std::vector<std::string> argv = {RUCONV_CLI_PATH, "-d", "W_U", "--beside", "-j", std::to_string(jobs)};
            argv.insert(argv.end(), names.begin(), names.end());
            return [argv, folder] { RunChild(argv, folder); };
        };
        std::vector<std::string> cpArgv = {"/bin/cp", "-t", copies.string()};
        cpArgv.insert(cpArgv.end(), names.begin(), names.end());
        // The program's own system calls and nothing else: the kernel's
        // ceiling for the batch in one folder.
        auto calls = [&](unsigned jobs) {
            const std::vector<std::string> argv = {RUCONV_CEILING_PATH, "--calls", std::to_string(size.files),
                                                   std::to_string(jobs)};
            return [argv, folder] { RunChild(argv, folder); };
        };
        std::vector<Contender> c = {
            {"ruconv-cli -j 1", cli(1), {}},
            {"ruconv-cli -j 8", cli(8), {}},
            {"cp into another folder", [&] { RunChild(cpArgv, folder); }, {}},
            {"its system calls, 1 thread", calls(1), {}},
            {"its system calls, 8 threads", calls(8), {}},
        };
        const std::string name = "batch/" + title + "/" + size.name + "x" + std::to_string(size.files);
        Header(name, "--beside, real text, inputs in the page cache");
        const auto times = RunRounds(name, c, [&] {
            RemoveOutputs(folder);
            for (const auto& entry : fs::directory_iterator(copies))
                fs::remove(entry.path());
        });
        PrintTimes(c, times);
        for (std::size_t i = 0; i < c.size(); ++i)
            PrintRate(c[i].name, times[i], size.files, size.bytes);
        std::printf("  %-28s %9s %9s %9s\n", "ratio, per round", "min", "median", "max");
        const auto toCp = PrintRatio("-j 1 / cp", Ratios(times, {0}, {2}));
        const auto speedUp = PrintRatio("-j 1 / -j 8", Ratios(times, {0}, {1}));
        PrintRatio("calls: 1 / 8 threads", Ratios(times, {3}, {4}));
        PrintRatio("-j 8 / calls on 8", Ratios(times, {1}, {4}));
        for (const double t : times[0])
            perByteJ1[size.name].push_back(t / static_cast<double>(size.bytes * static_cast<std::size_t>(size.files)));
        if (size.bytes == 4 * KiB && toCp)
            Goal(name + ": -j 1 / cp", *toCp, true, 1.5);
        if (size.bytes == 4 * KiB && speedUp)
            Goal(name + ": -j 1 / -j 8", *speedUp, false, 4);
        if (size.bytes == MiB && speedUp)
            Goal(name + ": -j 1 / -j 8", *speedUp, false, 5);
        fs::remove_all(folder);
        fs::remove_all(copies);
    }
    // A byte of a file of 1 MiB costs what one of a file of 999,000 bytes does.
    std::vector<double> cliff;
    for (std::size_t r = 0; r < perByteJ1["1MiB"].size() && r < perByteJ1["999000B"].size(); ++r)
        cliff.push_back(perByteJ1["1MiB"][r] / perByteJ1["999000B"][r]);
    std::printf("\nbatch/%s/cliff  (-j 1, a byte of a 1 MiB file / a byte of a 999,000-byte file)\n", title.c_str());
    if (const auto median = PrintRatio("1 MiB / 999000 B", cliff))
        Goal("batch/" + title + "/cliff: 1 MiB / 999000 B a byte, -j 1", *median, true, 1.25);
#else
    (void)where;
    (void)title;
#endif
}

// On the disk: every output flushed as the program keeps them safe, beside
// a plain copy of the same files and one sync of the file system after it.
void BatchDiskAgainstSync(const fs::path& where)
{
#if defined(RUCONV_CLI_PATH)
    const int files = Options.batchFiles;
    const fs::path folder = where / "disk-sync";
    const std::vector<std::string> names = LayBatch(folder, MiB, files);
    const fs::path copies = where / "disk-sync-cp";
    fs::create_directories(copies);
    std::vector<std::string> argv = {RUCONV_CLI_PATH, "-d", "W_U", "--beside"};
    argv.insert(argv.end(), names.begin(), names.end());
    std::vector<std::string> cpArgv = {"/bin/cp", "-t", copies.string()};
    cpArgv.insert(cpArgv.end(), names.begin(), names.end());
    std::vector<Contender> c = {
        {"ruconv-cli (default -j)", [&] { RunChild(argv, folder); }, {}},
        {"cp, then one sync", [&] {
             RunChild(cpArgv, folder);
             const int fd = ::open(copies.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             if (fd < 0 || ::syncfs(fd) != 0)
                 throw std::runtime_error("syncfs failed");
             ::close(fd);
         }, {}},
    };
    const std::string name = "batch/disk/1MiBx" + std::to_string(files) + "/against-sync";
    Header(name, "--beside, each output flushed before it takes its name");
    const auto times = RunRounds(name, c, [&] {
        RemoveOutputs(folder);
        for (const auto& entry : fs::directory_iterator(copies))
            fs::remove(entry.path());
        ::sync();
    });
    PrintTimes(c, times);
    for (std::size_t i = 0; i < c.size(); ++i)
        PrintRate(c[i].name, times[i], files, MiB);
    if (const auto ratio = PrintRatio("ruconv-cli / cp + sync", Ratios(times, {0}, {1})))
        Goal(name + ": ruconv-cli / cp + sync", *ratio, true, 1.5);
    fs::remove_all(folder);
    fs::remove_all(copies);
#else
    (void)where;
#endif
}

// --detect over many small files beside uchardet's command line, and the
// start-up of one small conversion beside iconv's.
void DetectAndStartUp(const fs::path& where)
{
#if defined(RUCONV_CLI_PATH)
    const fs::path folder = where / "detect";
    fs::create_directories(folder);
    const std::u32string text = RealText();
    const Charset pages[] = {Charset::Win1251, Charset::Koi8R, Charset::Dos866, Charset::Utf8};
    std::vector<std::string> names;
    std::mt19937 random(7);
    for (int i = 0; i < 1000; ++i) {
        const std::size_t length = 200 + random() % 3800;
        const std::size_t from = random() % (text.size() - 4000);
        Bytes bytes = Encode(pages[i % 4], text.substr(from, length));
        bytes.resize(std::min(bytes.size(), length));
        names.push_back(std::to_string(i));
        names.back().insert(0, 1, 'd').append(".txt");
        const int fd = OpenOut(folder / names.back());
        WriteAll(fd, bytes.data(), bytes.size());
        ::close(fd);
    }
    std::vector<std::string> ours = {RUCONV_CLI_PATH, "--detect", "-j", "1"};
    ours.insert(ours.end(), names.begin(), names.end());
    const bool haveUchardet = fs::exists("/usr/bin/uchardet");
    std::vector<std::string> theirs = {"/usr/bin/uchardet"};
    theirs.insert(theirs.end(), names.begin(), names.end());
    // One small file, converted: the cost of starting up.
    const fs::path small = folder / "small.txt";
    {
        Bytes bytes = Encode(Charset::Win1251, text.substr(0, 100));
        bytes.resize(100);
        const int fd = OpenOut(small);
        WriteAll(fd, bytes.data(), bytes.size());
        ::close(fd);
    }
    constexpr int StartRuns = 100;
    auto starts = [&](std::vector<std::string> argv) {
        return [argv] {
            for (int i = 0; i < StartRuns; ++i)
                RunChild(argv);
        };
    };
    std::vector<Contender> c = {
        {"ruconv-cli --detect -j 1", [&] { RunChild(ours, folder); }, {}},
        {"uchardet", haveUchardet ? std::function<void()>([&] { RunChild(theirs, folder); }) : nullptr, {}},
        {"ruconv-cli, 100 B, x100", starts({RUCONV_CLI_PATH, "-f", "cp1251", "-t", "utf-8", small.string()}), {}},
        {"iconv, 100 B, x100", starts({"/usr/bin/iconv", "-f", "CP1251", "-t", "UTF-8", small.string()}), {}},
    };
    const std::string name = "batch/detect/1000 files of 200..4000 B";
    Header(name, "four pages, one job; and one run on a 100-byte file");
    const auto times = RunRounds(name, c, [] {});
    PrintTimes(c, times);
    std::printf("  %-28s %9s %9s %9s\n", "ratio, per round", "min", "median", "max");
    if (const auto r = PrintRatio("--detect / uchardet", Ratios(times, {0}, {1})))
        Goal(name + ": --detect / uchardet", *r, true, 1);
    else
        std::printf("  (no /usr/bin/uchardet: the Debian package uchardet; not compared)\n");
    if (const auto r = PrintRatio("start-up / iconv's", Ratios(times, {2}, {3})))
        Goal("batch/start-up: ruconv-cli / iconv, 100 B", *r, true, 1.5);
    fs::remove_all(folder);
#else
    (void)where;
#endif
}

// Memory does not grow with -j beyond a small buffer a job.
void BatchMemory(const fs::path& where)
{
#if defined(RUCONV_CLI_PATH)
    const fs::path folder = where / "memory";
    const std::vector<std::string> names = LayBatch(folder, 4 * MiB, 256);
    std::printf("\nbatch/memory  (-i over 256 files of 4 MiB, peak resident size)\n");
    for (const unsigned jobs : {1u, 16u, 256u}) {
        std::vector<std::string> argv = {RUCONV_CLI_PATH, "-d", "W_U", "--binary", "-j", std::to_string(jobs), "-i"};
        argv.insert(argv.end(), names.begin(), names.end());
        try {
            const ChildRun run = RunChild(argv, folder);
            std::printf("  -j %-4u %8.1f MiB %8.3f s\n", jobs, static_cast<double>(run.peakKiB) / 1024, run.seconds);
            if (jobs == 256)
                Goal("batch/memory: MiB at -j 256", static_cast<double>(run.peakKiB) / 1024, true, 256);
        } catch (const std::exception& e) {
            Fail(std::string("batch/memory: ") + e.what());
        }
    }
    fs::remove_all(folder);
#else
    (void)where;
#endif
}

void BatchFilesBench()
{
    struct statfs shm {};
    if (::statfs("/dev/shm", &shm) == 0 && shm.f_type == TMPFS_MAGIC &&
        static_cast<std::uint64_t>(shm.f_bavail) * static_cast<std::uint64_t>(shm.f_bsize) > 2048 * MiB) {
        std::string pattern = "/dev/shm/ruconv-bench-XXXXXX";
        if (::mkdtemp(pattern.data())) {
            try {
                BatchSizesIn(pattern, "tmpfs");
                DetectAndStartUp(pattern);
                BatchMemory(pattern);
            } catch (...) {
                fs::remove_all(pattern);
                throw;
            }
            fs::remove_all(pattern);
        }
    } else {
        std::printf("\nbatch/tmpfs: no room in a tmpfs at /dev/shm; the file sizes not measured\n");
        DetectAndStartUp(TempDir);
    }
    BatchDiskAgainstSync(TempDir);
}

// ---- 6. peak memory of a 1 GiB conversion, in a fresh process

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM"), -1 if missing.
long StatusKiB(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0)
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

// The child's side: prints its resident size before the job and its
// high-water mark after it.
int PeakMemoryChild(const char* in, const char* out)
{
    NullView view;
    const long before = StatusKiB("VmRSS");
    try {
        Convert(in, out, recode::W_U, view);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%ld %ld\n", before, StatusKiB("VmHWM"));
    return 0;
}

void PeakMemoryBench()
{
    const TextFile in = MakeTextFile(TextKind::Real, Charset::Win1251, Options.bigFileSize);
    const fs::path out = TempDir / "out.txt";
    Fresh(out);
    long before = 0, after = 0;
    try {
        std::istringstream figures(Capture({SelfPath(), "--peak-memory-child", in.path.string(), out.string()}));
        figures >> before >> after;
    } catch (const std::exception& e) {
        Fail(std::string("peak_memory: ") + e.what());
        return;
    }
    Fresh(out);
    const double above = static_cast<double>(after - before) / 1024;
    std::printf("\npeak_memory/W_U/real  (%s in a fresh process)\n", MiBText(in.Size()).c_str());
    std::printf("  resident before the job %.1f MiB, peak %.1f MiB, above it %.1f MiB\n",
                static_cast<double>(before) / 1024, static_cast<double>(after) / 1024, above);
    Goal("peak_memory: MiB above the size before the job", above, true, 16);
}

// ---- 1. the kernels beside memcpy (Google Benchmark)

// A buffer that starts a page. Two small heap buffers may lie 16 bytes apart
// modulo a page, where glibc's memcpy on this kind of processor drops to a
// twentieth of its speed.
struct PageBuffer {
    explicit PageBuffer(std::size_t n)
        : data(static_cast<std::uint8_t*>(std::aligned_alloc(4096, (n + 4095) / 4096 * 4096)))
    {
        if (!data)
            throw std::bad_alloc();
    }
    ~PageBuffer() { std::free(data); }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    std::uint8_t* data;
};

// The block over and over to exactly size bytes: a buffer larger than the
// block holds text to its end, not zeros the kernels would skip through.
void FillRepeated(const Bytes& block, std::uint8_t* out, std::size_t size)
{
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min(block.size(), size - at);
        std::memcpy(out + at, block.data(), n);
        at += n;
    }
}

void KernelBench(benchmark::State& state, recode::Kernel kernel, Direction d, TextKind kind, std::size_t size)
{
    PageBuffer in(size), out(size);
    FillRepeated(EncodedBlock(kind, CharsetOf(recode::SourceOf(d))), in.data, size);
    std::memset(out.data, 0, size);
    for (auto _ : state) {
        kernel.translate(d, in.data, out.data, size);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["SI_bytes_per_second"] = benchmark::Counter(static_cast<double>(state.iterations() * size),
                                                benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

void MemcpyBench(benchmark::State& state, std::size_t size)
{
    PageBuffer in(size), out(size);
    FillRepeated(EncodedBlock(TextKind::Real, Charset::Win1251), in.data, size);
    std::memset(out.data, 0, size);
    for (auto _ : state) {
        std::memcpy(out.data, in.data, size);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["SI_bytes_per_second"] = benchmark::Counter(static_cast<double>(state.iterations() * size),
                                                benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

// Every kernel gives the table's bytes on both texts, or the run fails.
void CheckKernels()
{
    for (const TextKind kind : {TextKind::Real, TextKind::Letters})
        for (const Direction d : recode::AllDirections) {
            const Bytes& in = EncodedBlock(kind, CharsetOf(recode::SourceOf(d)));
            Bytes want(in.size()), got(in.size());
            recode::TranslateScalar(recode::TableFor(d), in.data(), want.data(), in.size());
            for (const recode::Kernel& k : recode::AvailableKernels()) {
                k.translate(d, in.data(), got.data(), in.size());
                if (got != want)
                    Fail("kernel " + std::string(k.name) + " on " + std::string(recode::DirectionName(d)) + "/" +
                         KindName(kind) + " differs from the table");
            }
        }
}

std::string SizeName(std::size_t size) { return size >= MiB ? std::to_string(size / MiB) + "MiB" : std::to_string(size / KiB) + "KiB"; }

void RegisterKernels()
{
    for (const std::size_t size : {16 * KiB, 64 * MiB}) {
        benchmark::RegisterBenchmark(("memcpy/" + SizeName(size)).c_str(), [size](benchmark::State& s) {
            MemcpyBench(s, size);
        })->MinTime(0.2);
        for (const recode::Kernel& k : recode::AvailableKernels())
            for (const TextKind kind : {TextKind::Real, TextKind::Letters})
                for (const Direction d : recode::AllDirections)
                    benchmark::RegisterBenchmark(("kernel/" + std::string(k.name) + "/" +
                                                  std::string(recode::DirectionName(d)) + "/" + KindName(kind) +
                                                  "/" + SizeName(size))
                                                     .c_str(),
                                                 [k, d, kind, size](benchmark::State& s) {
                                                     KernelBench(s, k, d, kind, size);
                                                 })
                        ->MinTime(0.2);
    }
    // The fast paths to and from UTF-8 alone, on the pages each text is
    // typical of.
    std::vector<FastPathText> texts;
    const std::pair<TextKind, std::vector<Charset>> cases[] = {
        {TextKind::Real, {Charset::Win1251, Charset::Koi8R, Charset::Dos866}},
        {TextKind::Letters, {Charset::Win1251, Charset::Koi8R, Charset::Dos866}},
        {TextKind::Typography, {Charset::Win1251, Charset::MacCyrillic}},
        {TextKind::Boxes, {Charset::Koi8R, Charset::Dos866, Charset::Koi8U, Charset::Cp1125}},
    };
    for (const auto& [kind, pages] : cases)
        for (const Charset page : pages)
            texts.push_back({KindName(kind), page, Encode(Charset::Utf8, TextBlock(kind))});
    RegisterFastPathBenchmarks(std::move(texts));
}

// Our own options, taken out before the library sees the rest.
bool TakeOption(std::string_view arg)
{
    auto value = [&](std::string_view name) -> std::optional<std::string> {
        if (arg.rfind(name, 0) == 0)
            return std::string(arg.substr(name.size()));
        return std::nullopt;
    };
    if (const auto v = value("--rounds=")) {
        Options.rounds = std::max(5, std::atoi(v->c_str()));
    } else if (const auto s = value("--size-mib=")) {
        Options.fileSize = static_cast<std::uint64_t>(std::max(1, std::atoi(s->c_str()))) * MiB;
    } else if (const auto m = value("--memory-mib=")) {
        Options.memorySize = static_cast<std::uint64_t>(std::max(1, std::atoi(m->c_str()))) * MiB;
    } else if (const auto f = value("--batch-files=")) {
        Options.batchFiles = std::max(1, std::atoi(f->c_str()));
    } else if (const auto o = value("--only=")) {
        std::istringstream list(*o);
        for (std::string part; std::getline(list, part, ',');)
            Options.sections.insert(part);
    } else {
        return false;
    }
    return true;
}

// Runs one section, turning anything it throws into a failed run.
void Section(const std::string& name, const std::function<void()>& body)
{
    if (!Options.Wants(name))
        return;
    try {
        body();
    } catch (const std::exception& e) {
        Fail(name + ": " + e.what());
    }
    std::fflush(stdout);
}

} // namespace

// The library's own main parses its options and runs the kernels; ours
// prepares the data and runs the file-level comparisons around it.
#define main LibraryMain
BENCHMARK_MAIN();
#undef main

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--peak-memory-child") == 0)
        return PeakMemoryChild(argv[2], argv[3]);
#if defined(RUCONV_BENCH_WINDOW)
    if (argc == 5 && std::strcmp(argv[1], "--window-child") == 0)
        return WindowChild(argv[2], argv[3], std::atoi(argv[4]));
#endif

    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i)
        if (!TakeOption(argv[i]))
            rest.push_back(argv[i]);
    int restArgc = static_cast<int>(rest.size());
    rest.push_back(nullptr);

    std::string pattern = (fs::temp_directory_path() / "ruconv-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    TempDir = pattern;

    std::printf("ruconv_bench, built %s%s. If the library below says it \"was built as DEBUG\", that is\n"
                "Debian's build of libbenchmark itself, not this program; its timing loop is all it affects.\n",
                RUCONV_BENCH_BUILD_TYPE,
#if defined(NDEBUG)
                " (assertions off)"
#else
                " (assertions ON: figures are not representative)"
#endif
    );
    std::fflush(stdout);

    int status = 0;
    Section("kernel", [&] {
        CheckKernels();
        RegisterKernels();
        status = LibraryMain(restArgc, rest.data());
    });
    Section("file", [] {
        for (const TextKind kind : {TextKind::Real, TextKind::Letters})
            for (const Direction d : recode::AllDirections)
                FileCase(d, kind);
    });
    // Each page with the text kinds it holds: file to file, then in memory
    // (alone with --only=SECTION-memory).
    auto utf8Cases = [](const std::string& section, std::initializer_list<std::pair<Charset, TextKind>> files,
                        std::initializer_list<std::pair<Charset, TextKind>> memory) {
        if (Options.Wants(section))
            for (const auto& [set, kind] : files) {
                Utf8Case(set, Charset::Utf8, kind);
                Utf8Case(Charset::Utf8, set, kind);
            }
        for (const auto& [set, kind] : memory) {
            Utf8MemoryCase(set, Charset::Utf8, kind);
            Utf8MemoryCase(Charset::Utf8, set, kind);
        }
    };
    using K = TextKind;
    Section(Options.Wants("utf8") ? "utf8" : "utf8-memory", [&] {
        utf8Cases("utf8", {{Charset::Win1251, K::Real}, {Charset::Koi8R, K::Real}, {Charset::Dos866, K::Real},
                   {Charset::Win1251, K::Letters}, {Charset::Koi8R, K::Letters}, {Charset::Dos866, K::Letters},
                   {Charset::Win1251, K::Typography}, {Charset::Koi8R, K::Boxes}, {Charset::Dos866, K::Boxes}},
                  {{Charset::Win1251, K::Real}, {Charset::Koi8R, K::Real}, {Charset::Dos866, K::Real},
                   {Charset::Win1251, K::Typography}, {Charset::Koi8R, K::Boxes}, {Charset::Dos866, K::Boxes}});
    });
    // The other Cyrillic pages and UTF-16 (in its two byte orders, without a mark).
    Section(Options.Wants("charsets") ? "charsets" : "charsets-memory", [&] {
        utf8Cases("charsets", {{Charset::Koi8U, K::Real}, {Charset::Iso8859_5, K::Real}, {Charset::MacCyrillic, K::Real},
                   {Charset::Cp1125, K::Real}, {Charset::Utf16LE, K::Real}, {Charset::Utf16BE, K::Real},
                   {Charset::Koi8U, K::Letters}, {Charset::Iso8859_5, K::Letters},
                   {Charset::MacCyrillic, K::Letters}, {Charset::Cp1125, K::Letters}, {Charset::Utf16LE, K::Letters},
                   {Charset::Utf16BE, K::Letters}, {Charset::MacCyrillic, K::Typography},
                   {Charset::Koi8U, K::Boxes}, {Charset::Cp1125, K::Boxes}},
                  {{Charset::Koi8U, K::Real}, {Charset::Iso8859_5, K::Real}, {Charset::MacCyrillic, K::Real},
                   {Charset::Cp1125, K::Real}, {Charset::MacCyrillic, K::Typography}, {Charset::Koi8U, K::Boxes},
                   {Charset::Cp1125, K::Boxes}});
    });
#if defined(RUCONV_BENCH_WINDOW)
    Section("window", WindowBench);
#endif
    Section("batch", BatchBench);
    Section("batch-files", BatchFilesBench);
    Section("memory", PeakMemoryBench);
    Section("repair", [] {
        if (!RepairBench(std::min<std::uint64_t>(Options.fileSize, 64 * MiB), Options.rounds))
            Fail("repair: a repair did not give the right text back");
    });

    if (!Goals.empty()) {
        std::printf("\ngoals (median of the per-round ratios)\n");
        for (const GoalLine& g : Goals)
            std::printf("  %s\n", g.text.c_str());
    }
    std::printf("\n%s\n", Failed ? "FAILED: a contender gave a wrong output or could not run (see above)"
                                 : "every contender's output checked: all right");
    std::error_code ec;
    fs::remove_all(TempDir, ec);
    return Failed ? 1 : status;
}
