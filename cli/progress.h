#pragma once
// The progress line on standard error: percentage, bar, speed and time left.
// Drawn only for large files and only when standard error is a terminal.

#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

class ProgressBar {
public:
    // Draws nothing unless enabled; see ShouldShow.
    ProgressBar(std::string name, std::uint64_t total, bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // done bytes so far; redraws at most every tenth of a second.
    void Update(std::uint64_t done);
    // Draws the last state and ends the line (also from the destructor).
    void Finish();

    // Whether a file of this size gets a bar: standard error is a terminal and
    // the file is at least the given size.
    static bool ShouldShow(std::uint64_t size);

    // The line for done of total bytes after elapsed seconds (no carriage return).
    static std::string Line(const std::string& name, std::uint64_t done, std::uint64_t total, double elapsed);

private:
    void Draw(std::uint64_t done);

    std::string name_;
    std::uint64_t total_;
    bool enabled_;
    bool drawn_ = false;
    std::uint64_t done_ = 0;
    std::chrono::steady_clock::time_point start_, last_;
};

} // namespace cli
