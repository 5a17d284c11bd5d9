#pragma once
// The folder of the last file chosen, kept across runs in the desktop's
// configuration folder (ruconv/ruconv.conf there), so each run's first
// dialog opens where the last one was left.

#include <QString>

namespace last_folder {

// "" when none is kept or the folder is gone.
QString Load();
// Keeps the folder of file, a full path.
void Remember(const QString& file);

} // namespace last_folder
