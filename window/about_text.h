#pragma once
// What the About panel says. Lines 2 to 6 are kept here, in one place.

#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace about {

inline QString TitleLine() { return QCoreApplication::translate("about", "Russian text recoder 1.0"); }
inline QString CreditLine() { return QCoreApplication::translate("about", "Made by the Kirmel team"); }
inline const QString ContactLine = QStringLiteral("E-mail: kirmel@example.org");
inline const QString WebLine = QStringLiteral("http://www.example.org/kirmel");
inline const QString PlaceLine = QStringLiteral("Example City, 1998");

// Six lines joined by CR LF: an empty one first, no break after the last.
inline QString Text()
{
    return QStringList{QString(), TitleLine(), CreditLine(), ContactLine, WebLine, PlaceLine}.join(
        QStringLiteral("\r\n"));
}

} // namespace about
