#pragma once
// What one piece of work has to say, kept as data until it is printed, so
// that files done side by side can still be told about in their order.

#include <string>
#include <vector>

#include "cli/i18n.h"

namespace cli {

inline constexpr const char* Program = "ruconv-cli";
// Translated where they are shown, with _().
inline constexpr const char* StdinName = N_("standard input");
inline constexpr const char* StdoutName = N_("standard output");

struct Report {
    struct Line {
        bool toStdout = false;  // a result (--detect); otherwise a message for standard error
        std::string text;       // without the program's name or the newline
        // The file the line is about, "FILE: " before the text, written as
        // the file system holds its name (a script may read it back); empty
        // for a line worded whole.
        std::string file;
    };
    std::vector<Line> lines;
    bool failed = false;

    // A failure about file: "FILE: reason".
    void Fail(const std::string& file, const std::string& reason)
    {
        lines.push_back({false, reason, file});
        failed = true;
    }
    // Something the user should hear about file that is no failure.
    void Note(const std::string& file, const std::string& text) { lines.push_back({false, text, file}); }
    // A failure worded whole, the file's name inside it.
    void Fail(std::string text)
    {
        lines.push_back({false, std::move(text), {}});
        failed = true;
    }
    // What --detect says of file, on standard output.
    void Result(const std::string& file, std::string text) { lines.push_back({true, std::move(text), file}); }
};

// "ruconv-cli: text" on standard error, in the terminal's character set.
void SayOnStderr(const std::string& text);
void SayOnStderr(const Report::Line& line);

// Prints the report's lines in order; false when standard output would not
// take them, which is then said on standard error.
bool Print(const Report& report);

} // namespace cli
