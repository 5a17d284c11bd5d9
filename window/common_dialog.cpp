#include "window/common_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

bool OnReadOnlyMount(const QString& path)
{
    struct statvfs fs {};
    return statvfs(QFile::encodeName(path).constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

// Writable for the user, so not read-only: the owner's write bit is set, the
// file system takes writes, and (for anyone but root, where the check always
// passes) this process may write.
bool MayWrite(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (stat(native.constData(), &st) != 0)
        return false;
    if ((st.st_mode & S_IWUSR) == 0)
        return false;
    if (OnReadOnlyMount(path))
        return false;
    return access(native.constData(), W_OK) == 0;
}

// The Qt widget dialog with the refusal put in front of its own acceptance, so
// a refused choice leaves the dialog open just as a mistyped name does.
class OpenDialog : public QFileDialog {
public:
    OpenDialog(QWidget* parent, bool refuseReadOnly)
        : QFileDialog(parent), refuseReadOnly_(refuseReadOnly)
    {
    }

    // The default suffix is added to a typed name without a dot. A file whose
    // name has none is then out of reach, so the suffix is dropped while the
    // typed name exists as it stands.
    void SetDefaultSuffix(const QString& suffix)
    {
        suffix_ = suffix;
        setDefaultSuffix(suffix);
        if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            connect(edit, &QLineEdit::textChanged, this, [this] { followTypedName(); });
        connect(this, &QFileDialog::directoryEntered, this, [this] { followTypedName(); });
    }

    void accept() override
    {
        if (refuseReadOnly_) {
            for (const QString& file : selectedFiles()) {
                const QString reason = CommonDialog::RefusalReason(file);
                if (!reason.isEmpty()) {
                    QMessageBox::warning(this, windowTitle(), reason);
                    return;
                }
            }
        }
        QFileDialog::accept();
    }

private:
    void followTypedName()
    {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = edit ? edit->text() : QString();
        const bool asTyped = !typed.isEmpty() && QFileInfo::exists(directory().absoluteFilePath(typed));
        const QString wanted = asTyped ? QString() : suffix_;
        if (wanted == defaultSuffix())
            return;
        setDefaultSuffix(wanted);
        // The dialog judged its Open button by the old suffix; setting the mode
        // again has it judge the typed name anew.
        setFileMode(fileMode());
    }

    bool refuseReadOnly_;
    QString suffix_;
};

QString StartFolder(const QString& fileName, const QString& initDir)
{
    if (fileName.contains(QLatin1Char('/'))) {
        const QFileInfo last(fileName);
        if (last.absoluteDir().exists())
            return last.absolutePath();
    }
    if (!initDir.isEmpty() && QFileInfo(initDir).isDir())
        return initDir;
    return QDir::homePath();
}

} // namespace

CommonDialog::CommonDialog(QObject* parent) : QObject(parent) {}

QStringList CommonDialog::QtFilters(const QString& classicFilter)
{
    QStringList filters;
    const QStringList fields = classicFilter.split(QLatin1Char('|'));
    // A description left without its patterns at the end is dropped.
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        QStringList patterns;
        for (const QString& raw : fields[i + 1].split(QLatin1Char(';'))) {
            const QString pattern = raw.trimmed();
            if (pattern.isEmpty())
                continue;
            // "*.*" stands for every file; in Qt it would skip names without a dot.
            patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        filters << fields[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

QStringList CommonDialog::FilterDescriptions(const QString& classicFilter)
{
    QStringList shown;
    const QStringList fields = classicFilter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2)
        shown << fields[i].simplified();
    return shown;
}

QString CommonDialog::RefusalReason(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    if (!MayWrite(info.absoluteFilePath()))
        return tr("%1\nThis file is read-only.\nChoose another file.").arg(info.fileName());
    if (!MayWrite(info.absolutePath()))
        return tr("%1\nThe folder of this file cannot be written.\nChoose a file in another folder.")
            .arg(QDir::toNativeSeparators(info.absolutePath()));
    return {};
}

bool CommonDialog::ShowOpen(QWidget* parent)
{
    OpenDialog dialog(parent, (Flags & OFN_NOREADONLYRETURN) != 0);
    dialog.setObjectName(QStringLiteral("cmdDial"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Each description already names its patterns: the list shows it alone,
    // not followed by the patterns again in Qt's form.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setWindowTitle(DialogTitle);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);

    QString suffix = DefaultExt;
    if (suffix.startsWith(QLatin1String("*.")))
        suffix.remove(0, 2);
    else if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.SetDefaultSuffix(suffix);

    const QStringList filters = QtFilters(Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const int index = FilterIndex >= 1 && FilterIndex <= filters.size() ? FilterIndex - 1 : 0;
        dialog.selectNameFilter(filters[index]);
    }

    dialog.setDirectory(StartFolder(FileName, InitDir));
    if (!FileName.isEmpty())
        dialog.selectFile(QFileInfo(FileName).fileName());

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    FileName = chosen.first();
    // Depending on the Qt version, the selected filter is reported in Qt's
    // form or as shown.
    const QString used = dialog.selectedNameFilter();
    const QStringList shown = FilterDescriptions(Filter);
    for (qsizetype i = 0; i < filters.size(); ++i) {
        if (used == filters[i] || used == shown.value(i)) {
            FilterIndex = int(i) + 1;
            break;
        }
    }
    return true;
}
