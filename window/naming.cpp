/*
 * Cuts a chosen path into folder, base name and extension, and builds the proposed output name
 * from the last two, passing names to the ruconv C functions as UTF-8.
 */
#include "window/naming.h"

#include <QFileInfo>

#include <string>

#include <ruconv/window.h>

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
    const std::string bytes = name.toStdString();
    // The offset counts UTF-8 bytes, not QString characters, so the cut is made on the bytes:
    // "/a/b.tar.gz" gives "/a/", "b.tar" and ".gz".
    const std::size_t dot = ruconv_extension_offset(bytes.c_str());
    return {inputPath.left(inputPath.length() - name.length()), QString::fromStdString(bytes.substr(0, dot)),
            QString::fromStdString(bytes.substr(dot))};
}

QString OutputName(ruconv::Direction direction, const QString& baseName, const QString& extension)
{
    const std::string base = baseName.toStdString(), ext = extension.toStdString();
    // Eight spare bytes hold the longest addition, five characters as in "_KOI8", and the closing
    // null.
    std::string name(base.size() + ext.size() + 8, '\0');
    std::size_t needed = 0;
    if (ruconv_output_name(static_cast<int>(direction), base.c_str(), ext.c_str(), name.data(), name.size(), &needed) != RUCONV_OK)
        return baseName + extension;
    // The count in needed includes the closing null, which must not end up in the QString.
    name.resize(needed - 1);
    return QString::fromStdString(name);
}
