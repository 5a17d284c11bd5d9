// The file job through a recording view: what the window is told, in what
// order, what the output holds at every event pump, and every failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "recode/recode.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Passed by reference to ConvertFile, it turns each callback into one short string, so a test can
// compare the whole order of calls with a plain list. Nothing clears it between runs: a test that
// converts more than once assigns a new one and then sets output again.
struct RecordingView : recode::JobView {
    std::vector<std::string> events;
    std::vector<std::uintmax_t> sizesAtPump;  // the output's size on disk at each stop question
    fs::path output;
    // Answers each stop question, numbered from 1.
    std::function<recode::StopRequest(int pump)> onPump;
    int pumps = 0;
    std::uint64_t lastPosition = 0;
    int lastPercent = -1;

    void Started(std::uint64_t length) override { events.push_back("started " + std::to_string(length)); }
    void Progressed(std::uint64_t position, int percent) override
    {
        events.push_back("at " + std::to_string(position) + " " + std::to_string(percent) + "%");
        lastPosition = position;
        lastPercent = percent;
    }
    recode::StopRequest StopRequested() override
    {
        events.push_back("pump");
        // The error code keeps file_size from throwing out through the running job. For an empty
        // or missing path the recorded size is then the largest uintmax_t.
        std::error_code ec;
        sizesAtPump.push_back(fs::file_size(output, ec));
        ++pumps;
        // Calling an empty std::function throws, so a test that sets no handler gets None and the
        // job runs to its end. The count was raised just before, which makes the first question
        // number 1.
        return onPump ? onPump(pumps) : recode::StopRequest::None;
    }
};

// A failure as data, in one line: which step, which file, why, how much was written.
std::string Described(const recode::ConvertResult& r)
{
    // The failure's numeric value is the index, so the strings must stand in the order of the
    // enum's values, and a value beyond the last entry would read past the array.
    static const char* const kinds[] = {"none",       "open input",   "same file",    "create output",
                                        "read input", "write output", "finish output"};
    return std::string(kinds[static_cast<int>(r.failure)]) + " \"" + r.file.string() + "\": " + r.error.message() +
           " (" + std::to_string(r.bytesWritten) + " of " + std::to_string(r.length) + ")";
}

class JobTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: the folder must come first, since
    // dir is taken from it and in and out are built from dir.
    TempFolder temp;
    const fs::path dir = temp.path();
    const fs::path in = dir / "in.txt", out = dir / "out.txt";
    RecordingView view;

    void SetUp() override { view.output = out; }

    static void Write(const fs::path& p, const Bytes& bytes)
    {
        // Opening for output empties an existing file, so a second Write replaces the first. The
        // stream closes on return, which puts all the bytes in the file before the job opens it.
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static Bytes Read(const fs::path& p)
    {
        std::ifstream f(p, std::ios::binary);
        // Stream buffer iterators take raw bytes and skip no white space. A file that cannot be
        // opened reads as empty.
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    static Bytes Text(std::size_t n)
    {
        // Windows-1251 Cyrillic letters with ASCII between them.
        Bytes b(n);
        // Position 0 gives 192, 1 gives 197, 6 a space and 14 gives 198. The pattern repeats every
        // 448 bytes, which does not divide the 10000 of a chunk, so a chunk written twice or out
        // of place shows up in a comparison.
        for (std::size_t i = 0; i < n; ++i)
            b[i] = static_cast<std::uint8_t>(i % 7 == 6 ? ' ' : 192 + (i * 5) % 64);
        return b;
    }
    // The expected output, made one byte at a time through RecodeByte with no chunks involved. It
    // works on its own copy, so the caller's input stays as it was.
    static Bytes Translated(recode::Direction d, Bytes b)
    {
        for (auto& c : b)
            c = static_cast<std::uint8_t>(recode::RecodeByte(d, c));
        return b;
    }
    recode::ConvertResult Run(recode::Direction d = recode::W_U) { return recode::ConvertFile(in, out, d, view); }
};

TEST_F(JobTest, EmptyFileGivesEmptyOutputAndReportsNoProgress)
{
    Write(in, {});
    const auto r = Run();
    EXPECT_EQ(r.outcome, recode::Outcome::Finished);
    EXPECT_EQ(r.failure, recode::Failure::None);
    EXPECT_EQ(r.length, 0u);
    // Existence is checked first because file_size without an error code throws on a missing file.
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(fs::file_size(out), 0u);
    EXPECT_EQ(view.events, (std::vector<std::string>{"started 0", "pump"}));
}

// Progress comes once a chunk, after it is translated and before its stop question.
TEST_F(JobTest, ProgressIsReportedAtTheEndOfEachChunk)
{
    // Percentages are cut down, not rounded: 20000 of 30001 is 66.7 and is told as 66, and 30000
    // of 30001 is still 99, so 100 appears only with the last byte.
    struct Case {
        std::size_t size;
        std::vector<std::string> events;
    } const cases[] = {
        {3, {"started 3", "at 3 100%", "pump"}},
        {25000, {"started 25000", "at 10000 40%", "pump", "at 20000 80%", "pump", "at 25000 100%", "pump"}},
        {30001, {"started 30001", "at 10000 33%", "pump", "at 20000 66%", "pump", "at 30000 99%", "pump",
                 "at 30001 100%", "pump"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        view = RecordingView{};
        view.output = out;
        Write(in, Text(c.size));
        Run();
        EXPECT_EQ(view.events, c.events);
    }
    // The loop above looks only at events. This run checks the content against literal values, so
    // it does not lean on RecodeByte as Translated does.
    Write(in, {0xC0, 0xC1, 0xC2});
    Run();
    EXPECT_EQ(Read(out), (Bytes{225, 226, 247}));
}

// Chunks are written together for speed, but never split: at every pump the
// file holds whole finished chunks and nothing beyond them.
TEST_F(JobTest, ChunkBoundariesOnePumpPerChunkAndOnlyWholeChunksInTheFile)
{
    // The pumps are the size divided by 10000, rounded up: 10000 needs one and no empty chunk
    // after it, 10001 needs two, and 1234567 needs 124, the last for 4567 bytes.
    struct Case {
        std::size_t size;
        int pumps;
    } const cases[] = {{1, 1}, {9999, 1}, {10000, 1}, {10001, 2}, {25000, 3}, {30000, 3}, {1234567, 124}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        view = RecordingView{};
        view.output = out;
        const Bytes input = Text(c.size);
        Write(in, input);
        const auto r = Run(recode::W_D);
        EXPECT_EQ(r.outcome, recode::Outcome::Finished);
        EXPECT_EQ(r.failure, recode::Failure::None);
        EXPECT_FALSE(r.interrupted);
        EXPECT_EQ(r.bytesWritten, c.size);
        EXPECT_EQ(r.length, c.size);
        ASSERT_EQ(view.pumps, c.pumps);
        for (std::size_t k = 0; k < view.sizesAtPump.size(); ++k) {
            // What has been translated by pump k + 1. The file may lag behind this but not run
            // ahead: with 25000 bytes, the second pump may find 0, 10000 or 20000 on disk, but not
            // 15000 or 25000. Only the final short chunk may end off a chunk boundary.
            const auto finished = std::min<std::uintmax_t>((k + 1) * recode::ChunkSize, c.size);
            const auto held = view.sizesAtPump[k];
            EXPECT_LE(held, finished) << "pump " << k + 1;
            EXPECT_TRUE(held % recode::ChunkSize == 0 || held == finished) << "pump " << k + 1 << " holds " << held;
        }
        EXPECT_EQ(Read(out), Translated(recode::W_D, input));
        EXPECT_EQ(view.lastPosition, c.size);
        EXPECT_EQ(view.lastPercent, 100);
    }
}

// What the window asks at each pump, and what the job must then leave: the
// file holds exactly the chunks finished, including the one whose pump asked
// to stop, and the result says how far it got.
struct StopCase {
    std::string name;
    std::size_t size;
    recode::Direction direction;
    int stopAt;  // the pump that asks to stop; 0: none does
    recode::StopRequest request;
    recode::Outcome outcome;
    std::size_t kept;
    int pumps;
    int percent;  // as the user is told it
};
// Googletest finds this by the argument's type, so it must stay in StopCase's namespace. Without
// it a failing row is printed as raw bytes.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

std::vector<StopCase> StopCases()
{
    using recode::Outcome;
    using recode::StopRequest;
    // A stop asked at the last pump still counts as a stop: the 10000 and 7 byte rows end as
    // Interrupted with everything converted. In the last row 20000 of 35000 is 57.1, told as 57.
    std::vector<StopCase> cases = {
        {"InterruptAtFirstOfThreeChunks", 25000, recode::W_U, 1, StopRequest::Interrupt, Outcome::Interrupted, 10000, 1, 40},
        {"InterruptAtOnlyWholeChunk", 10000, recode::W_U, 1, StopRequest::Interrupt, Outcome::Interrupted, 10000, 1, 100},
        {"InterruptAtOnlyShortChunk", 7, recode::W_U, 1, StopRequest::Interrupt, Outcome::Interrupted, 7, 1, 100},
        {"NoStopRequestCarriesOn", 25000, recode::W_U, 0, StopRequest::None, Outcome::Finished, 25000, 3, 100},
        {"AbandonedByTheWindowAfterWholeChunks", 35000, recode::W_U, 2, StopRequest::Abandon, Outcome::Abandoned, 20000, 2, 57},
    };
    // Before, at and past the points where the job writes its gathered chunks out.
    constexpr std::size_t big = 2500123;
    for (const StopRequest request : {StopRequest::Interrupt, StopRequest::Abandon}) {
        const bool abandon = request == StopRequest::Abandon;
        for (const int stopAt : {1, 2, 3, 7, 8, 99, 100, 101, 150, 201, 250, 251}) {
            // The size makes 250 whole chunks and one of 123 bytes, so pump 251 would give 2510000
            // and is capped at 2500123. Pump 250 keeps 2500000, which is 99.995 percent and told
            // as 99.
            const std::size_t kept = std::min<std::size_t>(static_cast<std::size_t>(stopAt) * recode::ChunkSize, big);
            const auto percent = static_cast<int>(100.0 * static_cast<double>(kept) / static_cast<double>(big));
            cases.push_back({std::string(abandon ? "AbandonAtPump" : "InterruptAtPump") + std::to_string(stopAt), big,
                             recode::U_D, stopAt, request, abandon ? Outcome::Abandoned : Outcome::Interrupted, kept,
                             stopAt, percent});
        }
    }
    return cases;
}

// JobTest already derives from testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class JobStopTest : public JobTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(JobStopTest, LeavesExactlyTheFinishedChunks)
{
    const StopCase& c = GetParam();
    // Pumps count from 1, so a stopAt of 0 matches none and the job finishes.
    view.onPump = [&c](int pump) { return pump == c.stopAt ? c.request : recode::StopRequest::None; };
    const Bytes input = Text(c.size);
    Write(in, input);
    const auto r = Run(c.direction);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.failure, recode::Failure::None);
    // Only Interrupt sets this flag. An abandoned job also stops early, but is told apart by its
    // outcome alone.
    EXPECT_EQ(r.interrupted, c.request == recode::StopRequest::Interrupt);
    EXPECT_EQ(r.bytesWritten, c.kept);
    EXPECT_EQ(r.length, c.size);
    EXPECT_EQ(view.pumps, c.pumps);
    EXPECT_EQ(view.lastPosition, c.kept);
    EXPECT_EQ(recode::Percent(r.bytesWritten, r.length), c.percent);
    // An exact match also proves that chunks gathered in memory were written before the job
    // returned, and that nothing after the stopping chunk was.
    EXPECT_EQ(Read(out), Translated(c.direction, Bytes(input.begin(), input.begin() + static_cast<long>(c.kept))));
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, JobStopTest, ::testing::ValuesIn(StopCases()),
                         [](const ::testing::TestParamInfo<StopCase>& row) { return row.param.name; });

// A big file (16 MB or more) is read and translated ahead on a second thread
// once its reads move whole blocks (after 127 chunks here): the view hears the same, on its
// own thread, and the file holds the same. Stops before and after that
// point, at and past the ends of the blocks read ahead, and at the last,
// short chunk.
struct BigStopCase {
    recode::StopRequest request;  // None: no stop
    int stopAt;
};
void PrintTo(const BigStopCase& c, std::ostream* os) { *os << c.stopAt; }

std::vector<BigStopCase> BigStopCases()
{
    std::vector<BigStopCase> cases = {{recode::StopRequest::None, 0}};
    for (const auto request : {recode::StopRequest::Interrupt, recode::StopRequest::Abandon})
        for (const int stopAt : {1, 2, 100, 127, 128, 129, 199, 200, 201, 202, 301, 400, 401, 1600, 1601})
            cases.push_back({request, stopAt});
    return cases;
}

class JobBigStopTest : public JobTest, public ::testing::WithParamInterface<BigStopCase> {};

TEST_P(JobBigStopTest, LeavesExactlyTheFinishedChunksAtEveryPump)
{
    const BigStopCase& c = GetParam();
    constexpr std::size_t size = 16000123;  // 1601 chunks, the last short
    view.onPump = [&c](int pump) { return pump == c.stopAt ? c.request : recode::StopRequest::None; };
    const Bytes input = Text(size);
    Write(in, input);
    const auto r = Run(recode::D_U);

    const bool stops = c.request != recode::StopRequest::None;
    const std::size_t kept = stops ? std::min<std::size_t>(static_cast<std::size_t>(c.stopAt) * recode::ChunkSize, size)
                                   : size;
    EXPECT_EQ(r.outcome, !stops ? recode::Outcome::Finished
                         : c.request == recode::StopRequest::Interrupt ? recode::Outcome::Interrupted
                                                                       : recode::Outcome::Abandoned);
    EXPECT_EQ(r.failure, recode::Failure::None);
    EXPECT_EQ(r.interrupted, c.request == recode::StopRequest::Interrupt);
    EXPECT_EQ(r.bytesWritten, kept);
    EXPECT_EQ(view.pumps, stops ? c.stopAt : 1601);
    EXPECT_EQ(view.lastPosition, kept);
    // Progress once a chunk, in order, each before its pump.
    ASSERT_EQ(view.events.size(), 1 + 2 * static_cast<std::size_t>(view.pumps));
    for (int k = 0; k < view.pumps; ++k) {
        const auto position = std::min<std::size_t>(static_cast<std::size_t>(k + 1) * recode::ChunkSize, size);
        ASSERT_EQ(view.events[1 + 2 * static_cast<std::size_t>(k)],
                  "at " + std::to_string(position) + " " + std::to_string(recode::Percent(position, size)) + "%");
        ASSERT_EQ(view.events[2 + 2 * static_cast<std::size_t>(k)], "pump");
    }
    for (std::size_t k = 0; k < view.sizesAtPump.size(); ++k) {
        const auto finished = std::min<std::uintmax_t>((k + 1) * recode::ChunkSize, size);
        const auto held = view.sizesAtPump[k];
        EXPECT_LE(held, finished) << "pump " << k + 1;
        EXPECT_TRUE(held % recode::ChunkSize == 0 || held == finished) << "pump " << k + 1 << " holds " << held;
    }
    EXPECT_TRUE(Read(out) == Translated(recode::D_U, Bytes(input.begin(), input.begin() + static_cast<long>(kept))));
}

INSTANTIATE_TEST_SUITE_P(Rows, JobBigStopTest, ::testing::ValuesIn(BigStopCases()),
                         [](const ::testing::TestParamInfo<BigStopCase>& row) {
                             const auto& c = row.param;
                             return (c.request == recode::StopRequest::None        ? std::string("NoStop")
                                                : c.request == recode::StopRequest::Interrupt ? "InterruptAtPump"
                                                                                              : "AbandonAtPump") +
                                    (c.stopAt > 0 ? std::to_string(c.stopAt) : "");
                         });

// A slow output still gets a write per chunk while a big file is read ahead:
// a stop asked for while the job waits on the output is heard once the chunk
// in progress is out, not after a block of them. The output is a pipe taken
// at about 4 MB a second, each chunk's write slower than the pace lets the
// writes grow; the request comes once 2 MB are out, well after the reads
// went to their own thread.
TEST_F(JobTest, BigFileToASlowOutputAnswersWithinAChunk)
{
    constexpr std::size_t step = 4000, requestAt = 2000000;
    const Bytes input = Text(16000123);
    Write(in, input);
    const fs::path fifo = dir / "slow";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Open before the job opens its end, which would be refused without a reader.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<std::size_t> taken{0}, takenAtRequest{0};
    std::atomic<bool> requested{false}, quick{false};
    Bytes received;
    std::thread drain([&] {
        bool writerSeen = false;
        for (;;) {
            std::uint8_t buffer[step];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                writerSeen = true;
                received.insert(received.end(), buffer, buffer + got);
                taken += static_cast<std::size_t>(got);
                if (!requested && taken >= requestAt) {
                    takenAtRequest = taken.load();
                    requested = true;
                }
                if (!quick)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // Nothing now, or no writer: not yet come, or gone for good.
            if (got == 0 && (writerSeen || quick))
                return;
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, 10);
        }
    });
    std::size_t takenAtAnswer = 0;
    view.output = fifo;
    view.onPump = [&](int) {
        if (!requested)
            return recode::StopRequest::None;
        takenAtAnswer = taken;
        return recode::StopRequest::Interrupt;
    };
    const auto r = recode::ConvertFile(in, fifo, recode::W_U, view);
    quick = true;
    drain.join();
    ::close(fd);
    if (r.failure == recode::Failure::CreateOutput)
        GTEST_SKIP() << "this file layer takes no pipe for an output: " << r.error.message();

    EXPECT_EQ(r.outcome, recode::Outcome::Interrupted);
    ASSERT_GE(takenAtAnswer, takenAtRequest.load());
    // The drain sets the request just after its read, so a pump can come
    // between them and let one more chunk go: two chunks at most, where
    // writes gathered into blocks answer a megabyte late.
    EXPECT_LE(takenAtAnswer - takenAtRequest, 2 * recode::ChunkSize + 2 * step)
        << "the job answered " << takenAtAnswer - takenAtRequest << " bytes after the request";
    EXPECT_EQ(r.bytesWritten % recode::ChunkSize, 0u);
    EXPECT_EQ(received.size(), r.bytesWritten);
    EXPECT_TRUE(received == Translated(recode::W_U, Bytes(input.begin(), input.begin() + static_cast<long>(received.size()))));
}

TEST_F(JobTest, LargeRandomFileMatchesTheRulesInEveryDirection)
{
    std::mt19937 gen(20261222u);
    // The shift binds tighter than the or, giving 1060921 bytes: 106 whole chunks and a short one
    // of 921.
    Bytes input(1 << 20 | 12345);
    for (auto& b : input)
        b = static_cast<std::uint8_t>(gen());
    Write(in, input);
    for (const auto d : recode::AllDirections) {
        SCOPED_TRACE(recode::DirectionName(d));
        view = RecordingView{};
        view.output = out;
        const auto r = Run(d);
        EXPECT_EQ(r.outcome, recode::Outcome::Finished);
        EXPECT_EQ(r.bytesWritten, input.size());
        EXPECT_TRUE(Read(out) == Translated(d, input));
    }
}

// ---- failures: which step, which file and why, as data; nothing lost ----

TEST_F(JobTest, InputThatCannotBeReadLeavesTheOutputAlone)
{
    const Bytes previous = {'k', 'e', 'e', 'p'};
    struct Case {
        std::string name;
        // Called twice for each case, without and then with an existing output. The second
        // create_directory finds the folder there and reports no error, and the second mkfifo
        // fails with its result ignored, leaving the first pipe in use.
        std::function<fs::path(const fs::path& dir)> make;
        std::string reason;
    } const cases[] = {
        {"missing", [](const fs::path& d) { return d / "nothing.txt"; }, "No such file or directory"},
        {"directory", [](const fs::path& d) { fs::create_directory(d / "sub"); return d / "sub"; }, "Is a directory"},
        {"fifo",
         [](const fs::path& d) {
             ::mkfifo((d / "pipe").c_str(), 0600);
             // Nothing writes to this pipe, so an ordinary blocking open for reading would hang
             // the test here.
             return d / "pipe";
         },
         "Not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool outputExists : {false, true}) {
            view = RecordingView{};
            view.output = out;
            fs::remove(out);
            if (outputExists)
                Write(out, previous);
            const fs::path input = c.make(dir);
            const auto r = recode::ConvertFile(input, out, recode::W_U, view);
            EXPECT_EQ(r.outcome, recode::Outcome::Failed);
            EXPECT_EQ(Described(r), "open input \"" + input.string() + "\": " + c.reason + " (0 of 0)");
            EXPECT_TRUE(view.events.empty());  // not started
            EXPECT_EQ(fs::exists(out), outputExists);
            if (outputExists) {
                EXPECT_EQ(Read(out), previous);
            }
        }
    }
}

TEST_F(JobTest, OutputThatCannotBeCreatedLeavesTheInputAlone)
{
    const Bytes input = Text(100);
    Write(in, input);
    fs::create_directory(dir / "adir");
    struct Case {
        fs::path output;
        std::string reason;
    } const cases[] = {
        {dir / "no" / "such" / "folder" / "out.txt", "No such file or directory"},
        {dir / "adir", "Is a directory"},
        {dir / "in.txt" / "x", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        view = RecordingView{};
        const auto r = recode::ConvertFile(in, c.output, recode::W_U, view);
        EXPECT_EQ(r.outcome, recode::Outcome::Failed);
        // The counts are 0 of 0 although the input holds 100 bytes: a job that fails before
        // Started reports no length.
        EXPECT_EQ(Described(r), "create output \"" + c.output.string() + "\": " + c.reason + " (0 of 0)");
        EXPECT_TRUE(view.events.empty());
        EXPECT_EQ(Read(in), input);
    }
}

TEST_F(JobTest, OutputThatIsTheInputItselfIsRefused)
{
    const Bytes input = Text(30000);
    Write(in, input);
    fs::create_symlink(in, dir / "soft.txt");
    fs::create_hard_link(in, dir / "hard.txt");
    fs::create_directory(dir / "sub");
    // Comparing path text would catch only the first of these. The hard link is a second name for
    // the same file, with no link to resolve, so the file's identity has to be compared. The
    // folder sub must exist for the path through it to resolve.
    const fs::path spellings[] = {
        in,
        dir / "." / "in.txt",
        dir / "sub" / ".." / "in.txt",
        dir / "soft.txt",
        dir / "hard.txt",
    };
    for (const auto& output : spellings) {
        SCOPED_TRACE(output);
        view = RecordingView{};
        const auto r = recode::ConvertFile(in, output, recode::W_U, view);
        EXPECT_EQ(r.outcome, recode::Outcome::Failed);
        EXPECT_EQ(r.failure, recode::Failure::SameFile);
        EXPECT_EQ(r.file, output);
        EXPECT_TRUE(view.events.empty());
        // Opening the output with truncation before noticing the match would have emptied the
        // input.
        EXPECT_EQ(Read(in), input);
    }
    // And the other way round: the input reached through a link.
    view = RecordingView{};
    const auto r = recode::ConvertFile(dir / "soft.txt", in, recode::W_U, view);
    EXPECT_EQ(r.failure, recode::Failure::SameFile);
    // The file named is the output path as it was given, not the link the input came through.
    EXPECT_EQ(r.file, in);
    EXPECT_EQ(Read(in), input);
}

TEST_F(JobTest, FullDiskStopsAndSaysTheOutputIsIncomplete)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    const Bytes input = Text(25000);
    Write(in, input);
    const auto r = recode::ConvertFile(in, "/dev/full", recode::W_U, view);
    EXPECT_EQ(r.outcome, recode::Outcome::Failed);
    // The device opens normally and refuses every write, so the failure comes after the length is
    // known: nothing written, out of 25000.
    EXPECT_EQ(Described(r), "write output \"/dev/full\": No space left on device (0 of 25000)");
    EXPECT_EQ(Read(in), input);
}

// A write that fails part way, after earlier blocks went out: the file keeps
// what was written and the message says how much that is.
TEST_F(JobTest, WriteFailingPartWaySaysHowMuchTheOutputHolds)
{
    const Bytes input = Text(1000000);
    Write(in, input);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an error the job can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again without privileges. 125000 falls
    // in the middle of the thirteenth chunk, so the reported count has to include a partly
    // completed write, not just whole chunks.
    small.rlim_cur = 125000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto r = Run();
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit covers the whole process, so both settings are put back before any check. The
    // limit goes first, while the signal is still ignored.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(r.outcome, recode::Outcome::Failed);
    EXPECT_EQ(r.bytesWritten, 125000u);
    EXPECT_EQ(Described(r), "write output \"" + out.string() + "\": File too large (125000 of 1000000)");
    const Bytes got = Read(out);
    ASSERT_EQ(got.size(), 125000u);
    const Bytes want = Translated(recode::W_U, input);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
}

TEST_F(JobTest, FifoWithoutReaderAsOutputIsRefusedAtOnce)
{
    Write(in, Text(100));
    const fs::path fifo = dir / "pipe";
    // With no reader, a blocking open for writing would wait without end, while a non-blocking one
    // fails at once with the error expected below.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto r = recode::ConvertFile(in, fifo, recode::W_U, view);
    EXPECT_EQ(r.outcome, recode::Outcome::Failed);
    EXPECT_EQ(Described(r), "create output \"" + fifo.string() + "\": No such device or address (0 of 0)");
}

TEST_F(JobTest, InputThatShrinksDuringTheJobIsAShortRead)
{
    const Bytes input = Text(25000);
    Write(in, input);
    // The length was taken as 25000 at the start. Cutting the file to 15000 after the first chunk
    // leaves 5000 bytes where the second needs 10000; that partial chunk is dropped, and the
    // output keeps the first 10000.
    view.onPump = [this](int pump) {
        if (pump == 1)
            fs::resize_file(in, 15000);
        return recode::StopRequest::None;
    };
    const auto r = Run();
    EXPECT_EQ(r.outcome, recode::Outcome::Failed);
    EXPECT_EQ(Described(r), "read input \"" + in.string() + "\": The file ended sooner than its size said (10000 of 25000)");
    EXPECT_EQ(fs::file_size(out), 10000u);
}

// The same with a big file, cut short while its reads are ahead of its
// writes: the cut lies beyond what can have been read by then (the reads run
// at most the ring's four blocks past the last write), inside a chunk or at
// its end, before and after the ring first wraps round.
TEST_F(JobTest, BigInputThatShrinksDuringTheJobIsAShortReadAfterTheChunksBefore)
{
    struct Case {
        int pump;
        std::size_t shrinkTo, kept;
    } const cases[] = {{1, 4500123, 4500000}, {150, 6543210, 6540000}, {333, 7770000, 7770000}};
    const Bytes input = Text(20000000);
    for (const auto& c : cases) {
        SCOPED_TRACE("pump " + std::to_string(c.pump) + " to " + std::to_string(c.shrinkTo));
        view = RecordingView{};
        view.output = out;
        Write(in, input);
        view.onPump = [this, &c](int pump) {
            if (pump == c.pump)
                fs::resize_file(in, c.shrinkTo);
            return recode::StopRequest::None;
        };
        const auto r = Run(recode::U_W);
        EXPECT_EQ(Described(r), "read input \"" + in.string() + "\": The file ended sooner than its size said (" +
                                    std::to_string(c.kept) + " of 20000000)");
        EXPECT_EQ(view.pumps, static_cast<int>(c.kept / recode::ChunkSize));
        EXPECT_EQ(view.lastPosition, c.kept);
        EXPECT_TRUE(Read(out) == Translated(recode::U_W, Bytes(input.begin(), input.begin() + static_cast<long>(c.kept))));
    }
}

// A big file's write failing part way, while the reads are ahead: within the
// ring's first round and after it wrapped. What went out is kept and said.
TEST_F(JobTest, BigFileWriteFailingPartWaySaysHowMuchTheOutputHolds)
{
    const Bytes input = Text(20000000);
    Write(in, input);
    const Bytes want = Translated(recode::W_D, input);
    for (const std::size_t limit : {2125000u, 5555555u}) {
        SCOPED_TRACE(limit);
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto r = Run(recode::W_D);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_EQ(Described(r), "write output \"" + out.string() + "\": File too large (" + std::to_string(limit) +
                                    " of 20000000)");
        const Bytes got = Read(out);
        ASSERT_EQ(got.size(), limit);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
    }
}

TEST_F(JobTest, ExistingOutputIsReplacedWhole)
{
    // The old output is far longer than the 12 new bytes, so anything left of it would show after
    // them.
    Write(out, Text(50000));
    const Bytes input = Text(12);
    Write(in, input);
    Run(recode::D_W);
    EXPECT_EQ(Read(out), Translated(recode::D_W, input));
}

} // namespace
