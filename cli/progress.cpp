#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cli/i18n.h"

namespace cli {

namespace {

// Files smaller than this are done before a bar would be worth reading.
constexpr std::uint64_t DefaultMinimum = 64ull << 20;
constexpr int BarWidth = 24;

std::uint64_t Minimum()
{
    // A test hook: lets the tests see the bar on a small file.
    if (const char* text = std::getenv("RUCONV_CLI_PROGRESS_MIN"))
        return std::strtoull(text, nullptr, 10);
    return DefaultMinimum;
}

std::string Clock(double seconds)
{
    const auto s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

} // namespace

ProgressBar::ProgressBar(std::string name, std::uint64_t total, bool enabled)
    : name_(std::move(name)), total_(total), enabled_(enabled), start_(std::chrono::steady_clock::now()), last_(start_)
{
    if (enabled_)
        Draw(0);
}

ProgressBar::~ProgressBar() { Finish(); }

bool ProgressBar::ShouldShow(std::uint64_t size) { return size > 0 && size >= Minimum() && ::isatty(2) == 1; }

std::string ProgressBar::Line(const std::string& name, std::uint64_t done, std::uint64_t total, double elapsed)
{
    // A file that grows while it is read passes the size it had at the start.
    const std::uint64_t shownDone = std::min(done, total);
    const int pct = total ? static_cast<int>(100 * shownDone / total) : 100;
    const int filled = total ? static_cast<int>(BarWidth * shownDone / total) : BarWidth;
    // The end of a long name, cut where a character starts: a Russian name
    // takes two bytes a letter, and half of one garbles the terminal.
    std::size_t cut = name.size() > 24 ? name.size() - 21 : 0;
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        ++cut;
    std::string shown = cut ? "..." + name.substr(cut) : name;
    char text[256];
    const double speed = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
    std::string left = "--:--";
    if (done >= total)
        left = "0:00";
    else if (speed > 0)
        left = Clock(static_cast<double>(total - done) / speed);
    // TRANSLATORS: the name, the percentage, the bar, the speed and the time left.
    std::snprintf(text, sizeof text, _("%s %3d%% [%s%s] %7.1f MiB/s %s left"), shown.c_str(), pct,
                  std::string(static_cast<std::size_t>(filled), '#').c_str(),
                  std::string(static_cast<std::size_t>(BarWidth - filled), '.').c_str(), speed / (1 << 20),
                  left.c_str());
    return text;
}

void ProgressBar::Draw(std::uint64_t done)
{
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Appended, not "\r" + ...: GCC 12 at -O3 warns of an overlap there.
    std::string text = "\r";
    text += ForTerminal(Line(name_, done, total_, elapsed));
    text += "\x1b[K";
    // Progress only: a failed write here is not worth stopping the job for.
    [[maybe_unused]] const auto ignored = ::write(2, text.data(), text.size());
    drawn_ = true;
}

void ProgressBar::Update(std::uint64_t done)
{
    done_ = done;
    if (!enabled_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(100))
        return;
    last_ = now;
    Draw(done);
}

void ProgressBar::Finish()
{
    if (!enabled_)
        return;
    enabled_ = false;
    if (!drawn_)
        return;
    Draw(done_);
    [[maybe_unused]] const auto ignored = ::write(2, "\n", 1);
}

} // namespace cli
