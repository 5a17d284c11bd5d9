// The option parser takes any command line without harm and says the same of
// it every time. A line it accepts is one the program can run: for a
// conversion a target and a source or auto (-d: its two pages and nothing
// about characters), --detect and --repair without what they find
// themselves, at most one output mode, file names where a mode needs them,
// none of them empty, a number of jobs in range; every input it lists is one
// of the arguments; and "--" with a name after it adds just that name.
//
// Input: the arguments, separated by NUL bytes (which no argument can hold).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "fuzz/check.h"

namespace {

bool Same(const cli::ParseResult& a, const cli::ParseResult& b)
{
    const cli::Options& x = a.options;
    const cli::Options& y = b.options;
    return a.error == b.error && x.mode == y.mode && x.from == y.from && x.fromAuto == y.fromAuto && x.to == y.to &&
           x.direction == y.direction && x.omit == y.omit && x.transliterate == y.transliterate && x.bom == y.bom &&
           x.output == y.output && x.beside == y.beside && x.inPlace == y.inPlace && x.force == y.force &&
           x.binary == y.binary && x.jobs == y.jobs && x.explain == y.explain && x.inputs == y.inputs;
}

void CheckFiles(const cli::Options& o)
{
    FUZZ_CHECK(o.jobs >= 1 && o.jobs <= cli::MaxJobs, "%u jobs", o.jobs);
    FUZZ_CHECK(std::find(o.inputs.begin(), o.inputs.end(), "") == o.inputs.end(), "an empty file name");
    FUZZ_CHECK(int(o.output.has_value()) + int(o.beside) + int(o.inPlace) <= 1, "more than one output mode");
    FUZZ_CHECK(!o.output || !o.output->empty(), "an empty output name");
    if (o.beside || o.inPlace) {
        FUZZ_CHECK(!o.inputs.empty(), "a per-file mode without files");
        FUZZ_CHECK(std::find(o.inputs.begin(), o.inputs.end(), "-") == o.inputs.end(),
                   "a per-file mode on standard input");
    }
}

void CheckRunnable(const cli::Options& o)
{
    using Mode = cli::Options::Mode;
    switch (o.mode) {
    case Mode::Help:
    case Mode::Version:
    case Mode::List:
        return;
    case Mode::Detect:
        FUZZ_CHECK(!o.from && !o.fromAuto && !o.to && !o.direction && !o.output && !o.beside && !o.inPlace &&
                       !o.force && !o.binary && !o.omit && !o.transliterate && !o.bom && !o.explain,
                   "--detect accepted with conversion options");
        break;
    case Mode::Repair:
        // The source is what a repair finds: nothing of it may be given.
        FUZZ_CHECK(!o.from && !o.fromAuto && !o.direction && !o.beside && !o.force && !o.binary && !o.omit &&
                       !o.transliterate && !o.bom,
                   "--repair accepted with options of a conversion");
        break;
    case Mode::Convert:
        FUZZ_CHECK(o.to.has_value(), "accepted without a target");
        FUZZ_CHECK(o.from.has_value() != o.fromAuto, "source: charset %s, auto %d", o.from ? o.from->c_str() : "none",
                   int(o.fromAuto));
        FUZZ_CHECK(!o.explain, "--explain accepted without --repair");
        FUZZ_CHECK(!o.force || o.beside, "--force accepted without --beside");
        FUZZ_CHECK(!o.bom || *o.to == "utf-8", "--bom accepted into %s", o.to->c_str());
        if (o.direction) {
            // The window's bytes: its two pages, nothing about characters.
            FUZZ_CHECK(o.from && *o.from == ruconv_direction_source(*o.direction) &&
                           *o.to == ruconv_direction_target(*o.direction),
                       "direction %d with charsets %s and %s", *o.direction, o.from ? o.from->c_str() : "none",
                       o.to->c_str());
            FUZZ_CHECK(!o.omit && !o.transliterate && !o.bom, "-d accepted with -c, //TRANSLIT or --bom");
        }
        break;
    }
    CheckFiles(o);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args;
    const char* text = reinterpret_cast<const char*>(data);
    for (std::size_t start = 0;;) {
        const std::size_t end = std::find(text + start, text + size, '\0') - text;
        args.emplace_back(text + start, end - start);
        if (end == size)
            break;
        start = end + 1;
    }
    if (size == 0)
        args.clear();

    const cli::ParseResult result = cli::ParseCommandLine(args);
    FUZZ_CHECK(Same(result, cli::ParseCommandLine(args)), "a second parse of the same line differs");
    if (!result.error.empty())
        return 0;
    CheckRunnable(result.options);
    for (const std::string& input : result.options.inputs)
        FUZZ_CHECK(std::find(args.begin(), args.end(), input) != args.end(), "input '%s' is no argument",
                   input.c_str());

    if (result.options.mode == cli::Options::Mode::Convert || result.options.mode == cli::Options::Mode::Detect ||
        result.options.mode == cli::Options::Mode::Repair) {
        std::vector<std::string> more = args;
        more.insert(more.end(), {"--", "-name"});
        const cli::ParseResult longer = cli::ParseCommandLine(more);
        FUZZ_CHECK(longer.error.empty(), "'-- -name' added made it wrong: %s", longer.error.c_str());
        const std::vector<std::string>& before = result.options.inputs;
        const std::vector<std::string>& after = longer.options.inputs;
        // A "--" already given makes the new one a name too.
        FUZZ_CHECK((after.size() == before.size() + 1 || (after.size() == before.size() + 2 && after.rbegin()[1] == "--")) &&
                       std::equal(before.begin(), before.end(), after.begin()) && after.back() == "-name",
                   "inputs %zu, then %zu with '-- -name'", before.size(), after.size());
    }
    return 0;
}
