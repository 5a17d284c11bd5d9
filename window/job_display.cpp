#include "window/job_display.h"

#include <cctype>

namespace {

namespace fs = std::filesystem;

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

std::string Failed(const std::string& what, const recode::ConvertResult& result)
{
    return what + " " + Quoted(result.file) + ": " + Reason(result.error) + ".";
}

std::string Incomplete(const std::string& what, const recode::ConvertResult& result, const fs::path& output)
{
    return Failed(what, result) + "\nThe output file " + Quoted(output) + " is incomplete: it holds " +
           std::to_string(result.bytesWritten) + " of " + std::to_string(result.length) + " bytes.";
}

} // namespace

std::vector<std::string> JobMessages(const recode::ConvertResult& result, const fs::path& output)
{
    using recode::Failure;
    std::vector<std::string> messages;
    if (result.interrupted)
        messages.push_back("Was done " + std::to_string(recode::Percent(result.bytesWritten, result.length)) +
                           "% of convertion");
    switch (result.failure) {
    case Failure::None: break;
    case Failure::OpenInput: messages.push_back(Failed("Cannot open the input file", result)); break;
    case Failure::SameFile:
        messages.push_back("The output file " + Quoted(result.file) +
                           " is the input file itself. Choose another output name; the input was not changed.");
        break;
    case Failure::CreateOutput: messages.push_back(Failed("Cannot create the output file", result)); break;
    case Failure::ReadInput: messages.push_back(Incomplete("Cannot read the input file", result, output)); break;
    case Failure::WriteOutput: messages.push_back(Incomplete("Cannot write the output file", result, output)); break;
    case Failure::FinishOutput:
        messages.push_back(Incomplete("Cannot finish writing the output file", result, output));
        break;
    }
    return messages;
}
