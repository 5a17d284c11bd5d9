#pragma once
// What the window makes of a job's reports: the progress bar and the
// percentage box while it runs, the messages once it has ended.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <ruconv/job.hpp>

inline constexpr int ProgressStep = 5;

// The progress display of one job. For position p (from 1) of a file of
// length bytes, pct = trunc(100 * p / length); the bar shows pct; the
// percentage box shows the threshold just passed whenever pct exceeds it, at
// most once a byte, so a tiny file takes several bytes to catch up. Work is
// done once per run of equal pct, not per byte.
class ProgressDisplay {
public:
    // A new job; until the first update the bar and the box keep what the
    // previous job left in them.
    void Start(std::uint64_t length)
    {
        length_ = length;
        done_ = 0;
        pct_ = 0;
        threshold_ = 0;
        bar_ = -1;
    }

    // The job has translated the positions up to position: setBar(int) and
    // showPercent(const std::string&) get the updates due since the last call.
    template <typename SetBar, typename ShowPercent>
    void Advance(std::uint64_t position, SetBar&& setBar, ShowPercent&& showPercent)
    {
        std::uint64_t p = done_ + 1;
        while (p <= position) {
            const int value = ruconv::Percent(p, length_);
            // The last position with this same value: 100 * p < (value + 1) * length.
            const std::uint64_t runEnd =
                std::min(position, ((static_cast<std::uint64_t>(value) + 1) * length_ - 1) / 100);
            pct_ = value;
            if (value != bar_) {
                setBar(value);
                bar_ = value;
            }
            while (value > threshold_ && p <= runEnd) {
                showPercent("  " + std::to_string(threshold_) + "%");
                threshold_ += ProgressStep;
                ++p;
            }
            p = runEnd + 1;
        }
        done_ = std::max(done_, position);
    }

    int Pct() const { return pct_; }

private:
    std::uint64_t length_ = 0;
    std::uint64_t done_ = 0;
    int pct_ = 0;
    int threshold_ = 0;
    int bar_ = -1;
};

// What the user is told once a job has ended, in order: the stop report
// after an interruption, then what failed, if anything. A job that ran to its
// end, or was abandoned, says nothing.
std::vector<std::string> JobMessages(const ruconv::ConvertResult& result, const std::filesystem::path& output);
