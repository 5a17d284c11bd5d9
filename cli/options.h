#pragma once
// The command line taken apart with getopt_long: -f/-t or -d, the other
// options and the files, and a refusal in the words getopt itself prints.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ruconv/ruconv.h"

namespace cli {

struct Options {
    enum class Mode { Convert, Detect, Repair, List, Help, Version };
    Mode mode = Mode::Convert;
    // Character sets by the library's names for them ("cp1251").
    std::optional<std::string> from;  // unset with fromAuto
    bool fromAuto = false;
    std::optional<std::string> to;
    // -d (RUCONV_W_U ...): the window's bytes, the letters alone moving; from and to are its pages.
    std::optional<int> direction;
    bool omit = false;           // -c: characters the target lacks, and invalid input, are left out
    bool transliterate = false;  // //TRANSLIT after the target: approximations for what the target lacks
    bool bom = false;            // --bom: UTF-8 output starts with a byte-order mark
    std::optional<std::string> output;  // -o; unset for -o - (standard output)
    bool beside = false;                // each output beside its input, named as the window names it
    bool inPlace = false;
    bool force = false;                 // --beside may replace an existing output
    bool binary = false;                // recode what looks like binary data all the same
    unsigned jobs = 0;                  // -j: files done at once; 0 until parsed (DefaultJobs)
    bool explain = false;               // --repair: say what was found in each input
    std::vector<std::string> inputs;    // empty: standard input; "-" is standard input too
};

// UTF-16 in either byte order, with or without a mark.
inline bool IsUtf16(const std::string& charset) { return charset.starts_with("utf-16"); }

struct ParseResult {
    Options options;
    std::string error;  // a usage error when not empty
};

// The most -j takes: each job may hold one unfinished temporary file.
inline constexpr unsigned MaxJobs = RUCONV_TEMPORARY_FILE_ROOM;

// What -j is when it is not given: one job for each core this process may run
// on (as nproc counts them, so taskset limits count), at most MaxJobs.
unsigned DefaultJobs();

ParseResult ParseCommandLine(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();

// An option as the parser takes it, for the shell completion made from this
// table at build time: the long name ("" for none), the letter (0 for none),
// whether a value follows.
struct OptionEntry {
    std::string_view longName;
    char letter;
    bool takesValue;
};
std::vector<OptionEntry> OptionTable();

} // namespace cli
