#include "recode/job.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "recode/file_io.h"
#include "recode/translate.h"

namespace recode {

namespace fs = std::filesystem;

void Progress::Advance(std::uint64_t first, std::uint64_t last, JobView& view)
{
    std::uint64_t p = first;
    while (p <= last) {
        const auto value = static_cast<int>(100 * p / length_);
        // The last position with this same value: 100 * p < (value + 1) * length.
        const std::uint64_t runEnd =
            std::min(last, ((static_cast<std::uint64_t>(value) + 1) * length_ - 1) / 100);
        pct_ = value;
        if (value != bar_) {
            view.SetBar(value);
            bar_ = value;
        }
        // At most one update of the box a byte, so a tiny file may take several
        // bytes of one run to catch up.
        while (value > threshold_ && p <= runEnd) {
            view.ShowPercent("  " + std::to_string(threshold_) + "%");
            threshold_ += ProgressStep;
            ++p;
        }
        p = runEnd + 1;
    }
}

namespace {

std::string Quoted(const fs::path& path)
{
    // Appended piece by piece: GCC 12 at -O3 warns falsely on "\"" + string.
    std::string text = "\"";
    text += path.string();
    text += '"';
    return text;
}

std::string Reason(const std::error_code& ec)
{
    std::string text = ec.message();
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// Hands out the input chunk by chunk, reading it ahead in blocks of whole
// chunks: one chunk first, then twice as many each time up to ReadAheadChunks,
// so a small file or an early stop reads little and a big file takes few
// system calls. Reading ahead is invisible: every chunk is still translated,
// written and followed by the pump on its own, and a read that comes up short
// fails only the chunk that needs the missing bytes, as a read per chunk would.
class ChunkReader {
public:
    static constexpr std::size_t ReadAheadChunks = 16;

    ChunkReader(io::InputFile& file, std::uint64_t length)
        : file_(file), unread_(length),
          buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(length, ReadAheadChunks * ChunkSize)))
    {
    }

    // The next n bytes of the input, in place for translating.
    std::error_code Next(std::size_t n, std::uint8_t*& chunk)
    {
        if (ready_ < n) {
            // Only after a short read is anything left over: move it to the front.
            if (ready_ > 0)
                std::memmove(buffer_.data(), buffer_.data() + start_, ready_);
            start_ = 0;
            const auto want = static_cast<std::size_t>(
                std::min<std::uint64_t>({block_, unread_, buffer_.size() - ready_}));
            std::size_t got = 0;
            const auto ec = file_.Read(buffer_.data() + ready_, want, got);
            ready_ += got;
            unread_ -= std::min<std::uint64_t>(got, unread_);
            block_ = std::min(2 * block_, ReadAheadChunks * ChunkSize);
            if (ready_ < n)
                return ec ? ec : io::make_error_code(io::Error::ended_early);
        }
        chunk = buffer_.data() + start_;
        start_ += n;
        ready_ -= n;
        return {};
    }

private:
    io::InputFile& file_;
    std::uint64_t unread_;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0, ready_ = 0;  // buffer_[start_, start_ + ready_) is read, not yet handed out
    std::size_t block_ = ChunkSize;
};

} // namespace

ConvertResult ConvertFile(const fs::path& inputPath, const fs::path& outputPath,
                          Direction direction, JobView& view)
{
    ConvertResult result;
    auto fail = [&](std::string text) {
        result.outcome = Outcome::Failed;
        result.message = std::move(text);
        view.ShowMessage(result.message);
        return result;
    };

    io::InputFile input;
    if (const auto ec = input.Open(inputPath))
        return fail("Cannot open the input file " + Quoted(inputPath) + ": " + Reason(ec) + ".");

    io::OutputFile output;
    bool sameFile = false;
    if (const auto ec = output.Create(outputPath, input, sameFile)) {
        if (sameFile)
            return fail("The output file " + Quoted(outputPath) +
                        " is the input file itself. Choose another output name; the input was not changed.");
        return fail("Cannot create the output file " + Quoted(outputPath) + ": " + Reason(ec) + ".");
    }

    const std::uint64_t length = input.Size();
    auto incomplete = [&](std::string what) {
        return fail(std::move(what) + "\nThe output file " + Quoted(outputPath) + " is incomplete: it holds " +
                    std::to_string(result.bytesWritten) + " of " + std::to_string(length) + " bytes.");
    };

    output.Reserve(length);
    view.EnterConvertingView();
    Progress progress(length);
    ChunkReader reader(input, length);

    result.outcome = Outcome::Finished;
    do {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(ChunkSize, length - result.bytesWritten));
        if (n > 0) {
            std::uint8_t* chunk = nullptr;
            if (const auto ec = reader.Next(n, chunk))
                return incomplete("Cannot read the input file " + Quoted(inputPath) + ": " + Reason(ec) + ".");

            progress.Advance(result.bytesWritten + 1, result.bytesWritten + n, view);
            Translate(direction, chunk, chunk, n);

            if (const auto wec = output.Write(chunk, n))
                return incomplete("Cannot write the output file " + Quoted(outputPath) + ": " + Reason(wec) + ".");
            result.bytesWritten += n;
        }

        if (!view.PumpEvents()) {
            result.outcome = Outcome::Abandoned;
            break;
        }
        if (InterruptCode == StopRequested) {
            result.outcome = Outcome::Interrupted;
            result.message = "Was done " + std::to_string(progress.Pct()) + "% of convertion";
            view.ShowMessage(result.message);
            break;
        }
    } while (result.bytesWritten < length);

    if (const auto ec = output.Close())
        return incomplete("Cannot finish writing the output file " + Quoted(outputPath) + ": " + Reason(ec) + ".");
    return result;
}

} // namespace recode
