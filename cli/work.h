#pragma once
// The work of each mode, on the library's safe file layer. A planned file is done by
// one call that prints nothing and returns its report.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "cli/options.h"
#include "cli/plan.h"
#include "cli/report.h"
#include "ruconv/ruconv.hpp"

namespace cli {

// Outputs of a batch that are converted but not yet in place, finished
// together: each one's data flushed to the disk, then each given its name,
// then each folder flushed once, so that a batch costs one folder flush a
// group instead of one a file and the file flushes find the data on its way
// already. An output is as safe as one finished alone: its report is final
// only once its name is on the disk. Safe to use from several threads.
class Finisher {
public:
    // Failure says what is said of the file when finishing it fails.
    using Failure = std::function<Report(ruconv_finish_step, const std::error_code&)>;
    // Holds at most limit outputs; one more finishes those held. Take
    // finishes them itself where no other thread does (one job); else it
    // waits for the threads adding to finish them, each when it runs out of
    // work (Idle).
    Finisher(std::size_t limit, bool takeFinishes) : limit_(limit), takeFinishes_(takeFinishes) {}
    ~Finisher();
    Finisher(const Finisher&) = delete;
    Finisher& operator=(const Finisher&) = delete;

    // The output of file index, to take its name (replacing one there when
    // replace); done is what is said of the file when all goes well.
    void Add(std::size_t index, ruconv::OutputFile out, bool replace, Report done, Failure failure);
    // What is said of file index: report itself if nothing of it is held,
    // else once its output is finished, with every other held meanwhile.
    Report Take(std::size_t index, Report report);

    // A thread that adds is out of work: what is held is finished now.
    void Idle() { FinishHeld(); }

    // How many outputs a batch may hold with jobs files open at a time.
    static std::size_t Limit(unsigned jobs);

private:
    struct Held {
        ruconv::OutputFile out;
        bool replace;
        Report done;
        Failure failure;
    };
    void FinishHeld();

    std::size_t limit_;
    bool takeFinishes_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::map<std::size_t, Held> held_;
    std::set<std::size_t> finishing_;
    std::map<std::size_t, Report> reports_;
};

// --beside or --in-place for one planned file; progress allows its progress
// line. Safe to call for several files at once. With finisher, the output
// is left to it under index.
Report ConvertFile(const Options& options, const FileTask& task, bool progress = true, Finisher* finisher = nullptr,
                   std::size_t index = 0);

// Every input, in turn, to one output (standard output or -o); the reports
// are printed as each input is done. Gives the exit status.
int ConvertToStream(const Options& options);

// --detect for one input ("-" is standard input).
Report DetectFile(const std::string& name);

// A file layer or system error as the messages put it.
std::string Reason(const std::error_code& ec);

// Standard output, or the file of -o for every input in turn: refused, with
// report saying why, when that file is one of the inputs, or one we may not
// write. outExisted: -o names a file that is there already.
bool OpenStreamOutput(const Options& options, const std::vector<std::string>& inputs, ruconv::OutputFile& out,
                      std::string& outName, bool& outExisted, Report& report);

// One input of a run into one output (standard output or -o), as its work
// is handed it.
struct StreamInput {
    ruconv::InputFile& in;
    ruconv::OutputFile& out;
    const std::string& name;     // the input as the messages show it
    const std::string& outName;
    bool whole;                  // -o to a file: it takes the text only once every input went in whole
    const std::string& left;     // what is said of that file when it does not
    std::uint64_t before;        // what the output held before this input
    Report& report;

    // What of this input reached the output, said after its failure.
    std::string Partly() const;
    // The output failed: nothing further can reach it.
    void OutputFailed(const std::error_code& ec) const;
};

// Whether the run goes on to the next input.
enum class StreamGoes { On, Stops };

// Every input in turn into one output, each done by one call of each; the
// reports are printed as each input is done, and a failure with -o to a
// file ends the run. Gives the exit status.
int EachToStream(const Options& options, const std::function<StreamGoes(StreamInput&)>& each);

// The transfer's fault, if any, told: a read or step fault fails the input,
// a write fault the output (the run stops). why: what a step fault says.
StreamGoes AfterPump(const ruconv_transfer_result& r, const std::string& why, const StreamInput& s);

// Said of a file whose name led to another file than when the batch was
// planned: a link put in its place, a file moved there.
inline constexpr const char* ChangedSincePlan = N_("replaced by another file since the batch began; skipped");

// Whether the opened input is the file the plan saw; if not, report says so.
bool SameAsPlanned(const FileTask& task, const ruconv::InputFile& in, Report& report);

// What is left of an unfinished temporary output, said after a failure.
std::string FinishFailure(ruconv_finish_step step, const std::error_code& ec, const std::string& name,
                          const std::string& kept);

} // namespace cli
