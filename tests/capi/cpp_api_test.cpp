// The C++ classes of ruconv.hpp over the C calls: what they add (errors as
// exceptions, the output grown for the caller, handles moved), and the file
// job of job.hpp with a view of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ruconv/ruconv.hpp"

#include "../temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Feeds the six Windows-1251 bytes of "Привет" one at a time. The same string is passed to every
// Feed and to Finish and is never cleared, so the final comparison holds only if each call appends
// to what is already there.
TEST(CppApi, ConverterGrowsTheOutputAndThrowsWithThePlace)
{
    ruconv::Converter c("cp1251", "utf-8");
    std::string out;
    // The one-byte view points at the loop's own copy of the character, so it is valid only for
    // the duration of that Feed call.
    for (const char piece : std::string("\xcf\xf0\xe8\xe2\xe5\xf2"))
        c.Feed(std::string_view(&piece, 1), out);
    c.Finish(out);
    EXPECT_EQ(out, "Привет");

    // Both objects are destroyed when the test ends, so the move has to leave the handle with one
    // owner.
    ruconv::Converter moved = std::move(c);
    try {
        // The place follows from the input: о and к take two bytes each, the newline and the space
        // one each, so « starts at byte offset 6. The offset counts from zero, while the line and
        // column in the message count from one.
        ruconv::Converter::Convert("utf-8", "koi8-r", "ок\n «");
        FAIL() << "no exception";
    } catch (const ruconv::Error& e) {
        EXPECT_EQ(e.Status(), RUCONV_ERROR_UNMAPPABLE);
        EXPECT_STREQ(e.what(), "line 2, column 2: « (U+00AB) has no code in KOI8-R");
        EXPECT_EQ(e.Place().offset, 6u);
        EXPECT_EQ(e.Place().code_point, 0xABu);
    }
    EXPECT_THROW(ruconv::Converter("cp1251", "nope"), ruconv::Error);
    // The « that made the call above throw becomes a plain quote here, because Translit allows a
    // substitute where KOI8-R has no code.
    EXPECT_EQ(ruconv::Converter::Convert("utf-8", "koi8-r", "«x»", ruconv::Flags::Translit), "\"x\"");
}

TEST(CppApi, DetectRepairAndDirections)
{
    const std::string text = "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация "
                             "южных губерний даст мощный толчок подъёму сельского хозяйства.";
    const std::string koi = ruconv::Converter::Convert("utf-8", "koi8-r", text);
    const ruconv::Verdict v = ruconv::Detect(koi);
    EXPECT_EQ(v.Kind(), RUCONV_VERDICT_DECIDED);
    EXPECT_EQ(v.Charset().value_or(""), "koi8-r");
    // Pure ASCII names no charset: the optional stays empty, which is also why the KOI8-R check
    // above goes through value_or.
    EXPECT_FALSE(ruconv::Detect("ascii").Charset());

    // The inner call runs first and gives Windows-1251 bytes; the outer one then reads those bytes
    // as KOI8-R. The result is valid UTF-8 with the wrong letters, which Repair has to trace back
    // to the original text.
    const std::string damaged = ruconv::Converter::Convert("koi8-r", "utf-8", ruconv::Converter::Convert("utf-8", "cp1251", text));
    const ruconv::Repaired r = ruconv::Repair(damaged);
    EXPECT_EQ(r.Kind(), RUCONV_REPAIR_REPAIRED);
    EXPECT_EQ(r.Text(), text);
    // Text that was never damaged must come back unchanged.
    EXPECT_EQ(ruconv::Repair(text).Text(), text);

    // 0xC0 and 0xFF are А and я in Windows-1251; 0xE1 and 0xD1 are the same letters in KOI8-R.
    EXPECT_EQ(ruconv::Translate(ruconv::Direction::W_U, "\xc0\xff"), "\xe1\xd1");
    EXPECT_EQ(ruconv::RecodeByte(ruconv::Direction::D_U, 0xB3), ' ');
}

