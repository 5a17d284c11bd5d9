// How fast the recoder is against the floors it cannot beat: memcpy for the
// kernels, a plain block copy of the file for the job, and glibc's iconv(3)
// as the common way to do the same; what the window's event pump costs; and
// how much memory a big conversion takes. Run it with no arguments; every
// comparison is a ratio measured in the same run on the same data.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <iconv.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "recode/kernels.h"
#include "recode/recode.h"

#if defined(RUCONV_BENCH_WINDOW)
#include <QApplication>

#include "window/form1.h"
#endif

namespace {

namespace fs = std::filesystem;
using recode::Direction;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;
constexpr std::uint64_t FileSize = 256 * MiB;
constexpr std::uint64_t BigFileSize = 1024 * MiB;

fs::path TempDir;

// ---- the data: Russian text, letters and ASCII only, in a direction's source page

using Page = recode::CodePage;
using recode::SourceOf;
using recode::TargetOf;

const char* IconvName(Page page)
{
    switch (page) {
    case Page::Win1251: return "CP1251";
    case Page::Koi8R: return "KOI8-R";
    case Page::Dos866: return "CP866";
    }
    return "";
}

// Words of 1..11 letters of А..я, mostly lower case, between spaces,
// punctuation, the odd number and line ends: about four bytes in five are
// letters, as in ordinary prose.
Bytes MakeText(Page page, std::size_t n)
{
    std::uint8_t letter[64];
    for (int i = 0; i < 64; ++i) {
        const auto win = static_cast<std::int16_t>(192 + i);
        letter[i] = static_cast<std::uint8_t>(page == Page::Win1251   ? win
                                              : page == Page::Koi8R ? recode::RecodeByte(recode::W_U, win)
                                                                  : recode::RecodeByte(recode::W_D, win));
    }
    std::mt19937 gen(1251u);
    Bytes text;
    text.reserve(n + 32);
    std::size_t column = 0;
    while (text.size() < n) {
        const unsigned length = 1 + gen() % 11;
        const bool capital = gen() % 12 == 0;
        for (unsigned i = 0; i < length; ++i)
            text.push_back(letter[(i == 0 && capital ? 0 : 32) + gen() % 32]);
        column += length + 1;
        const unsigned r = gen() % 40;
        if (r == 0)
            text.push_back(','), ++column;
        else if (r == 1)
            text.push_back('.'), ++column;
        else if (r == 2)
            for (char c : std::to_string(gen() % 2000))
                text.push_back(static_cast<std::uint8_t>(c)), ++column;
        if (column > 70) {
            text.push_back('\r');
            text.push_back('\n');
            column = 0;
        } else {
            text.push_back(' ');
        }
    }
    text.resize(n);
    return text;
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

// A text file of the given size in the page, made once a run.
const fs::path& TextFile(Page page, std::uint64_t size)
{
    static std::map<std::pair<Page, std::uint64_t>, fs::path> made;
    auto& path = made[{page, size}];
    if (path.empty()) {
        path = TempDir / ("text-" + std::string(IconvName(page)) + "-" + std::to_string(size >> 20) + "MiB.txt");
        const Bytes block = MakeText(page, 4 * MiB);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot create " + path.string());
        for (std::uint64_t done = 0; done < size; done += block.size())
            WriteAll(fd, block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done)));
        ::close(fd);
    }
    return path;
}

// ---- what the job is held against

double Seconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

int OpenIn(const fs::path& p)
{
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + p.string());
    return fd;
}

int OpenOut(const fs::path& p)
{
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + p.string());
    return fd;
}

// A plain user-space copy, reading and writing in blocks of the given sizes.
// With 128 KiB blocks: the floor for any program that has to look at every
// byte. With 10000-byte writes: the floor for a job that wrote each finished
// chunk on its own, which ours no longer does.
void CopyFile(const fs::path& in, const fs::path& out, std::size_t readBlock, std::size_t writeBlock)
{
    const int src = OpenIn(in), dst = OpenOut(out);
    Bytes buffer(readBlock);
    for (;;) {
        const ssize_t r = ::read(src, buffer.data(), readBlock);
        if (r < 0)
            throw std::runtime_error("read failed");
        if (r == 0)
            break;
        for (std::size_t at = 0; at < static_cast<std::size_t>(r); at += writeBlock)
            WriteAll(dst, buffer.data() + at, std::min(writeBlock, static_cast<std::size_t>(r) - at));
    }
    ::close(src);
    ::close(dst);
}

