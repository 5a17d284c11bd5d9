// What a failure at the end of an output says, for an output named by -o and
// for the file itself under --in-place: one sentence either way.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "cli/work.h"

namespace {

// The library's finish steps under short names.
namespace FinishStep {
constexpr ruconv_finish_step Flush = RUCONV_FINISH_FLUSH, Exists = RUCONV_FINISH_EXISTS, Rename = RUCONV_FINISH_RENAME,
                             FlushFolder = RUCONV_FINISH_FLUSH_FOLDER, Changed = RUCONV_FINISH_CHANGED;
}

TEST(FinishFailure, ReadsAsOneSentenceForEveryOutput)
{
    const std::error_code io(EIO, std::generic_category());
    const struct {
        ruconv_finish_step step;
        std::string name, kept, says;
    } cases[] = {
        {FinishStep::Flush, "out.txt", "out.txt was left as it was",
         "cannot write out.txt to the disk: Input/output error; out.txt was left as it was"},
        {FinishStep::Flush, "the file", "the file was left as it was",
         "cannot write the file to the disk: Input/output error; the file was left as it was"},
        {FinishStep::Rename, "the file", "the file was left as it was",
         "cannot replace the file: Input/output error; the file was left as it was"},
        {FinishStep::FlushFolder, "out.txt", "",
         "out.txt is in place, but its folder could not be written to the disk (Input/output error): after a "
         "crash the old one may be back"},
        {FinishStep::FlushFolder, "the file", "",
         "the file is in place, but its folder could not be written to the disk (Input/output error): after a "
         "crash the old one may be back"},
        {FinishStep::Exists, "out.txt", "", "already exists; not overwritten"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " at step " + std::to_string(static_cast<int>(c.step)));
        EXPECT_EQ(cli::FinishFailure(c.step, io, c.name, c.kept), c.says);
    }
}

} // namespace