// The pieces' classes give what the whole-text calls give.
TEST(CppApi, PiecesMatchTheWholeText)
{
    const std::string text = "Съешь же ещё этих мягких французских булок, да выпей чаю.\nШирокая электрификация "
                             "южных губерний даст мощный толчок подъёму сельского хозяйства.\n";
    // Each byte of a letter becomes a character of its own: С is 0xD0 0xA1, which turns into Р and
    // Ў, four bytes in place of two. Byte 0x98 has no character in Windows-1251, and the text
    // avoids И, whose UTF-8 form contains it.
    const std::string damaged = ruconv::Converter::Convert("cp1251", "utf-8", text);  // UTF-8 read as Windows-1251
    ruconv::Detector d;
    d.Feed(damaged.data(), damaged.size());
    d.End();
    // The damage changes the letters but not the encoding, so the detector still reads the bytes
    // as UTF-8. The reading is taken after End, once all the input has been seen.
    EXPECT_EQ(d.Reading().kind, RUCONV_READING_UTF8);
    const ruconv::Judgement j(damaged);
    // The judgement is made on the whole text and then handed to the Repairer, which gets the text
    // in pieces. The assertion stops the test here if there would be nothing to rewrite.
    ASSERT_TRUE(j.Rewrites(nullptr));
    ruconv::Repairer r(j);
    // The first 40 bytes are the damaged form of "Съешь же ещ", so the cut falls inside a word but
    // between two letters. This piece is copied into out before the next Feed, and the output of
    // Finish must be added as well.
    std::string out(r.Feed(damaged.data(), 40));
    out += r.Feed(damaged.data() + 40, damaged.size() - 40);
    out += r.Finish();
    EXPECT_EQ(out, ruconv::Repair(damaged).Text());
    EXPECT_EQ(out, text);
    EXPECT_THROW(ruconv::Repairer(j, "utf-16"), ruconv::Error);
    EXPECT_EQ(ruconv::CharsetOutputName("utf-8", "letter", ".txt"), "letter_UTF8.txt");
}

// The file layer's failures as error codes: the system's with their errno,
// the library's comparable to its statuses.
TEST(CppApi, FileLayerGivesErrorCodes)
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/ruconv-cpp-layer.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string in = std::string(folder) + "/in", out = std::string(folder) + "/out";
    ruconv::InputFile input;
    // One InputFile serves all the attempts, so a failed Open must leave it fit for the successful
    // one below.
    EXPECT_EQ(input.Open(in), std::errc::no_such_file_or_directory);
    EXPECT_EQ(input.Open("/dev/null"), RUCONV_ERROR_NOT_REGULAR);
    EXPECT_EQ(input.Open("/dev/null").message(), "not a regular file");
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // Open is called.
    std::ofstream(in) << "\xcf\xf0\xe8\n";
    ASSERT_FALSE(input.Open(in));
    EXPECT_TRUE(ruconv::Same(input.Id(), ruconv::IdOf(in)));

    ruconv::OutputFile output;
    ASSERT_FALSE(output.Create(out));
    ruconv::OutputFile moved = std::move(output);
    ruconv::Converter c("cp1251", "utf-8");
    // The braces zero every field, so the converter is the only thing set. Its handle comes from
    // c, which stays alive past the transfer.
    ruconv_transfer_setup setup{};
    setup.converter = c.Handle();
    const ruconv_transfer_result r = ruconv::Transfer(input, moved, setup);
    EXPECT_EQ(r.status, RUCONV_OK);
    EXPECT_FALSE(ruconv::CauseOf(r));
    ruconv_finish_step step;
    // The output is finished before it is read back. An empty error code converts to false, so
    // ASSERT_FALSE means success here.
    ASSERT_FALSE(moved.Finish(false, step));
    std::ifstream f(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "При\n");
    ruconv::OutputFile again;
    // The path names the input but the identity passed is that of the output, so Create finds a
    // different file from the one expected and refuses.
    EXPECT_EQ(again.Create(in, RUCONV_OUTPUT_REPLACE_LINK, ruconv::IdOf(out)), RUCONV_ERROR_CHANGED);
    EXPECT_EQ(ruconv::DisplayName("u"), "KOI8-R");
    EXPECT_EQ(ruconv::ShowBytes("\xd0\x41", 2), "0xD0 0x41");
    std::remove(in.c_str());
    std::remove(out.c_str());
    // rmdir removes only an empty folder, so both files go first.
    rmdir(folder);
}

