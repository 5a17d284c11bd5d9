/*
 * Turns the result of an ended job into translated sentences for the user. JobMessages chooses
 * them from the interrupted flag and the failure code, while the small helpers quote the path,
 * capitalise the reason and fill both into the translated text. A failure that needs two sentences
 * has them joined by a line break, so it still yields a single entry in the list.
 */
#include "window/job_display.h"

#include <QCoreApplication>
#include <QString>

#include <cctype>

namespace {

namespace fs = std::filesystem;

// The translated text with %1, %2 ... replaced in one pass, in whatever order
// the translation has them; a file name holding "%2" stays as it is.
template <typename... Args>
std::string Fill(const char* text, const Args&... args)
{
    // The text arrives as a variable, so its literal is marked with QT_TRANSLATE_NOOP where it is
    // written; the context there has to match this one or the lookup finds no translation.
    // Arguments are std::string read as UTF-8, which is why counts pass through std::to_string
    // first.
    return QCoreApplication::translate("JobMessages", text).arg(QString::fromStdString(args)...).toStdString();
}

std::string Quoted(const fs::path& path)
{
    // Appended piece by piece: GCC 12 at -O3 warns falsely on "\"" + string.
    std::string text = "\"";
    text += path.string();
    text += '"';
    return text;
}

std::string Reason(std::string text)
{
    // An empty reason has no first character to change. The cast to unsigned char matters because
    // std::toupper is undefined for the negative values that bytes above 127 have where char is
    // signed.
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// what: a translatable text with %1 for the file and %2 for the reason.
std::string Failed(const char* what, const ruconv::ConvertResult& result)
{
    return Fill(what, Quoted(result.file), Reason(result.reason));
}

// For a job that broke off partway: the failure with its reason, then on a second line how much
// was written, such as 300 of 1000 bytes.
std::string Incomplete(const char* what, const ruconv::ConvertResult& result, const fs::path& output)
{
    return Failed(what, result) + "\n" +
           Fill(QT_TRANSLATE_NOOP("JobMessages", "The output file %1 is incomplete: it holds %2 of %3 bytes."),
                Quoted(output), std::to_string(result.bytesWritten), std::to_string(result.length));
}

} // namespace

std::vector<std::string> JobMessages(const ruconv::ConvertResult& result, const fs::path& output)
{
    using Failure = ruconv::JobFailure;
    std::vector<std::string> messages;
    // Tested apart from the failure, so a result with both set gives two messages, this one first.
    // With 512 of 2048 bytes written it reports 25%.
    if (result.interrupted)
        messages.push_back(Fill(QT_TRANSLATE_NOOP("JobMessages", "Was done %1% of convertion"),
                                std::to_string(ruconv::Percent(result.bytesWritten, result.length))));
    switch (result.failure) {
    case Failure::None: break;
    case Failure::OpenInput:
        messages.push_back(Failed(QT_TRANSLATE_NOOP("JobMessages", "Cannot open the input file %1: %2."), result));
        break;
    case Failure::SameFile:
        messages.push_back(Fill(QT_TRANSLATE_NOOP("JobMessages", "The output file %1 is the input file itself. Choose "
                                                                 "another output name; the input was not changed."),
                                Quoted(result.file)));
        break;
    case Failure::CreateOutput:
        messages.push_back(Failed(QT_TRANSLATE_NOOP("JobMessages", "Cannot create the output file %1: %2."), result));
        break;
    case Failure::ReadInput:
        messages.push_back(
            Incomplete(QT_TRANSLATE_NOOP("JobMessages", "Cannot read the input file %1: %2."), result, output));
        break;
    case Failure::WriteOutput:
        messages.push_back(
            Incomplete(QT_TRANSLATE_NOOP("JobMessages", "Cannot write the output file %1: %2."), result, output));
        break;
    case Failure::FinishOutput: {
        // Every byte went out; only closing the file failed.
        const std::string failed =
            Failed(QT_TRANSLATE_NOOP("JobMessages", "Cannot finish writing the output file %1: %2."), result);
        // The count can fall short of the length here, so "all" is claimed only when the two
        // agree; 300 of 1000 takes the other wording, which gives both numbers.
        if (result.bytesWritten == result.length)
            messages.push_back(failed + "\n" +
                               Fill(QT_TRANSLATE_NOOP("JobMessages", "The output file %1 holds all %2 bytes, but they "
                                                                     "may not have reached the disk."),
                                    Quoted(output), std::to_string(result.length)));
        else
            messages.push_back(failed + "\n" +
                               Fill(QT_TRANSLATE_NOOP("JobMessages", "The output file %1 holds %2 of %3 bytes, but "
                                                                     "they may not have reached the disk."),
                                    Quoted(output), std::to_string(result.bytesWritten),
                                    std::to_string(result.length)));
        break;
    }
    }
    return messages;
}
