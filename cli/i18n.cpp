/*
 * Ties the program to its gettext catalogue and turns finished UTF-8 messages into bytes that the
 * locale's character set can show. SetUpMessages has to run before the first ForTerminal, because
 * the character set is looked up once, at that first call, and kept from then on. Fill puts
 * arguments into a translated text and knows nothing of character sets, so it belongs before the
 * conversion.
 */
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

#include "ruconv/ruconv.h"

namespace cli {

namespace {

// How the locale's character set is written: by the program's own tables
// where it has them, else by iconv, else as ASCII.
struct TerminalSet {
    bool utf8 = false;
    const char* page = nullptr;  // a set of the library's; "utf-8" writes ASCII alone
    iconv_t other = reinterpret_cast<iconv_t>(-1);
};

// Brings different spellings of a set's name to one form: "KOI8-R" and "koi8r" both give "KOI8R",
// and "ANSI_X3.4-1968" gives "ANSIX341968".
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
    // A null codeset becomes the empty name, which the last table entry matches, so iconv_open
    // below is not reached with a null pointer.
    const std::string name = UpperAlnum(codeset ? codeset : "");
    struct Known {
        const char* name;
        const char* charset;
    } const known[] = {
        {"UTF8", "utf-8"},         {"KOI8R", "koi8-r"},
        {"CP1251", "cp1251"},      {"WINDOWS1251", "cp1251"},
        {"CP866", "cp866"},        {"IBM866", "cp866"},
        {"CP1252", "Windows-1252"}, {"WINDOWS1252", "Windows-1252"},
        {"ISO88591", "ISO-8859-1"}, {"KOI8U", "koi8-u"},
        {"ISO88595", "iso-8859-5"}, {"CP1125", "cp1125"},
        {"ANSIX341968", "utf-8"},
        {"ASCII", "utf-8"},        {"USASCII", "utf-8"},
        {"", "utf-8"},
    };
    for (const Known& k : known)
        if (name == k.name) {
            if (name == "UTF8")
                set.utf8 = true;
            else
                set.page = k.charset;
            return set;
        }
    set.other = ::iconv_open(codeset, "UTF-8");
    if (set.other == reinterpret_cast<iconv_t>(-1))
        set.page = "utf-8";
    return set;
}

const TerminalSet& Terminal()
{
    // Initialised once even when several threads arrive together; a later setlocale does not
    // change it.
    static const TerminalSet set = FindTerminalSet();
    return set;
}

// One character through iconv; false when the set lacks it.
bool ThroughIconv(iconv_t cd, const std::uint8_t* p, std::size_t n, std::string& out)
{
    static std::mutex oneAtATime;  // the files' reports may be printed from several threads
    const std::lock_guard lock(oneAtATime);
    // Room for one character with its shift sequences. If a set needs more, iconv fails and the
    // caller writes '?'.
    char buffer[16];
    char* in = const_cast<char*>(reinterpret_cast<const char*>(p));
    std::size_t inLeft = n, outLeft = sizeof buffer;
    char* to = buffer;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // The second call, without input, writes whatever returns a stateful set to its initial shift
    // state. ForTerminal copies ASCII bytes straight into the output, and they would be misread if
    // a shift were still in force.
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
    // For /usr/bin/ruconv-cli this gives /usr/share/locale. When the link cannot be read, no
    // folder is bound and gettext looks in its default one.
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
        std::uint32_t cp = 0;
        std::size_t length = 1;
        // On a decoding failure, length is the number of bytes to pass on unchanged.
        if (ruconv_utf8_decode(p + i, n - i, &cp, &length) != 0) {
            out.append(reinterpret_cast<const char*>(p + i), length);
            i += length;
            continue;
        }
        if (set.page) {
            const int byte = ruconv_charset_byte_of(set.page, cp);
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
        // One pass, and inserted arguments are not scanned again, so a file name containing "%1"
        // stays as it is. A number beyond the arguments is copied literally, and only one digit
        // counts: "%12" is the first argument followed by "2".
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
