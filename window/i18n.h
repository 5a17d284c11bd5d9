#pragma once
// The window's texts in Russian where the user's message language is Russian;
// in every other locale the English texts in the code stand as they are.

class QCoreApplication;
class QString;

namespace i18n {

// The message language as POSIX sets it: LC_ALL, else LC_MESSAGES, else LANG.
bool RussianMessages();

// Installs the program's Russian texts and Qt's own (the file dialog, the
// message box buttons) when RussianMessages() says so, in place of those
// an earlier call installed.
void InstallTranslations(QCoreApplication& app);

// The text in the user's language before there is an application to install
// translations in: the answers to --help and to a wrong command line.
QString EarlyText(const char* context, const char* source);

} // namespace i18n
