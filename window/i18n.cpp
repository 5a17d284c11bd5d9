/*
 * Chooses Russian or English texts from the environment alone. InstallTranslations hooks
 * translators into a running application, so later lookups find them; EarlyText reads the same
 * catalogue through a private translator and needs no application. Both consult RussianMessages
 * first.
 */
#include "window/i18n.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdlib>
#include <string_view>

namespace i18n {

bool RussianMessages()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first variable that is not empty decides, even against Russian: LC_ALL=C with
        // LANG=ru_RU.UTF-8 gives false, while an empty LC_ALL passes the choice on.
        if (value && *value)
            return std::string_view(value).starts_with("ru");
    }
    return false;
}

void InstallTranslations(QCoreApplication& app)
{
    // Called again (as the tests do), it first takes back what it installed.
    const QString name = QStringLiteral("i18n-translator");
    for (QTranslator* old : app.findChildren<QTranslator*>(name, Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(old);
        delete old;
    }
    if (!RussianMessages())
        return;
    const auto install = [&](const QString& file, const QString& folder) {
        auto* translator = new QTranslator(&app);
        translator->setObjectName(name);
        if (translator->load(file, folder))
            QCoreApplication::installTranslator(translator);
    };
    install(QStringLiteral(":/i18n/ruconv_ru.qm"), QString());
    install(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QString EarlyText(const char* context, const char* source)
{
    // Settled on the first call and kept for the process; null means the source text is returned.
    static const QTranslator* const own = []() -> const QTranslator* {
        if (!RussianMessages())
            return nullptr;
        static QTranslator translator;
        return translator.load(QStringLiteral(":/i18n/ruconv_ru.qm")) ? &translator : nullptr;
    }();
    const QString text = own ? own->translate(context, source) : QString();
    return text.isEmpty() ? QString::fromUtf8(source) : text;
}

} // namespace i18n
