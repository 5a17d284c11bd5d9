// The file job through a recording view: what the window is told, in what
// order, what the output holds at every event pump, and every failure.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "recode/recode.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct RecordingView : recode::JobView {
    std::vector<std::string> events;
    std::vector<std::string> messages;
    std::vector<std::uintmax_t> sizesAtPump;  // the output's size on disk at each pump
    std::uintmax_t sizeAtMessage = 0;
    fs::path output;
    std::function<bool(int pump)> onPump;     // runs inside the pump; false: abandon
    int pumps = 0;
    int lastBar = -1;

    void EnterConvertingView() override { events.push_back("view"); }
    void SetBar(int value) override
    {
        events.push_back("bar " + std::to_string(value));
        lastBar = value;
    }
    void ShowPercent(const std::string& text) override { events.push_back("pct " + text); }
    bool PumpEvents() override
    {
        events.push_back("pump");
        std::error_code ec;
        sizesAtPump.push_back(fs::file_size(output, ec));
        ++pumps;
        return onPump ? onPump(pumps) : true;
    }
    void ShowMessage(const std::string& text) override
    {
        events.push_back("msg");
        messages.push_back(text);
        std::error_code ec;
        sizeAtMessage = fs::file_size(output, ec);
    }
    std::vector<std::string> Only(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind(prefix, 0) == 0)
                out.push_back(e.substr(prefix.size()));
        return out;
    }
};

