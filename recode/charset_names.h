#pragma once
// The character sets -f and -t name, under the spellings people use for them.

#include <optional>
#include <string>
#include <string_view>

#include "recode/charsets.h"
#include "recode/names.h"

namespace recode {


// The charset of a name: cp1251, windows-1251, W; koi8-r, koi8, U; cp866,
// ibm866, D; utf-8, utf8. Case is ignored.
std::optional<Charset> CharsetFromName(std::string_view name);

// The first of its names: "cp1251", "koi8-r", "cp866", "utf-8".
std::string_view CharsetName(Charset charset);

// The text of --list: each charset with all its names, one a line.
std::string CharsetList();

// The code page of an 8-bit charset; none for UTF-8.
std::optional<recode::CodePage> PageOf(Charset charset);
Charset CharsetOf(recode::CodePage page);

// The name --beside gives the output: the window's names for the code pages,
// NAME_UTF8.EXT for UTF-8.
std::string OutputName(Charset target, std::string_view baseName, std::string_view extension);

} // namespace recode
