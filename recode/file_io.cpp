/*
 * Gives the layer's own failures texts and a category, so that they travel in the same
 * std::error_code as system errors.
 */
#include "recode/file_io.h"

#include <string>

namespace recode::io {

const std::error_category& Category()
{
    class C final : public std::error_category {
    public:
        const char* name() const noexcept override { return "recode"; }
        std::string message(int e) const override
        {
            switch (static_cast<Error>(e)) {
            case Error::not_regular: return "Not a regular file";
            case Error::ended_early: return "The file ended sooner than its size said";
            case Error::same_file: return "The output is the input itself";
            case Error::empty_name: return "The file name is empty";
            case Error::too_many_temporaries: return "Too many temporary files at once";
            case Error::changed: return "The name leads to another file than before";
            }
            // Reached by a number outside the enum, such as 0 or 7.
            return "Unknown error";
        }
    };
    // One object for the whole program: error codes compare equal only when their categories share
    // an address.
    static const C category;
    return category;
}

} // namespace recode::io