class JobTest : public ::testing::Test {
protected:
    fs::path dir;
    fs::path in, out;
    RecordingView view;

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("ruconv-job-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        in = dir / "in.txt";
        out = dir / "out.txt";
        view.output = out;
        recode::InterruptCode = 0;
    }
    void TearDown() override
    {
        recode::InterruptCode = 0;
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    static void Write(const fs::path& p, const Bytes& bytes)
    {
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static Bytes Read(const fs::path& p)
    {
        std::ifstream f(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    static Bytes Text(std::size_t n)
    {
        // Windows-1251 Cyrillic letters with ASCII between them.
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i)
            b[i] = static_cast<std::uint8_t>(i % 7 == 6 ? ' ' : 192 + (i * 5) % 64);
        return b;
    }
    static Bytes Translated(recode::Direction d, Bytes b)
    {
        for (auto& c : b)
            c = static_cast<std::uint8_t>(recode::RecodeByte(d, c));
        return b;
    }
    recode::ConvertResult Run(recode::Direction d = recode::W_U) { return recode::ConvertFile(in, out, d, view); }
};

TEST_F(JobTest, EmptyFileGivesEmptyOutputAndTouchesNoProgress)
{
    Write(in, {});
    const auto r = Run();
    EXPECT_EQ(r.outcome, recode::Outcome::Finished);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(fs::file_size(out), 0u);
    EXPECT_EQ(view.events, (std::vector<std::string>{"view", "pump"}));
}

TEST_F(JobTest, ThreeBytesShowThreeThresholdsAndEndAtFullBar)
{
    Write(in, {0xC0, 0xC1, 0xC2});
    Run();
    EXPECT_EQ(view.events, (std::vector<std::string>{"view", "bar 33", "pct   0%", "bar 66", "pct   5%", "bar 100",
                                                     "pct   10%", "pump"}));
    EXPECT_EQ(Read(out), (Bytes{225, 226, 247}));
}

// Chunks are written together for speed, but never split: at every pump the
// file holds whole finished chunks and nothing beyond them.
TEST_F(JobTest, ChunkBoundariesOnePumpPerChunkAndOnlyWholeChunksInTheFile)
{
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
        EXPECT_EQ(r.bytesWritten, c.size);
        ASSERT_EQ(view.pumps, c.pumps);
        for (std::size_t k = 0; k < view.sizesAtPump.size(); ++k) {
            const auto finished = std::min<std::uintmax_t>((k + 1) * recode::ChunkSize, c.size);
            const auto held = view.sizesAtPump[k];
            EXPECT_LE(held, finished) << "pump " << k + 1;
            EXPECT_TRUE(held % recode::ChunkSize == 0 || held == finished) << "pump " << k + 1 << " holds " << held;
        }
        EXPECT_EQ(Read(out), Translated(recode::W_D, input));
        EXPECT_EQ(view.lastBar, 100);
        EXPECT_TRUE(view.messages.empty());
        const auto pct = view.Only("pct ");
        ASSERT_FALSE(pct.empty());
        EXPECT_EQ(pct.back(), c.size >= 20 ? "  95%" : "  " + std::to_string(5 * (pct.size() - 1)) + "%");
    }
}

// However the job stops, the file then holds exactly the chunks finished,
// including the one whose pump asked to stop: before, at and past the
// points where the job writes its gathered chunks out.
TEST_F(JobTest, StopAtAnyPumpLeavesExactlyTheFinishedChunks)
{
    const Bytes input = Text(2500123);
    Write(in, input);
    const Bytes all = Translated(recode::U_D, input);
    for (const bool abandon : {false, true}) {
        for (const int stopAt : {1, 2, 3, 7, 8, 99, 100, 101, 150, 201, 250, 251}) {
            SCOPED_TRACE((abandon ? "abandon at " : "stop at ") + std::to_string(stopAt));
            view = RecordingView{};
            view.output = out;
            recode::InterruptCode = 0;
            view.onPump = [&](int pump) {
                if (pump == stopAt && !abandon)
                    recode::InterruptCode = recode::StopRequested;
                return !(abandon && pump == stopAt);
            };
            const auto r = Run(recode::U_D);
            const auto kept = std::min<std::size_t>(static_cast<std::size_t>(stopAt) * recode::ChunkSize, input.size());
            EXPECT_EQ(r.outcome, abandon ? recode::Outcome::Abandoned : recode::Outcome::Interrupted);
            EXPECT_EQ(r.bytesWritten, kept);
            EXPECT_EQ(view.pumps, stopAt);
            const Bytes got = Read(out);
            ASSERT_EQ(got.size(), kept);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
            if (!abandon) {
                // The file is complete before the user is told how far it got.
                const auto pct = static_cast<int>(100.0 * static_cast<double>(kept) / static_cast<double>(input.size()));
                EXPECT_EQ(view.messages, std::vector<std::string>{"Was done " + std::to_string(pct) + "% of convertion"});
                EXPECT_EQ(view.sizeAtMessage, kept);
            }
        }
    }
}

// The progress display against a literal per-byte reading of the rule, for
// tiny files (one byte moves pct by more than the step), chunk edges and
// sizes that do not divide evenly.
TEST(Progress, MatchesThePerByteRuleForManySizes)
{
    struct Recorder : recode::JobView {
        std::vector<std::string> events;
        void EnterConvertingView() override {}
        void SetBar(int v) override { events.push_back("bar " + std::to_string(v)); }
        void ShowPercent(const std::string& t) override { events.push_back("pct " + t); }
        bool PumpEvents() override { return true; }
        void ShowMessage(const std::string&) override {}
    };
    std::vector<std::uint64_t> sizes;
    for (std::uint64_t n = 1; n <= 260; ++n)
        sizes.push_back(n);
    for (std::uint64_t n : {999u, 1000u, 1001u, 9999u, 10000u, 10001u, 12345u, 19999u, 20001u, 33333u, 99999u,
                            100000u, 100001u, 1234567u})
        sizes.push_back(n);

    for (const std::uint64_t length : sizes) {
        std::vector<std::string> model;
        int threshold = 0, lastBar = -1, pct = 0;
        for (std::uint64_t p = 1; p <= length; ++p) {
            pct = static_cast<int>(100.0 * static_cast<double>(p) / static_cast<double>(length));
            if (pct != lastBar) {  // setting the bar to the value it has is invisible
                model.push_back("bar " + std::to_string(pct));
                lastBar = pct;
            }
            if (pct > threshold) {
                model.push_back("pct   " + std::to_string(threshold) + "%");
                threshold += 5;
            }
        }
        Recorder rec;
        recode::Progress progress(length);
        // Advance in chunks of the job's size, as the job does.
        for (std::uint64_t first = 1; first <= length; first += recode::ChunkSize)
            progress.Advance(first, std::min<std::uint64_t>(length, first + recode::ChunkSize - 1), rec);
        ASSERT_EQ(rec.events, model) << "length " << length;
        EXPECT_EQ(progress.Pct(), pct);
    }
}

// Beyond 4 GiB nothing may wrap: the bar climbs 0..100 once and the box
// shows every threshold from 0 to 95 once, in order.
TEST(Progress, FilesBeyondFourGigabytes)
{
    struct Recorder : recode::JobView {
        std::vector<int> bars;
        std::vector<std::string> pcts;
        void EnterConvertingView() override {}
        void SetBar(int v) override { bars.push_back(v); }
        void ShowPercent(const std::string& t) override { pcts.push_back(t); }
        bool PumpEvents() override { return true; }
        void ShowMessage(const std::string&) override {}
    };
    const std::uint64_t length = (std::uint64_t{6} << 30) + 7;
    Recorder rec;
    recode::Progress progress(length);
    for (std::uint64_t first = 1; first <= length; first += recode::ChunkSize)
        progress.Advance(first, std::min<std::uint64_t>(length, first + recode::ChunkSize - 1), rec);
    std::vector<int> bars(101);
    for (int i = 0; i <= 100; ++i)
        bars[static_cast<std::size_t>(i)] = i;
    std::vector<std::string> pcts;
    for (int t = 0; t <= 95; t += 5)
        pcts.push_back("  " + std::to_string(t) + "%");
    EXPECT_EQ(rec.bars, bars);
    EXPECT_EQ(rec.pcts, pcts);
    EXPECT_EQ(progress.Pct(), 100);
}

TEST_F(JobTest, StopDuringFirstPumpKeepsTheFirstChunk)
{
    struct Case {
        std::size_t size;
        std::uintmax_t kept;
        std::string message;
    } const cases[] = {
        {25000, 10000, "Was done 40% of convertion"},
        {10000, 10000, "Was done 100% of convertion"},
        {7, 7, "Was done 100% of convertion"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        view = RecordingView{};
        view.output = out;
        view.onPump = [](int pump) {
            if (pump == 1)
                recode::InterruptCode = recode::StopRequested;
            return true;
        };
        recode::InterruptCode = 0;
        const Bytes input = Text(c.size);
        Write(in, input);
        const auto r = Run();
        EXPECT_EQ(r.outcome, recode::Outcome::Interrupted);
        EXPECT_EQ(view.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(view.pumps, 1);
        const Bytes got = Read(out);
        ASSERT_EQ(got.size(), c.kept);
        EXPECT_EQ(got, Translated(recode::W_U, Bytes(input.begin(), input.begin() + static_cast<long>(c.kept))));
    }
}

TEST_F(JobTest, AnyOtherInterruptValueCarriesOn)
{
    view.onPump = [](int) {
        recode::InterruptCode = 7;  // the "No" answer's code
        return true;
    };
    Write(in, Text(25000));
    EXPECT_EQ(Run().outcome, recode::Outcome::Finished);
    EXPECT_EQ(fs::file_size(out), 25000u);
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(JobTest, AbandonedByTheWindowStopsQuietlyAfterWholeChunks)
{
    view.onPump = [](int pump) { return pump < 2; };
    Write(in, Text(35000));
    const auto r = Run();
    EXPECT_EQ(r.outcome, recode::Outcome::Abandoned);
    EXPECT_EQ(fs::file_size(out), 20000u);
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(JobTest, LargeRandomFileMatchesTheRulesInEveryDirection)
{
    std::mt19937 gen(20261222u);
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

// ---- failures: a message naming the file and the reason; nothing lost ----

TEST_F(JobTest, InputThatCannotBeReadLeavesTheOutputAlone)
{
    const Bytes previous = {'k', 'e', 'e', 'p'};
    struct Case {
        std::string name;
        std::function<fs::path(const fs::path& dir)> make;
        std::string reason;
    } const cases[] = {
        {"missing", [](const fs::path& d) { return d / "nothing.txt"; }, "No such file or directory"},
        {"directory", [](const fs::path& d) { fs::create_directory(d / "sub"); return d / "sub"; }, "Is a directory"},
        {"fifo",
         [](const fs::path& d) {
             ::mkfifo((d / "pipe").c_str(), 0600);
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
            ASSERT_EQ(view.messages.size(), 1u);
            EXPECT_EQ(view.messages[0], "Cannot open the input file \"" + input.string() + "\": " + c.reason + ".");
            EXPECT_EQ(view.events, std::vector<std::string>{"msg"});  // no converting view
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
        EXPECT_EQ(view.messages,
                  std::vector<std::string>{"Cannot create the output file \"" + c.output.string() + "\": " + c.reason + "."});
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
        EXPECT_EQ(view.messages, std::vector<std::string>{"The output file \"" + output.string() +
                                                          "\" is the input file itself. Choose another output name; "
                                                          "the input was not changed."});
        EXPECT_EQ(Read(in), input);
    }
    // And the other way round: the input reached through a link.
    view = RecordingView{};
    recode::ConvertFile(dir / "soft.txt", in, recode::W_U, view);
    EXPECT_EQ(view.messages.size(), 1u);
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
    EXPECT_EQ(view.messages, std::vector<std::string>{
                                 "Cannot write the output file \"/dev/full\": No space left on device.\n"
                                 "The output file \"/dev/full\" is incomplete: it holds 0 of 25000 bytes."});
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
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 125000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto r = Run();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(r.outcome, recode::Outcome::Failed);
    EXPECT_EQ(r.bytesWritten, 125000u);
    EXPECT_EQ(view.messages, std::vector<std::string>{
                                 "Cannot write the output file \"" + out.string() + "\": File too large.\n"
                                 "The output file \"" + out.string() + "\" is incomplete: it holds 125000 of 1000000 bytes."});
    const Bytes got = Read(out);
    ASSERT_EQ(got.size(), 125000u);
    const Bytes want = Translated(recode::W_U, input);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
}

TEST_F(JobTest, FifoWithoutReaderAsOutputIsRefusedAtOnce)
{
    Write(in, Text(100));
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto r = recode::ConvertFile(in, fifo, recode::W_U, view);
    EXPECT_EQ(r.outcome, recode::Outcome::Failed);
    EXPECT_EQ(view.messages,
              std::vector<std::string>{"Cannot create the output file \"" + fifo.string() + "\": No such device or address."});
}

TEST_F(JobTest, InputThatShrinksDuringTheJobIsAShortRead)
{
    const Bytes input = Text(25000);
    Write(in, input);
    view.onPump = [this](int pump) {
        if (pump == 1)
            fs::resize_file(in, 15000);
        return true;
    };
    const auto r = Run();
    EXPECT_EQ(r.outcome, recode::Outcome::Failed);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0], "Cannot read the input file \"" + in.string() +
                                    "\": The file ended sooner than its size said.\n"
                                    "The output file \"" + out.string() + "\" is incomplete: it holds 10000 of 25000 bytes.");
    EXPECT_EQ(fs::file_size(out), 10000u);
}

TEST_F(JobTest, ExistingOutputIsReplacedWhole)
{
    Write(out, Text(50000));
    const Bytes input = Text(12);
    Write(in, input);
    Run(recode::D_W);
    EXPECT_EQ(Read(out), Translated(recode::D_W, input));
}

} // namespace
