// The job of job.hpp, through the C calls of the shared library, against the
// core's own job on the same files: the same calls to the view, the same
// result, for jobs that end well, stop, or fail before or after starting.
// What a program shows of a result is made of these fields alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recode/job.h"
#include "ruconv/job.hpp"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Both sides' view: one recording of the calls, one stop at the stopAt'th question.
class Recording {
public:
    // A stopAt of 0 never stops, since Asked raises its counter before comparing. Each job needs a
    // fresh Recording, because the counter and the calls are not reset.
    Recording(int stopAt, ruconv::StopRequest request) : stopAt_(stopAt), request_(request) {}
    void Started(std::uint64_t length) { calls.push_back("started " + std::to_string(length)); }
    void Progressed(std::uint64_t position, int percent)
    {
        calls.push_back("progressed " + std::to_string(position) + " " + std::to_string(percent));
    }
    ruconv::StopRequest Asked()
    {
        calls.push_back("asked");
        return ++asked_ == stopAt_ ? request_ : ruconv::StopRequest::None;
    }
    std::vector<std::string> calls;

private:
    int stopAt_;
    ruconv::StopRequest request_;
    int asked_ = 0;
};

// Passes the calls straight on. It holds only a reference, so the Recording must outlive the view.
class LibraryView final : public ruconv::JobView {
public:
    explicit LibraryView(Recording& r) : r_(r) {}
    void Started(std::uint64_t length) override { r_.Started(length); }
    void Progressed(std::uint64_t position, int percent) override { r_.Progressed(position, percent); }
    ruconv::StopRequest StopRequested() override { return r_.Asked(); }

private:
    Recording& r_;
};

class CoreView final : public recode::JobView {
public:
    explicit CoreView(Recording& r) : r_(r) {}
    void Started(std::uint64_t length) override { r_.Started(length); }
    void Progressed(std::uint64_t position, int percent) override { r_.Progressed(position, percent); }
    recode::StopRequest StopRequested() override
    {
        // The core has its own StopRequest type, so the answer is translated by name and does not
        // depend on the two enums having equal values. None leaves the switch and reaches the
        // final return.
        switch (r_.Asked()) {
        case ruconv::StopRequest::None: break;
        case ruconv::StopRequest::Interrupt: return recode::StopRequest::Interrupt;
        case ruconv::StopRequest::Abandon: return recode::StopRequest::Abandon;
        }
        return recode::StopRequest::None;
    }

private:
    Recording& r_;
};

enum class Fixture { Text, Empty, Missing, Folder, SameFile, NoOutputFolder };

struct Paths {
    fs::path input, output;
};

// Builds one starting state under dir and returns the paths to pass to the job. Called twice with
// different folders, it gives both jobs identical input without letting them touch each other's
// files.
Paths Make(const fs::path& dir, Fixture fixture)
{
    fs::create_directories(dir);
    Paths p{dir / "in.txt", dir / "out.txt"};
    std::string text(25000, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(i % 256);
    // Writing an empty string still creates the file, which is what separates Empty from Missing.
    const auto write = [&](const std::string& t) { std::ofstream(p.input, std::ios::binary) << t; };
    switch (fixture) {
    case Fixture::Text: write(text); break;
    case Fixture::Empty: write(""); break;
    case Fixture::Missing: break;
    case Fixture::Folder: fs::create_directory(p.input); break;
    case Fixture::SameFile: write(text); p.output = p.input; break;
    // The folder "nowhere" is never created, so the input can be opened but the output cannot.
    case Fixture::NoOutputFolder: write(text); p.output = dir / "nowhere" / "out.txt"; break;
    }
    return p;
}

std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // With the marker, two outputs that were never created compare equal, while a missing one
    // differs from an empty one.
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "(none)";
}

// Nothing is spelled out as an expected value: the core's result on its own copy of the files is
// the expectation, so a change in the core has to be matched by the library.
TEST(JobAgainstTheCore, SameCallsSameResultSameOutput)
{
    using ruconv::StopRequest;
    struct Case {
        const char* name;
        Fixture fixture;
        int stopAt;
        StopRequest request;
    };
    const Case cases[] = {
        {"whole file", Fixture::Text, 0, StopRequest::None},
        {"interrupted after the second chunk", Fixture::Text, 2, StopRequest::Interrupt},
        {"abandoned after the first chunk", Fixture::Text, 1, StopRequest::Abandon},
        {"empty file", Fixture::Empty, 0, StopRequest::None},
        {"missing input", Fixture::Missing, 0, StopRequest::None},
        {"input is a folder", Fixture::Folder, 0, StopRequest::None},
        {"output is the input", Fixture::SameFile, 0, StopRequest::None},
        {"output folder missing", Fixture::NoOutputFolder, 0, StopRequest::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const Paths core = Make(dir.path() / "core", c.fixture);
        const Paths library = Make(dir.path() / "library", c.fixture);

        // Both recordings get the same stop settings, so the two jobs are asked to stop at the
        // same question.
        Recording coreCalls(c.stopAt, c.request), libraryCalls(c.stopAt, c.request);
        CoreView coreView(coreCalls);
        LibraryView libraryView(libraryCalls);
        const recode::ConvertResult expected = recode::ConvertFile(core.input, core.output, recode::W_U, coreView);
        const ruconv::ConvertResult got = ruconv::ConvertFile(library.input.string(), library.output.string(),
                                                              ruconv::Direction::W_U, libraryView);

        EXPECT_EQ(libraryCalls.calls, coreCalls.calls);
        // The enums are separate types, so they are compared as numbers; the values on both sides
        // must stay in the same order.
        EXPECT_EQ(static_cast<int>(got.outcome), static_cast<int>(expected.outcome));
        EXPECT_EQ(static_cast<int>(got.failure), static_cast<int>(expected.failure));
        // The jobs ran in different folders, so only the last part of the path can agree. When
        // neither names a file, both parts are empty.
        EXPECT_EQ(fs::path(got.file).filename(), expected.file.filename());
        // The core's reason in words, and its errno where it has one.
        EXPECT_EQ(got.reason, expected.error ? expected.error.message() : "");
        // A default error code has value 0 in the system category, so jobs without an error take
        // this branch too and expect an empty code.
        if (expected.error.category() == std::system_category() ||
            expected.error.category() == std::generic_category()) {
            // The core may report an errno in either category, but the library is expected to give
            // it in the system one, so the expected code is rebuilt before comparing.
            EXPECT_EQ(got.error, std::error_code(expected.error.value(), std::system_category()));
        } else {
            // An error from another category has no errno to pass on; the library then gives its
            // reason only as text, checked above.
            EXPECT_FALSE(got.error);
        }
        EXPECT_EQ(got.interrupted, expected.interrupted);
        EXPECT_EQ(got.bytesWritten, expected.bytesWritten);
        EXPECT_EQ(got.length, expected.length);
        // For the case where the output is the input, this compares the two inputs after the jobs.
        EXPECT_EQ(Contents(library.output), Contents(core.output));
    }
}

} // namespace
