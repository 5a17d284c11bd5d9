/*
 * Binds the message catalogue at start-up, before texts are looked up, and fills the numbered
 * places in translated texts.
 */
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
        // /usr/bin/ruconv-cli gives /usr/share/locale. If the link cannot be read, gettext's
        // default folder stands.
        const std::filesystem::path catalogues = self.parent_path().parent_path() / "share" / "locale";
        bindtextdomain(TextDomain, catalogues.c_str());
    }
    textdomain(TextDomain);
}

std::string Fill(std::string_view text, std::initializer_list<std::string_view> args)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A %3 with only two arguments, or a %0, stays as written.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const auto k = static_cast<std::size_t>(text[i + 1] - '1');
            if (k < args.size()) {
                out += args.begin()[k];
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace cli
