// What the kernel allows a batch of small files in one folder: 1 and N
// threads doing nothing but the system calls that the command line makes
// for --beside (the plan's lookups, then each output's calls, in its
// order), beside the least a copy does. No recoding, no messages: the
// speed-up measured here is the ceiling of the real batch's. Built with the
// benchmark, which runs it beside the program as
//   ruconv_batch_ceiling --calls FILES THREADS   (in the batch's folder)
// and alone it compares the ways of making the outputs:
//   ruconv_batch_ceiling [FOLDER] [FILES] [SIZE] [ROUNDS] [THREADS]
// with FOLDER on a tmpfs (default /dev/shm).
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Batch {
    std::string folder;
    std::vector<std::string> inputs, outputs;
    std::size_t size = 4096;
};

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::perror(what);
        std::exit(1);
    }
}

// The plan's lookups of a file: the input's identity, whether its output's
// name is free.
void Plan(const Batch& b, std::size_t i)
{
    struct stat st {};
    Check(::stat(b.inputs[i].c_str(), &st) == 0, "stat");
    Check(::lstat(b.outputs[i].c_str(), &st) != 0 && errno == ENOENT, "lstat output");
}

// One output made as the command line makes it for --beside: the input
// looked up and opened, an unnamed file in the folder, the data, and the
// name linked in. Before: the folder opened for every output and its
// identity asked; now: held, and looked up by name.
void Ours(const Batch& b, std::size_t i, int heldFolder, std::vector<char>& buffer)
{
    struct stat st {};
    Check(::stat(b.inputs[i].c_str(), &st) == 0, "stat");
    const int in = ::open(b.inputs[i].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    Check(in >= 0 && ::fstat(in, &st) == 0, "open input");
    if (heldFolder >= 0)
        Check(::stat(".", &st) == 0, "stat folder");
    const int folder = heldFolder >= 0 ? heldFolder : ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Check(folder >= 0, "open folder");
    const int out = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    Check(out >= 0, "O_TMPFILE");
    // As the program reads: whole blocks, and once more to see the end.
    for (ssize_t got; (got = ::read(in, buffer.data(), buffer.size())) != 0;) {
        Check(got > 0, "read");
        Check(::write(out, buffer.data(), static_cast<std::size_t>(got)) == got, "write");
        if (static_cast<std::size_t>(got) < buffer.size())
            Check(::read(in, buffer.data(), buffer.size()) == 0, "read to the end");
        if (static_cast<std::size_t>(got) < buffer.size())
            break;
    }
    ::close(in);
    Check(::fsync(out) == 0, "fsync");
    Check(::linkat(out, "", folder, b.outputs[i].c_str(), AT_EMPTY_PATH) == 0, "linkat");
    ::close(out);
    if (heldFolder < 0) {
        Check(::fstat(folder, &st) == 0, "fstat folder");
        ::close(folder);
    }
}

// The least a copy does: the input opened, the output made under its name
// (O_CREAT | O_EXCL), the data, both closed.
void Copy(const Batch& b, std::size_t i, int folder, std::vector<char>& buffer)
{
    struct stat st {};
    const int in = ::open(b.inputs[i].c_str(), O_RDONLY | O_CLOEXEC);
    Check(in >= 0 && ::fstat(in, &st) == 0, "open input");
    const int out = ::openat(folder, b.outputs[i].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    Check(out >= 0, "create");
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    Check(got == static_cast<ssize_t>(b.size), "read");
    Check(::write(out, buffer.data(), static_cast<std::size_t>(got)) == got, "write");
    ::close(out);
    ::close(in);
}

// Seconds for every file of the batch on threads threads.
double Run(const Batch& b, unsigned threads, bool ownTables,
           const std::function<void(std::size_t, std::vector<char>&)>& one, bool plan)
{
    std::atomic<std::size_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    // The plan's lookups first, all before any output, on as many threads
    // as the program's plan takes (at most four).
    if (plan) {
        auto planner = [&] {
            for (std::size_t i; (i = next.fetch_add(1)) < b.inputs.size();)
                Plan(b, i);
        };
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < std::min(threads, 4u); ++t)
            pool.emplace_back(planner);
        planner();
        for (auto& t : pool)
            t.join();
        next = 0;
    }
    auto worker = [&] {
        // A descriptor table of the thread's own: the process's one lock
        // on it is then not shared.
        if (ownTables)
            Check(::unshare(CLONE_FILES) == 0, "unshare");
        std::vector<char> buffer(65536);
        for (std::size_t i; (i = next.fetch_add(1)) < b.inputs.size();)
            one(i, buffer);
    };
    if (threads <= 1) {
        worker();
    } else {
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back(worker);
        for (auto& t : pool)
            t.join();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Clean(const Batch& b)
{
    for (const auto& o : b.outputs)
        ::unlink(o.c_str());
}

} // namespace

// The benchmark's contender: in the current folder, the files t0.txt ..
// tN-1.txt, as the command line does them with --beside (the plan's lookups,
// then the work), on threads threads.
int CallsOnly(std::size_t files, unsigned threads)
{
    Batch b;
    for (std::size_t i = 0; i < files; ++i) {
        b.inputs.push_back(std::string("t").append(std::to_string(i)).append(".txt"));
        b.outputs.push_back(std::string("t").append(std::to_string(i)).append("_KOI8.txt"));
    }
    const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Check(here >= 0, "folder");
    Run(b, threads, false, [&](std::size_t i, std::vector<char>& buf) { Ours(b, i, here, buf); }, true);
    Check(::fsync(here) == 0, "fsync folder");
    ::close(here);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--calls") == 0)
        return CallsOnly(std::strtoul(argv[2], nullptr, 10), static_cast<unsigned>(std::atoi(argv[3])));
    const std::string where = argc > 1 ? argv[1] : "/dev/shm";
    const std::size_t files = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10000;
    Batch b;
    b.size = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 4096;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 7;
    const unsigned many = argc > 5 ? static_cast<unsigned>(std::atoi(argv[5])) : 8;
    std::string folder = where + "/ceiling-XXXXXX";
    Check(::mkdtemp(folder.data()) != nullptr, "mkdtemp");
    Check(::chdir(folder.c_str()) == 0, "chdir");
    const std::string text(b.size, 'x');
    for (std::size_t i = 0; i < files; ++i) {
        b.inputs.push_back(std::string("t").append(std::to_string(i)).append(".txt"));
        b.outputs.push_back(std::string("t").append(std::to_string(i)).append("_KOI8.txt"));
        const int fd = ::open(b.inputs.back().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        Check(fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()), "lay");
        ::close(fd);
    }
    Check(::mkdir("cp", 0755) == 0, "mkdir");
    const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int copies = ::open("cp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Check(here >= 0 && copies >= 0, "folders");
    struct Way {
        const char* name;
        bool plan, ownTables;
        std::function<void(std::size_t, std::vector<char>&)> one;
    };
    const Way ways[] = {
        {"before: plan, then work", true, false, [&](std::size_t i, std::vector<char>& buf) { Ours(b, i, -1, buf); }},
        {"now: plan, then work", true, false, [&](std::size_t i, std::vector<char>& buf) { Ours(b, i, here, buf); }},
        {"now: work only", false, false, [&](std::size_t i, std::vector<char>& buf) { Ours(b, i, here, buf); }},
        {"now, own descriptor tables", true, true,
         [&](std::size_t i, std::vector<char>& buf) { Ours(b, i, here, buf); }},
        {"least copy, another folder", false, false,
         [&](std::size_t i, std::vector<char>& buf) { Copy(b, i, copies, buf); }},
        {"least copy, same folder", false, false,
         [&](std::size_t i, std::vector<char>& buf) { Copy(b, i, here, buf); }},
    };
    std::printf("%zu files of %zu bytes in %s, median of %d rounds; load %s", files, b.size, folder.c_str(), rounds,
                [] {
                    static char line[128] = "?\n";
                    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
                        if (!std::fgets(line, sizeof line, f))
                            std::strcpy(line, "?\n");
                        std::fclose(f);
                    }
                    return line;
                }());
    std::printf("  %-30s %10s %10s %12s %12s %8s\n", "", "1 thread s", "N s", "1: files/s", "N: files/s", "1 / N");
    for (const Way& w : ways) {
        std::vector<double> one, all;
        for (int r = 0; r < rounds; ++r) {
            // Side by side, alternating, so that the machine's load falls on both alike.
            one.push_back(Run(b, 1, w.ownTables, w.one, w.plan));
            Clean(b);
            for (const auto& o : b.outputs)
                ::unlinkat(copies, o.c_str(), 0);
            all.push_back(Run(b, many, w.ownTables, w.one, w.plan));
            Clean(b);
            for (const auto& o : b.outputs)
                ::unlinkat(copies, o.c_str(), 0);
        }
        std::sort(one.begin(), one.end());
        std::sort(all.begin(), all.end());
        const double t1 = one[one.size() / 2], tn = all[all.size() / 2];
        std::printf("  %-30s %10.4f %10.4f %12.0f %12.0f %8.2f\n", w.name, t1, tn, files / t1, files / tn, t1 / tn);
    }
    std::printf("  (N = %u threads)\n", many);
    for (const auto& in : b.inputs)
        ::unlink(in.c_str());
    ::rmdir("cp");
    ::close(here);
    ::close(copies);
    Check(::chdir("/") == 0, "chdir");
    ::rmdir(folder.c_str());
    return 0;
}
