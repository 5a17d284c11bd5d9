// Room set aside for a whole conversion must never outlive the job, or a
// stopped job on a big file would leave the disk that much fuller than the
// file it wrote: not when it is closed, not when a failure leaves it to be
// released, not when the program is killed part way.
// And an output that is to replace a file must know when that file is the
// input, however the two names are spelt or linked.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "recode/file_io.h"
#include "recode/recode.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t Big = 8u << 20;

// Bytes the file system holds for the file, whatever its size says.
std::uint64_t Allocated(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

class ReserveTest : public ::testing::Test {
protected:
    TempFolder temp;
    const fs::path dir = temp.path();
    const fs::path in = dir / "in.txt", out = dir / "out.txt";
    void SetUp() override { std::ofstream(in, std::ios::binary) << std::string(Big, '\xC0'); }
};

// Generous for block rounding and metadata, far below the reserved size.
constexpr std::uint64_t Slack = 256u << 10;

TEST_F(ReserveTest, StoppedOrFailedJobLeavesOnlyWhatItWrote)
{
    using recode::StopRequest;
    struct View : recode::JobView {
        std::function<StopRequest(int)> onPump;
        int pumps = 0;
        void Started(std::uint64_t) override {}
        void Progressed(std::uint64_t, int) override {}
        StopRequest StopRequested() override { return onPump(++pumps); }
    };
    struct Case {
        std::string name;
        std::function<StopRequest(int, const fs::path&)> onPump;
        recode::Outcome outcome;
        std::uint64_t kept;  // 0: whatever it got to
    } const cases[] = {
        {"interrupted",
         [](int pump, const fs::path&) { return pump == 2 ? StopRequest::Interrupt : StopRequest::None; },
         recode::Outcome::Interrupted, 20000},
        {"abandoned", [](int pump, const fs::path&) { return pump < 3 ? StopRequest::None : StopRequest::Abandon; },
         recode::Outcome::Abandoned, 30000},
        {"finished", [](int, const fs::path&) { return StopRequest::None; }, recode::Outcome::Finished, Big},
        {"input shrank",
         [](int pump, const fs::path& input) {
             if (pump == 1)
                 fs::resize_file(input, 15000);
             return StopRequest::None;
         },
         recode::Outcome::Failed, 10000},
        // Nothing the job can do on the way out: what it set aside must not be there.
        {"killed",
         [](int pump, const fs::path&) {
             if (pump == 300)
                 std::raise(SIGKILL);
             return StopRequest::None;
         },
         recode::Outcome::Failed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(in, std::ios::binary) << std::string(Big, '\xC0');
        View view;
        view.onPump = [&](int pump) { return c.onPump(pump, in); };
        if (c.kept == 0) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                recode::ConvertFile(in, out, recode::W_U, view);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status)) << "the job ended before it was killed";
            EXPECT_GT(fs::file_size(out), 0u);
            EXPECT_LE(Allocated(out), fs::file_size(out) + Slack);
            continue;
        }
        const auto r = recode::ConvertFile(in, out, recode::W_U, view);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(fs::file_size(out), c.kept);
        EXPECT_LE(Allocated(out), c.kept + Slack);
    }
}

// Every spelling of the input's name, and no other file.
TEST(FileOfTest, OutputThatReplacesTheInputKnowsItByAnyName)
{
    TempFolder temp;
    const fs::path dir = temp.path();
    const fs::path in = dir / "in.txt";
    std::ofstream(in, std::ios::binary) << "text";
    std::ofstream(dir / "other.txt", std::ios::binary) << "text";
    fs::create_symlink(in, dir / "soft.txt");
    fs::create_hard_link(in, dir / "hard.txt");
    fs::create_directory(dir / "sub");
    struct Case {
        fs::path output;
        bool isInput;
    } const cases[] = {
        {in, true},
        {dir / "." / "in.txt", true},
        {dir / "sub" / ".." / "in.txt", true},
        {dir / "soft.txt", true},
        {dir / "hard.txt", true},
        {dir / "other.txt", false},
        {dir / "new.txt", false},
    };
    recode::io::InputFile input;
    ASSERT_FALSE(input.Open(in));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        recode::io::OutputFile output;
        ASSERT_FALSE(output.CreateReplacing(c.output));
        EXPECT_EQ(output.IsFileOf(input), c.isInput);
        output.Abandon();
    }
}

// A device read and written at once is no file to protect.
TEST(FileOfTest, ADeviceIsNeverTheFileOfItsOutput)
{
    recode::io::InputFile input;
    ASSERT_FALSE(input.Open("/dev/null", recode::io::Accept::AnyButFolder));
    recode::io::OutputFile output;
    ASSERT_FALSE(output.CreateReplacing("/dev/null"));
    EXPECT_FALSE(output.IsFileOf(input));
    output.Abandon();
}

} // namespace
