#include "cli/i18n.h"

#include <clocale>
#include <filesystem>
#include <system_error>

namespace cli {

void SetUpMessages()
{
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path catalogues = self.parent_path().parent_path() / "share" / "locale";
        bindtextdomain(TextDomain, catalogues.c_str());
    }
    textdomain(TextDomain);
}

} // namespace cli
