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

// Carries the file through in blocks of whole chunks: a block is read ahead,
// its chunks are handed out one by one to be translated in place, and the
// translated chunks go out together in one write. One chunk first, then twice
// as many each time up to BlockChunks, so a small file or an early stop reads
// little and a big file takes few system calls. What the job promises stays
// per chunk: each chunk still has its own pump, and Flush() puts every
// finished chunk in the file before the job stops for whatever reason.
class ChunkPipe {
public:
    static constexpr std::size_t BlockChunks = 100;

    ChunkPipe(io::InputFile& in, io::OutputFile& out, std::uint64_t length)
        : in_(in), out_(out), unread_(length),
          buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(length, BlockChunks * ChunkSize)))
    {
    }

    // The next n bytes of the input, in place for translating. Every chunk
    // handed out before counts as finished.
    std::error_code Next(std::size_t n, std::uint8_t*& chunk, bool& writing)
    {
        writing = false;
        if (ready_ < n) {
            if (auto ec = Flush()) {
                writing = true;
                return ec;
            }
            // Only after a short read is anything left over: move it to the front.
            if (ready_ > 0)
                std::memmove(buffer_.data(), buffer_.data() + start_, ready_);
            start_ = flushed_ = 0;
            const auto want = static_cast<std::size_t>(
                std::min<std::uint64_t>({block_, unread_, buffer_.size() - ready_}));
            std::size_t got = 0;
            const auto ec = in_.Read(buffer_.data() + ready_, want, got);
            ready_ += got;
            unread_ -= std::min<std::uint64_t>(got, unread_);
            block_ = std::min(2 * block_, BlockChunks * ChunkSize);
            if (ready_ < n)
                return ec ? ec : io::make_error_code(io::Error::ended_early);
        }
        chunk = buffer_.data() + start_;
        start_ += n;
        ready_ -= n;
        return {};
    }

    // Writes the finished chunks that are not in the file yet.
    std::error_code Flush()
    {
        const std::size_t n = start_ - flushed_;
        if (n == 0)
            return {};
        std::size_t done = 0;
        const auto ec = out_.Write(buffer_.data() + flushed_, n, done);
        flushed_ += done;
        return ec;
    }

private:
    io::InputFile& in_;
    io::OutputFile& out_;
    std::uint64_t unread_;
    std::vector<std::uint8_t> buffer_;
    // buffer_[flushed_, start_) is finished and not yet written;
    // buffer_[start_, start_ + ready_) is read and not yet handed out.
    std::size_t flushed_ = 0, start_ = 0, ready_ = 0;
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

    output.Reserve(length);
    view.EnterConvertingView();
    Progress progress(length);
    ChunkPipe pipe(input, output, length);
    std::uint64_t done = 0;  // positions translated so far

    auto incomplete = [&](std::string what) {
        result.bytesWritten = output.Written();
        return fail(std::move(what) + "\nThe output file " + Quoted(outputPath) + " is incomplete: it holds " +
                    std::to_string(result.bytesWritten) + " of " + std::to_string(length) + " bytes.");
    };
    auto writeFailed = [&](const std::error_code& ec) {
        return incomplete("Cannot write the output file " + Quoted(outputPath) + ": " + Reason(ec) + ".");
    };

    result.outcome = Outcome::Finished;
    do {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(ChunkSize, length - done));
        if (n > 0) {
            std::uint8_t* chunk = nullptr;
            bool writing = false;
            if (const auto ec = pipe.Next(n, chunk, writing)) {
                // A read comes only after the finished chunks went out.
                if (writing)
                    return writeFailed(ec);
                return incomplete("Cannot read the input file " + Quoted(inputPath) + ": " + Reason(ec) + ".");
            }
            progress.Advance(done + 1, done + n, view);
            Translate(direction, chunk, chunk, n);
            done += n;
        }

        if (!view.PumpEvents()) {
            result.outcome = Outcome::Abandoned;
            break;
        }
        if (InterruptCode == StopRequested) {
            // The finished chunks are in the file before the user reads how far it got.
            if (const auto ec = pipe.Flush())
                return writeFailed(ec);
            result.outcome = Outcome::Interrupted;
            result.message = "Was done " + std::to_string(progress.Pct()) + "% of convertion";
            view.ShowMessage(result.message);
            break;
        }
    } while (done < length);

    if (const auto ec = pipe.Flush())
        return writeFailed(ec);
    result.bytesWritten = output.Written();
    if (const auto ec = output.Close())
        return incomplete("Cannot finish writing the output file " + Quoted(outputPath) + ": " + Reason(ec) + ".");
    return result;
}

} // namespace recode
