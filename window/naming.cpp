#include "window/naming.h"

#include <QFileInfo>

QString ReportedFileName(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    // The name is the last component exactly as the path spells it, so that
    // cutting it off the path's end leaves the folder.
    const QString name = info.fileName();
    if (name.isEmpty() || !path.endsWith(name))
        return {};
    return name;
}

NameParts SplitInputPath(const QString& inputPath)
{
    const QString name = ReportedFileName(inputPath);
    NameParts parts;
    parts.folder = inputPath.left(inputPath.length() - name.length());
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        parts.baseName = name;
        return parts;
    }
    parts.baseName = name.left(dot);
    parts.extension = name.mid(dot);
    return parts;
}

QString OutputName(recode::Direction direction, const QString& baseName, const QString& extension)
{
    switch (direction) {
    case recode::W_U:
    case recode::D_U:
        return baseName + QStringLiteral("_KOI8") + extension;
    case recode::U_W:
    case recode::D_W:
        return baseName + QStringLiteral("_1251") + extension;
    case recode::W_D:
    case recode::U_D:
        return baseName + QStringLiteral(".866");
    }
    return baseName + extension;
}
