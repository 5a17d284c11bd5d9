#include "recode/job.h"

#include <algorithm>
#include <cctype>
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

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

std::string Reason(const std::error_code& ec)
{
    std::string text = ec.message();
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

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

    view.EnterConvertingView();
    Progress progress(length);
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(length, ChunkSize)));

    result.outcome = Outcome::Finished;
    do {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(ChunkSize, length - result.bytesWritten));
        if (n > 0) {
            std::size_t got = 0;
            auto ec = input.Read(chunk.data(), n, got);
            if (!ec && got < n)
                ec = io::make_error_code(io::Error::ended_early);
            if (ec)
                return incomplete("Cannot read the input file " + Quoted(inputPath) + ": " + Reason(ec) + ".");

            progress.Advance(result.bytesWritten + 1, result.bytesWritten + n, view);
            Translate(direction, chunk.data(), chunk.data(), n);

            if (const auto wec = output.Write(chunk.data(), n))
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