// glibc's iconv(3) streaming the same file in 128 KiB blocks.
void IconvFile(const fs::path& in, const fs::path& out, Page from, Page to)
{
    const iconv_t cd = ::iconv_open(IconvName(to), IconvName(from));
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv_open failed");
    const int src = OpenIn(in), dst = OpenOut(out);
    constexpr std::size_t Block = 128 * KiB;
    Bytes inBuf(Block), outBuf(Block);
    for (;;) {
        const ssize_t r = ::read(src, inBuf.data(), Block);
        if (r < 0)
            throw std::runtime_error("read failed");
        if (r == 0)
            break;
        char* ip = reinterpret_cast<char*>(inBuf.data());
        std::size_t left = static_cast<std::size_t>(r);
        while (left > 0) {
            char* op = reinterpret_cast<char*>(outBuf.data());
            std::size_t room = outBuf.size();
            if (::iconv(cd, &ip, &left, &op, &room) == static_cast<std::size_t>(-1) && errno != E2BIG)
                throw std::runtime_error("iconv failed: " + std::string(std::strerror(errno)));
            WriteAll(dst, outBuf.data(), outBuf.size() - room);
        }
    }
    ::close(src);
    ::close(dst);
    ::iconv_close(cd);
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

// Every contender starts from a missing output, so none pays for emptying
// the previous one.
void Fresh(const fs::path& out)
{
    std::error_code ec;
    fs::remove(out, ec);
}

// ---- 1. the kernels beside memcpy

void KernelBench(benchmark::State& state, recode::Kernel kernel, Direction d, std::size_t size)
{
    const Bytes in = MakeText(SourceOf(d), size);
    Bytes out(size, 0);
    for (auto _ : state) {
        kernel.translate(d, in.data(), out.data(), size);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["SI_bytes_per_second"] = benchmark::Counter(static_cast<double>(state.iterations() * size),
                                                benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

void MemcpyBench(benchmark::State& state, std::size_t size)
{
    const Bytes in = MakeText(Page::Win1251, size);
    Bytes out(size, 0);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), size);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["SI_bytes_per_second"] = benchmark::Counter(static_cast<double>(state.iterations() * size),
                                                benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

// ---- 2. the whole job beside the copies and iconv, taken in turn each round

void FileBench(benchmark::State& state, Direction d)
{
    const fs::path& in = TextFile(SourceOf(d), FileSize);
    const fs::path out = TempDir / "out.txt";
    NullView view;
    std::vector<double> job, copy128k, copy10000, chunkWrites, iconv;
    // The first big write of a process runs slower; let it be none of these.
    Fresh(out);
    CopyFile(in, out, 128 * KiB, 128 * KiB);
    for (auto _ : state) {
        Fresh(out);
        copy128k.push_back(Seconds([&] { CopyFile(in, out, 128 * KiB, 128 * KiB); }));
        Fresh(out);
        copy10000.push_back(Seconds([&] { CopyFile(in, out, recode::ChunkSize, recode::ChunkSize); }));
        Fresh(out);
        chunkWrites.push_back(Seconds([&] { CopyFile(in, out, 100 * recode::ChunkSize, recode::ChunkSize); }));
        Fresh(out);
        iconv.push_back(Seconds([&] { IconvFile(in, out, SourceOf(d), TargetOf(d)); }));
        Fresh(out);
        job.push_back(Seconds([&] { Convert(in, out, d, view); }));
        state.SetIterationTime(job.back());
    }
    Fresh(out);
    const double j = Median(job);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize));
    state.counters["job_s"] = j;
    state.counters["copy128k_s"] = Median(copy128k);
    state.counters["copy10000_s"] = Median(copy10000);
    state.counters["chunk_writes_s"] = Median(chunkWrites);
    state.counters["iconv_s"] = Median(iconv);
    state.counters["job/copy128k"] = j / Median(copy128k);
    state.counters["job/copy10000"] = j / Median(copy10000);
    state.counters["job/chunk_writes"] = j / Median(chunkWrites);
    state.counters["iconv/job"] = Median(iconv) / j;
}

// ---- 3. the window's real pump and progress display against none

#if defined(RUCONV_BENCH_WINDOW)
void WindowBench(benchmark::State& state, Direction d)
{
    const fs::path& in = TextFile(SourceOf(d), FileSize);
    const fs::path out = TempDir / "out.txt";
    Form1 form;
    form.show();
    QApplication::processEvents();
    NullView none;
    std::vector<double> window, bare;
    for (auto _ : state) {
        Fresh(out);
        bare.push_back(Seconds([&] { Convert(in, out, d, none); }));
        Fresh(out);
        window.push_back(Seconds([&] { Convert(in, out, d, form); }));
        state.SetIterationTime(window.back());
    }
    Fresh(out);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize));
    state.counters["window_s"] = Median(window);
    state.counters["no_window_s"] = Median(bare);
    state.counters["window_cost_%"] = 100 * (Median(window) / Median(bare) - 1);
}
#endif

