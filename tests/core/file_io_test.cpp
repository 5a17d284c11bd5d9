// Room set aside for a whole conversion must never outlive the job, or a
// stopped job on a big file would leave the disk that much fuller than the
// file it wrote: not when it is closed, not when a failure leaves it to be
// released, not when the program is killed part way.
// And an output that is to replace a file must know when that file is the
// input, however the two names are spelt or linked. A folder kept open from
// output to output is still the folder its name leads to.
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

// Outputs made one after another with the folder kept open land where the
// folder's name leads when each is made, as if it were opened every time;
// one made before the name changed still lands in the folder it was made in.
TEST(FoldersTest, AKeptFolderIsStillFoundByItsName)
{
    enum class Change { None, Renamed, RenamedAndLinked, Removed };
    struct Case {
        const char* name;
        Change change;
        bool made;              // the second output can be made
        const char* lands;      // the folder it lands in, under the temporary folder
    } const cases[] = {
        {"unchanged", Change::None, true, "d"},
        {"renamed, a new folder under its name", Change::Renamed, true, "d"},
        {"renamed, its name a link to another", Change::RenamedAndLinked, true, "other"},
        {"renamed, nothing under its name", Change::Removed, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path dir = temp.path();
        fs::create_directory(dir / "d");
        fs::create_directory(dir / "other");
        recode::io::Folders folders;
        recode::io::OutputFile first, second, third;
        recode::io::FinishStep step;
        auto make = [&](recode::io::OutputFile& out, const char* name) {
            std::size_t done = 0;
            const auto ec = out.CreateReplacing(dir / "d" / name, recode::io::Links::Replace, {}, false, &folders);
            if (!ec) {
                EXPECT_FALSE(out.Write(reinterpret_cast<const std::uint8_t*>(name), 1, done));
            }
            return ec;
        };
        ASSERT_FALSE(make(first, "1.txt"));
        ASSERT_FALSE(first.Finish(false, step));
        ASSERT_FALSE(make(second, "2.txt"));  // left unfinished across the change
        if (c.change != Change::None)
            fs::rename(dir / "d", dir / "was");
        if (c.change == Change::Renamed)
            fs::create_directory(dir / "d");
        if (c.change == Change::RenamedAndLinked)
            fs::create_directory_symlink(dir / "other", dir / "d");
        const fs::path first1 = dir / (c.change == Change::None ? "d" : "was") / "1.txt";
        EXPECT_TRUE(fs::exists(first1));
        const auto ec = make(third, "3.txt");
        EXPECT_EQ(!ec, c.made) << ec.message();
        if (!ec) {
            ASSERT_FALSE(third.Finish(false, step));
        }
        // A layer that holds no folder open (the portable one) finds it by
        // name at the end too.
        if (second.FolderId().known) {
            ASSERT_FALSE(second.Finish(false, step));
            EXPECT_TRUE(fs::exists(first1.parent_path() / "2.txt"));
        }
        for (const char* folder : {"d", "was", "other"}) {
            const bool want = c.made && std::string(folder) == c.lands;
            EXPECT_EQ(fs::is_directory(fs::symlink_status(dir / folder)) && fs::exists(dir / folder / "3.txt"), want)
                << folder;
        }
    }
}

} // namespace
