#pragma once
// The window's file-open dialog: title, flags, filter, folders and name are
// plain fields set before ShowOpen, which shows Qt's dialog and fills in
// FileName, so the form and its tests read and set one object.

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

class CommonDialog : public QObject {
    Q_OBJECT
public:
    static constexpr quint32 OFN_NOREADONLYRETURN = 0x8000;
    static constexpr quint32 OFN_LONGNAMES = 0x200000;

    explicit CommonDialog(QObject* parent = nullptr);

    QString DialogTitle;
    quint32 Flags = 0;
    QString Filter;          // "description|patterns|description|patterns..."
    int FilterIndex = 1;     // 1-based; after a choice, the pair the user left selected
    QString InitDir;         // "" = the user's home folder
    QString DefaultExt;      // "doc", ".doc" or "*.doc"
    QString FileName;        // in: initial name; out: the chosen full path; unchanged on cancel

    // Modal open dialog over parent, for one existing file. Opens in the folder of
    // FileName when it has one, else in InitDir, else in the home folder. With
    // OFN_NOREADONLYRETURN a read-only file, or one in a folder that cannot be
    // written, is refused: a message box over the dialog says why and the dialog
    // stays open. Returns true when a file was chosen.
    virtual bool ShowOpen(QWidget* parent);

    // Qt's name filters from a Filter string: each pair becomes
    // "description (pattern pattern ...)"; "*.*" means every file.
    static QStringList QtFilters(const QString& classicFilter);
    // The descriptions as the dialog lists them, one a pair.
    static QStringList FilterDescriptions(const QString& classicFilter);

    // Why a file may not be returned under OFN_NOREADONLYRETURN; "" when it may.
    // Judged from permission bits and the mount, so that it holds for root too.
    static QString RefusalReason(const QString& path);
};
