#pragma once
// The character sets -f and -t name, under the spellings people use for them.

#include <optional>
#include <string>
#include <string_view>

#include "recode/charsets.h"
#include "recode/names.h"

namespace recode {


// The charset of a name: iconv's spellings and its common aliases (cp1251,
// windows-1251, MS-CYRL; koi8-r, KOI8R, cskoi8r; cp866, IBM866, 866; koi8-u;
// iso-8859-5, ISO_8859-5; maccyrillic; cp1125; utf-8; utf-16le, utf-16be,
// utf-16), and the window's
// letters W, U and D. Case is ignored.
std::optional<Charset> CharsetFromName(std::string_view name);

// The first of its names: "cp1251", "koi8-r", "cp866", "koi8-u", "iso-8859-5",
// "maccyrillic", "cp1125", "utf-8", "utf-16le", "utf-16be", "utf-16";
// DisplayName for the others.
std::string_view CharsetName(Charset charset);

// The text of --list: each charset with all its names, one a line.
std::string CharsetList();

// The code page of an 8-bit charset; none for UTF-8.
std::optional<recode::CodePage> PageOf(Charset charset);
Charset CharsetOf(recode::CodePage page);

// The name --beside gives the output: the window's names for its code pages,
// NAME_UTF8.EXT for UTF-8, NAME_KOI8U.EXT, NAME_ISO88595.EXT, NAME_MACCYR.EXT,
// NAME_CP1125.EXT for the other pages, NAME_UTF16LE.EXT, NAME_UTF16BE.EXT,
// NAME_UTF16.EXT.
std::string OutputName(Charset target, std::string_view baseName, std::string_view extension);

} // namespace recode
