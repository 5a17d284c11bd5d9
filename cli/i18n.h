#pragma once
// Messages in the user's language through gettext and the program's own
// catalogue. Untranslated, and in the C locale, the English texts stand.

#include <libintl.h>

#include <initializer_list>
#include <string>
#include <string_view>

#define _(text) gettext(text)
// Marks a text for the catalogue where it is translated later, by _().
#define N_(text) text

namespace cli {

inline constexpr const char* TextDomain = "ruconv-cli";

// Takes the character type and the message language from the environment
// (numbers stay in the C locale, so output read by scripts does not change)
// and finds the catalogue at <program's folder>/../share/locale: the installed
// place, and the same place in the build tree. Every text then comes in UTF-8,
// the C library's own (strerror) too, whatever the locale's character set.
void SetUpMessages();

// A message, made in UTF-8, in the character set of the locale (the
// terminal's), each character it lacks written as '?'. Bytes that are no UTF-8
// pass as they are.
std::string ForTerminal(std::string_view utf8);

// The text with %1, %2 ... replaced by the arguments: a translation may need
// them in another order than the English.
std::string Fill(std::string_view text, std::initializer_list<std::string_view> args);

} // namespace cli