// The job's calls to a view, one line each; stops once at the stopAt'th
// question, and throws from Progressed at throwAt.
class RecordingView final : public ruconv::JobView {
public:
    explicit RecordingView(int stopAt = 0, ruconv::StopRequest request = ruconv::StopRequest::None, int throwAt = 0)
        : stopAt_(stopAt), request_(request), throwAt_(throwAt)
    {
    }
    void Started(std::uint64_t length) override { calls.push_back("started " + std::to_string(length)); }
    void Progressed(std::uint64_t position, int percent) override
    {
        calls.push_back("progressed " + std::to_string(position) + " " + std::to_string(percent));
        // The call is recorded before the throw, so the list of calls includes the one that threw.
        // Counting starts at one, which makes the default of 0 mean no throw.
        if (++progressed_ == throwAt_)
            throw std::runtime_error("the view gave up");
    }
    ruconv::StopRequest StopRequested() override
    {
        calls.push_back("asked");
        // The counter is raised before the comparison, so a stopAt of 0 never matches.
        return ++asked_ == stopAt_ ? request_ : ruconv::StopRequest::None;
    }

    std::vector<std::string> calls;

private:
    int stopAt_;
    ruconv::StopRequest request_;
    int throwAt_;
    int asked_ = 0;
    int progressed_ = 0;
};

// Covers every byte value. Because 10000 is not a multiple of 256, the second chunk starts with
// byte 16 and not 0, so a chunk repeated or misplaced shows up in the output.
std::string Pattern(std::size_t n)
{
    std::string text(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>(i % 256);
    return text;
}

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The marker tells a file that was not created from an empty one, which reads as an empty
    // string.
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "(none)";
}

TEST(CppJob, CallsTheViewChunkByChunkAndStopsBetweenChunks)
{
    using ruconv::JobOutcome;
    using ruconv::StopRequest;
    const std::string text = Pattern(25000);
    // The recoding goes byte for byte, so the output of a stopped job must be a prefix of this:
    // the first 20000 bytes after two chunks.
    const std::string all = ruconv::Translate(ruconv::Direction::U_D, text);
    struct Case {
        const char* name;
        std::size_t size;
        int stopAt;
        StopRequest request;
        std::vector<std::string> calls;
        JobOutcome outcome;
        // True only for Interrupt; an abandoned job is told apart by its outcome alone.
        bool interrupted;
        std::uint64_t written;
    };
    // Chunks are 10000 bytes, so the percentages are 10000 of 25000, or 40, and then 80. The
    // question follows each chunk's progress report.
    const std::vector<std::string> second{"started 25000", "progressed 10000 40", "asked", "progressed 20000 80",
                                          "asked"};
    std::vector<std::string> whole = second;
    // The last chunk is the remaining 5000 bytes. The view is asked after it too, so a stop can
    // still arrive when everything is written.
    whole.insert(whole.end(), {"progressed 25000 100", "asked"});
    const Case cases[] = {
        {"whole file", 25000, 0, StopRequest::None, whole, JobOutcome::Finished, false, 25000},
        {"interrupted after the second chunk", 25000, 2, StopRequest::Interrupt, second, JobOutcome::Interrupted,
         true, 20000},
        {"abandoned after the first chunk", 25000, 1, StopRequest::Abandon,
         {"started 25000", "progressed 10000 40", "asked"}, JobOutcome::Abandoned, false, 10000},
        {"interrupted after the last chunk", 25000, 3, StopRequest::Interrupt, whole, JobOutcome::Interrupted, true,
         25000},
        {"empty file: one question, no progress", 0, 0, StopRequest::None, {"started 0", "asked"},
         JobOutcome::Finished, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        Write(dir.path() / "in.txt", text.substr(0, c.size));
        RecordingView view(c.stopAt, c.request);
        const ruconv::ConvertResult r = ruconv::ConvertFile((dir.path() / "in.txt").string(),
                                                            (dir.path() / "out.txt").string(),
                                                            ruconv::Direction::U_D, view);
        EXPECT_EQ(view.calls, c.calls);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.failure, ruconv::JobFailure::None);
        EXPECT_EQ(r.interrupted, c.interrupted);
        EXPECT_EQ(r.bytesWritten, c.written);
        // The length is that of the input, even when the job stopped early.
        EXPECT_EQ(r.length, c.size);
        EXPECT_TRUE(r.file.empty() && !r.error && r.reason.empty());
        EXPECT_EQ(Read(dir.path() / "out.txt"), all.substr(0, c.written));
    }
}

