#pragma once
// The window's texts in Russian where the user's message language is Russian;
// in every other locale the English texts in the code stand as they are.

class QCoreApplication;

namespace i18n {

// The message language as POSIX sets it: LC_ALL, else LC_MESSAGES, else LANG.
bool RussianMessages();

// Installs the program's Russian texts and Qt's own (the file dialog, the
// message box buttons) when RussianMessages() says so, in place of those
// an earlier call installed.
void InstallTranslations(QCoreApplication& app);

} // namespace i18n
