#pragma once
// The system's iconv, the independent account of the code pages the tests
// hold the core to.
#include <iconv.h>

#include <optional>
#include <string>

#include "recode/charsets.h"

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() { if (ok()) iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The whole of in converted, or nothing when iconv refuses any of it.
    std::optional<std::string> operator()(const std::string& in)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out(4 * in.size() + 16, '\0');
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = out.data();
        size_t dstLeft = out.size();
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0)
            return std::nullopt;
        out.resize(out.size() - dstLeft);
        return out;
    }

private:
    iconv_t cd_;
};

// The system's name of each character set.
inline const char* IconvName(recode::Charset c)
{
    using recode::Charset;
    switch (c) {
    case Charset::Win1251: return "CP1251";
    case Charset::Koi8R: return "KOI8-R";
    case Charset::Dos866: return "CP866";
    case Charset::Win1252: return "CP1252";
    case Charset::Latin1: return "ISO-8859-1";
    case Charset::Koi8U: return "KOI8-U";
    case Charset::Iso8859_5: return "ISO-8859-5";
    case Charset::MacCyrillic: return "MACCYRILLIC";
    case Charset::Cp1125: return "CP1125";
    case Charset::Utf16LE: return "UTF-16LE";
    case Charset::Utf16BE: return "UTF-16BE";
    case Charset::Utf16: return "UTF-16";
    case Charset::Utf8: break;
    }
    return "UTF-8";
}