// ---- 4. peak memory of a 1 GiB conversion, in a fresh process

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

void PeakMemoryBench(benchmark::State& state)
{
    const fs::path& in = TextFile(Page::Win1251, BigFileSize);
    const fs::path out = TempDir / "out.txt";
    long before = 0, after = 0;
    for (auto _ : state) {
        Fresh(out);
        std::string command;
        for (const std::string& part : {fs::read_symlink("/proc/self/exe").string(),
                                        std::string("--peak-memory-child"), in.string(), out.string()})
            command.append("'").append(part).append("' ");
        const auto start = std::chrono::steady_clock::now();
        FILE* child = ::popen(command.c_str(), "r");
        if (!child || std::fscanf(child, "%ld %ld", &before, &after) != 2) {
            if (child)
                ::pclose(child);
            state.SkipWithError("the measuring process failed");
            break;
        }
        ::pclose(child);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    Fresh(out);
    state.counters["baseline_MiB"] = static_cast<double>(before) / 1024;
    state.counters["peak_MiB"] = static_cast<double>(after) / 1024;
    state.counters["above_baseline_MiB"] = static_cast<double>(after - before) / 1024;
}

// A failure skips that benchmark with its reason instead of ending the run,
// so the temporary files are still removed.
template <class Body>
auto Guarded(Body body)
{
    return [body](benchmark::State& state) {
        try {
            body(state);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
    };
}

std::string SizeName(std::size_t size) { return size >= MiB ? std::to_string(size / MiB) + "MiB" : std::to_string(size / KiB) + "KiB"; }

void RegisterAll()
{
    for (const std::size_t size : {16 * KiB, 64 * MiB}) {
        benchmark::RegisterBenchmark(("memcpy/" + SizeName(size)).c_str(),
                                     Guarded([size](benchmark::State& s) { MemcpyBench(s, size); }));
        for (const recode::Kernel& k : recode::AvailableKernels())
            for (const Direction d : recode::AllDirections)
                benchmark::RegisterBenchmark(
                    ("kernel/" + std::string(k.name) + "/" + std::string(recode::DirectionName(d)) + "/" + SizeName(size))
                        .c_str(),
                    Guarded([k, d, size](benchmark::State& s) { KernelBench(s, k, d, size); }));
    }
    for (const Direction d : recode::AllDirections)
        benchmark::RegisterBenchmark(("file/" + std::string(recode::DirectionName(d)) + "/256MiB").c_str(),
                                     Guarded([d](benchmark::State& s) { FileBench(s, d); }))
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
#if defined(RUCONV_BENCH_WINDOW)
    benchmark::RegisterBenchmark("window/W_U/256MiB", Guarded([](benchmark::State& s) { WindowBench(s, recode::W_U); }))
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
#endif
    benchmark::RegisterBenchmark("peak_memory/W_U/1GiB", Guarded(PeakMemoryBench))
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

// The library's own main parses the options and runs what was registered;
// ours prepares the temporary folder and the window system around it.
#define main LibraryMain
BENCHMARK_MAIN();
#undef main

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--peak-memory-child") == 0)
        return PeakMemoryChild(argv[2], argv[3]);

#if defined(RUCONV_BENCH_WINDOW)
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
#endif

    std::string pattern = (fs::temp_directory_path() / "ruconv-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    TempDir = pattern;
    RegisterAll();
    const int status = LibraryMain(argc, argv);
    std::error_code ec;
    fs::remove_all(TempDir, ec);
    return status;
}