TEST(CppJob, FailuresNameTheFileAndWhy)
{
    using ruconv::JobFailure;
    enum class Setup { Missing, Folder, SameFile, NoOutputFolder, NoDirection };
    struct Case {
        const char* name;
        Setup setup;
        JobFailure failure;
        bool onOutput;
        std::error_code error;
        // Null means that only the presence of a reason is checked, not its wording.
        const char* reason;
    };
    const auto errc = [](std::errc e) { return std::make_error_code(e); };
    // Error codes compare equal only if both value and category match, so system errors and the
    // invalid direction need different helpers.
    const auto sys = [](int e) { return std::error_code(e, std::system_category()); };
    const Case cases[] = {
        {"missing input", Setup::Missing, JobFailure::OpenInput, false, sys(ENOENT), "No such file or directory"},
        {"input is a folder", Setup::Folder, JobFailure::OpenInput, false, sys(EISDIR), "Is a directory"},
        {"output is the input", Setup::SameFile, JobFailure::SameFile, true, {}, nullptr},
        {"output folder missing", Setup::NoOutputFolder, JobFailure::CreateOutput, true, sys(ENOENT),
         "No such file or directory"},
        {"direction outside the six", Setup::NoDirection, JobFailure::OpenInput, false,
         errc(std::errc::invalid_argument), "Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string text = Pattern(25000);
        std::string input = (dir.path() / "in.txt").string(), output = (dir.path() / "out.txt").string();
        auto direction = ruconv::Direction::W_U;
        switch (c.setup) {
        case Setup::Missing: break;
        case Setup::Folder: fs::create_directory(input); break;
        // The extra "." spells the same file differently, so comparing the path strings would not
        // be enough to notice it.
        case Setup::SameFile: Write(input, text); output = (dir.path() / "." / "in.txt").string(); break;
        case Setup::NoOutputFolder: Write(input, text); output = (dir.path() / "nowhere" / "out.txt").string(); break;
        // The input is valid here, leaving the direction as the only cause of failure.
        case Setup::NoDirection: Write(input, text); direction = static_cast<ruconv::Direction>(0); break;
        }
        RecordingView view;
        const ruconv::ConvertResult r = ruconv::ConvertFile(input, output, direction, view);
        // All these failures come before the job starts, so not even Started is called.
        EXPECT_TRUE(view.calls.empty());
        EXPECT_EQ(r.outcome, ruconv::JobOutcome::Failed);
        EXPECT_EQ(r.failure, c.failure);
        EXPECT_EQ(r.file, c.onOutput ? output : input);
        EXPECT_EQ(r.error, c.error);
        EXPECT_FALSE(r.reason.empty());
        if (c.reason) {
            EXPECT_EQ(r.reason, c.reason);
        }
        EXPECT_EQ(r.bytesWritten, 0u);
        if (c.setup == Setup::SameFile) {
            // The output path is the input itself, so it must exist and still hold its original
            // bytes.
            EXPECT_EQ(Read(input), text);
        } else {
            EXPECT_FALSE(fs::exists(output));
        }
    }
}

TEST(CppJob, AViewsExceptionAbandonsTheJobAndComesBack)
{
    TempFolder dir;
    const std::string text = Pattern(25000);
    Write(dir.path() / "in.txt", text);
    // Throws at the first progress report; the stopAt of 0 keeps a stop request from ending the
    // job instead.
    RecordingView view(0, ruconv::StopRequest::None, 1);
    try {
        ruconv::ConvertFile((dir.path() / "in.txt").string(), (dir.path() / "out.txt").string(),
                            ruconv::Direction::W_U, view);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the view gave up");
    }
    // Not asked again once it has thrown; the chunk in progress is kept.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"started 25000", "progressed 10000 40"}));
    EXPECT_EQ(Read(dir.path() / "out.txt"), ruconv::Translate(ruconv::Direction::W_U, text.substr(0, 10000)));
}

TEST(CppJob, DirectionsByName)
{
    std::string names;
    for (const ruconv::Direction d : ruconv::AllDirections)
        names += std::string(ruconv::DirectionName(d)) + " ";
    // Fixes the order of AllDirections as well as the names.
    EXPECT_EQ(names, "W_U U_W W_D U_D D_U D_W ");
    EXPECT_EQ(ruconv::DirectionName(static_cast<ruconv::Direction>(7)), "");
}

} // namespace
