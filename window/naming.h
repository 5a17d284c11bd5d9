#pragma once
// How a chosen input path is taken apart and how the output file is named.

#include <QString>

#include <ruconv/ruconv.hpp>

struct NameParts {
    QString folder;     // the path up to the file's name; ends with the separator
    QString baseName;   // the name before its last '.'
    QString extension;  // the name from its last '.' on, the dot included
};

// The file's own name as the file system reports it for exactly this path;
// "" when the path names no regular file (missing, a folder, a trailing separator).
QString ReportedFileName(const QString& path);

// Splits a chosen path. The folder is what remains of the path once the reported
// name is taken off its end, so a path that names no file is all folder.
// A name without any '.' is all base name, with an empty extension.
NameParts SplitInputPath(const QString& inputPath);

// The proposed output name: W_U, D_U add "_KOI8" before the extension, U_W, D_W
// add "_1251", W_D and U_D replace the extension by ".866". Any other value
// gives the input's own name.
QString OutputName(ruconv::Direction direction, const QString& baseName, const QString& extension);
