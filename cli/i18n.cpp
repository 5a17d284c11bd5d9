#include "cli/i18n.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "recode/charsets.h"
#include "recode/utf8.h"

namespace cli {

namespace {

// How the locale's character set is written: by the program's own tables
// where it has them, else by iconv, else as ASCII.
struct TerminalSet {
    bool utf8 = false;
    std::optional<recode::Charset> page;  // Charset::Utf8 writes ASCII alone
    iconv_t other = reinterpret_cast<iconv_t>(-1);
};

std::string UpperAlnum(std::string_view name)
{
    std::string out;
    for (const char c : name)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return out;
}

TerminalSet FindTerminalSet()
{
    TerminalSet set;
    const char* codeset = ::nl_langinfo(CODESET);
    const std::string name = UpperAlnum(codeset ? codeset : "");
    struct Known {
        const char* name;
        recode::Charset charset;
    } const known[] = {
        {"UTF8", recode::Charset::Utf8},         {"KOI8R", recode::Charset::Koi8R},
        {"CP1251", recode::Charset::Win1251},    {"WINDOWS1251", recode::Charset::Win1251},
        {"CP866", recode::Charset::Dos866},      {"IBM866", recode::Charset::Dos866},
        {"CP1252", recode::Charset::Win1252},    {"WINDOWS1252", recode::Charset::Win1252},
        {"ISO88591", recode::Charset::Latin1},   {"KOI8U", recode::Charset::Koi8U},
        {"ISO88595", recode::Charset::Iso8859_5}, {"CP1125", recode::Charset::Cp1125},
        {"ANSIX341968", recode::Charset::Utf8},
        {"ASCII", recode::Charset::Utf8},        {"USASCII", recode::Charset::Utf8},
        {"", recode::Charset::Utf8},
    };
    for (const Known& k : known)
        if (name == k.name) {
            if (k.charset == recode::Charset::Utf8 && name == "UTF8")
                set.utf8 = true;
            else
                set.page = k.charset;
            return set;
        }
    set.other = ::iconv_open(codeset, "UTF-8");
    if (set.other == reinterpret_cast<iconv_t>(-1))
        set.page = recode::Charset::Utf8;
    return set;
}

const TerminalSet& Terminal()
{
    static const TerminalSet set = FindTerminalSet();
    return set;
}

// One character through iconv; false when the set lacks it.
bool ThroughIconv(iconv_t cd, const std::uint8_t* p, std::size_t n, std::string& out)
{
    static std::mutex oneAtATime;  // the files' reports may be printed from several threads
    const std::lock_guard lock(oneAtATime);
    char buffer[16];
    char* in = const_cast<char*>(reinterpret_cast<const char*>(p));
    std::size_t inLeft = n, outLeft = sizeof buffer;
    char* to = buffer;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(cd, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1) ||
        ::iconv(cd, nullptr, nullptr, &to, &outLeft) == static_cast<std::size_t>(-1))
        return false;
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    return true;
}

} // namespace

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
    bind_textdomain_codeset(TextDomain, "UTF-8");
    bind_textdomain_codeset("libc", "UTF-8");
    textdomain(TextDomain);
}

std::string ForTerminal(std::string_view utf8)
{
    const TerminalSet& set = Terminal();
    if (set.utf8)
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            out += static_cast<char>(p[i++]);
            continue;
        }
        char32_t cp = 0;
        std::size_t length = 1;
        if (recode::utf8::Decode(p + i, n - i, cp, length) != recode::utf8::Decoded::Character) {
            out.append(reinterpret_cast<const char*>(p + i), length);
            i += length;
            continue;
        }
        if (set.page) {
            const int byte = recode::ByteOf(*set.page, cp);
            out += byte >= 0 ? static_cast<char>(byte) : '?';
        } else if (!ThroughIconv(set.other, p + i, length, out)) {
            out += '?';
        }
        i += length;
    }
    return out;
}

std::string Fill(std::string_view text, std::initializer_list<std::string_view> args)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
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
