#include "window/naming.h"

#include <QFileInfo>

#include "recode/names.h"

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
    const auto split = recode::SplitAtLastDot(name.toStdString());
    return {inputPath.left(inputPath.length() - name.length()), QString::fromStdString(split.baseName),
            QString::fromStdString(split.extension)};
}

QString OutputName(recode::Direction direction, const QString& baseName, const QString& extension)
{
    return QString::fromStdString(recode::OutputName(direction, baseName.toStdString(), extension.toStdString()));
}
