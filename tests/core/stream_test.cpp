// The pump hands every byte on through the steps, and on a fault keeps what
// came before it and says which, whether the file fits one block or many.
#include "recode/stream.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Passes bytes on until the stream's byte failAt, then fails.
class FailAt final : public recode::Step {
public:
    explicit FailAt(std::uint64_t at) : at_(at) {}
    bool Feed(std::span<std::uint8_t> block, std::span<std::uint8_t>& out, recode::StepFault& fault) override
    {
        if (seen_ + block.size() <= at_) {
            seen_ += block.size();
            out = block;
            return true;
        }
        out = block.first(at_ - seen_);
        fault.reason = "stopped";
        return false;
    }

private:
    std::uint64_t at_, seen_ = 0;
};

// The UTF-8 of Windows-1251 letters: U+0410 + (code - 192), two bytes each.
std::string Utf8OfLetters(std::string_view cp1251)
{
    std::string utf8;
    for (const char c : cp1251) {
        const unsigned cp = 0x410 + static_cast<unsigned char>(c) - 192;
        utf8 += static_cast<char>(0xC0 | cp >> 6);
        utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return utf8;
}

class PumpTest : public testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override
    {
        std::mt19937 random(GetParam());
        text_.resize(GetParam());
        for (char& c : text_)
            c = static_cast<char>(random() % 64 + 192);  // Windows-1251 letters
        std::ofstream(dir_ / "in", std::ios::binary) << text_;
    }

    recode::PumpResult Run(std::span<recode::Step* const> steps, const fs::path& output,
                           const std::string& name = "in")
    {
        recode::io::InputFile in;
        EXPECT_FALSE(in.Open(dir_ / name));
        recode::io::OutputFile out;
        EXPECT_FALSE(out.CreateReplacing(output));
        const auto r = recode::Pump(in, out, steps);
        out.Close();
        return r;
    }

    TempFolder temp_;
    const fs::path dir_ = temp_.path();
    std::string text_;
};

TEST_P(PumpTest, CarriesEveryByteThroughTheSteps)
{
    recode::ConvertStep convert({recode::Charset::Win1251, recode::Charset::Utf8});
    recode::Step* steps[] = {&convert};
    const auto r = Run(steps, dir_ / "out");
    EXPECT_EQ(r.fault, recode::PumpResult::Fault::None);
    EXPECT_EQ(r.read, text_.size());
    EXPECT_TRUE(ReadAll(dir_ / "out") == Utf8OfLetters(text_));
}

// The last step's buffers go to the writer and others come back: every
// block must still come out once, whole and in order, also through a chain.
TEST_P(PumpTest, ChainsOfConversionsGiveTheirBytesInOrder)
{
    using recode::Charset;
    const std::string utf8 = Utf8OfLetters(text_);
    // Through UTF-8 and back; and on to UTF-8 again; and into a step that only passes them on.
    for (const int chain : {0, 1, 2}) {
        recode::ConvertStep there({Charset::Win1251, Charset::Utf8}), back({Charset::Utf8, Charset::Win1251});
        recode::ConvertStep again({Charset::Win1251, Charset::Utf8});
        FailAt none(~std::uint64_t{0});
        std::vector<recode::Step*> steps = {&there, &back, &again};
        if (chain == 2)
            steps = {&there, &none};
        steps.resize(chain == 0 ? 2 : steps.size());
        const auto r = Run(steps, dir_ / "out");
        EXPECT_EQ(r.fault, recode::PumpResult::Fault::None) << chain;
        EXPECT_TRUE(ReadAll(dir_ / "out") == (chain == 0 ? text_ : utf8)) << chain;
    }
}

// A conversion that stops: what came before it is written, however many
// blocks went to the writer first.
TEST_P(PumpTest, KeepsWhatAConversionWroteBeforeItStopped)
{
    for (const std::size_t at : {std::size_t{0}, std::size_t{1000}, text_.size() / 2, text_.size() - 1}) {
        std::string text = text_;
        text[at] = '\x98';  // the one code Windows-1251 leaves unassigned
        std::ofstream(dir_ / "stop", std::ios::binary) << text;
        recode::ConvertStep convert({recode::Charset::Win1251, recode::Charset::Utf8});
        recode::Step* steps[] = {&convert};
        const auto r = Run(steps, dir_ / "out", "stop");
        EXPECT_EQ(r.fault, recode::PumpResult::Fault::Step) << at;
        EXPECT_TRUE(ReadAll(dir_ / "out") == Utf8OfLetters(text_.substr(0, at))) << at;
    }
}

TEST_P(PumpTest, KeepsWhatCameBeforeAStepFault)
{
    for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{1000}, std::uint64_t{text_.size() - 1}}) {
        FailAt fail(at);
        recode::Step* steps[] = {&fail};
        const auto r = Run(steps, dir_ / "out");
        EXPECT_EQ(r.fault, recode::PumpResult::Fault::Step) << at;
        EXPECT_EQ(r.step.reason, "stopped");
        EXPECT_TRUE(ReadAll(dir_ / "out") == text_.substr(0, at)) << at;
    }
}

TEST_P(PumpTest, ReportsAFailedWrite)
{
    recode::Step* none[] = {nullptr};
    auto r = Run(std::span(none, 0), "/dev/full");
    EXPECT_EQ(r.fault, recode::PumpResult::Fault::Write);
    EXPECT_EQ(r.error, std::errc::no_space_on_device);

    // A regular file, which a large input writes from a thread of its own:
    // a file size limit fails a write part way.
    recode::io::IgnoreFileSizeSignal();
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = 50'000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    recode::ConvertStep convert({recode::Charset::Win1251, recode::Charset::Utf8});
    recode::Step* steps[] = {&convert};
    r = Run(steps, dir_ / "out");
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(r.fault, recode::PumpResult::Fault::Write);
    EXPECT_EQ(r.error, std::errc::file_too_large);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PumpTest, testing::Values(std::size_t{70'000}, std::size_t{3'000'001}));

} // namespace
