// The open dialog, driven as a user would: the real Qt dialog and its message
// boxes are found as the active modal widget and answered from a timer.

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

#include "modal_answers.h"
#include "window/common_dialog.h"

namespace {

// Description and patterns alternate, parted by "|", and a semicolon parts the patterns of one
// pair. These are three pairs, which FilterIndex counts from 1: text, HTML, all files.
const QString kClassicFilter = QStringLiteral(
    "Text Files (*.doc;*.txt)|*.doc;*.txt|HTML (*.htm;*.html)|*.htm;*.html|All Files (*.*)|*.*");
const QString kTitle = QStringLiteral("Select File for Conversion");
// What "Files of type" lists for it, each description once.
const QStringList kShownFilters{"Text Files (*.doc;*.txt)", "HTML (*.htm;*.html)", "All Files (*.*)"};

// The combo box is found by the object name Qt's own widget dialog gives it; a native dialog has
// no such child. The result may be null, and callers check for that.
QComboBox* FileTypes(QFileDialog* dialog)
{
    return dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
}

// A null combo box gives an empty list, so a missing one shows up as a failed comparison and not
// as a crash.
QStringList Items(QComboBox* combo)
{
    QStringList items;
    for (int i = 0; combo && i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// The names the dialog's list offers in its folder: those it shows and enabled.
QStringList Listed(QFileDialog* dialog)
{
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    if (!view || !view->model())
        return names;
    // The view's root is the folder on display, so only its direct entries are counted.
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
        const QModelIndex item = view->model()->index(row, 0, root);
        if (item.flags() & Qt::ItemIsEnabled)
            names << item.data().toString();
    }
    // Sorting is by character code, capitals first, so README comes before index.html. Expected
    // lists must be written in that order.
    names.sort();
    return names;
}

// Puts text into the dialog's name box, as pasted, and presses its Open button.
// (Typed key by key into an unfocused offscreen box, every prefix of a path
// would stay selected in the list.) The press is queued, so that a message box
// it opens does not block the script's timer.
void TypeAndOpen(QFileDialog* dialog, const QString& text)
{
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // In a helper a failed check only returns from the helper. The test is marked as failed, but
    // its caller runs on.
    QVERIFY(edit);
    // As for a user typing: the box has the focus, so the list's selection follows the text.
    dialog->activateWindow();
    edit->setFocus();
    QVERIFY(QTest::qWaitFor([edit] { return edit->hasFocus(); }));
    edit->setText(text);
    QMetaObject::invokeMethod(
        dialog,
        [dialog] {
            auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QPushButton* open = box ? box->button(QDialogButtonBox::Open) : nullptr;
            // A disabled Open button ends the showing, so the test sees no choice.
            if (open && open->isEnabled())
                open->click();
            else
                dialog->reject();
        },
        Qt::QueuedConnection);
}

// Queued like the press on Open, so the script's callback returns before the dialog starts to
// close.
void Cancel(QFileDialog* dialog)
{
    QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
}

// With no permissions given the file keeps the system's defaults. Otherwise they are set last,
// because a file its owner may not write could not be opened for writing.
void MakeFile(const QString& path, QFile::Permissions permissions = {})
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("text");
    file.close();
    if (permissions)
        QVERIFY(file.setPermissions(permissions));
}

// In octal these four are 0644, 0444, 0755 and 0555. The execute bits on the folders let files
// inside be reached, so a locked folder can still be listed and read but takes no new entries.
const QFile::Permissions kReadWrite = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
const QFile::Permissions kReadOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
const QFile::Permissions kFolderOpen = kReadWrite | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
const QFile::Permissions kFolderLocked = kReadOnly | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

} // namespace

// Each dialog test sets up its own CommonDialog, queues one answer for each modal window it
// expects, and calls Start() before ShowOpen(), since ShowOpen() does not return until an answer
// closes the dialog. The tests share one folder tree, made once, and must leave its files as they
// are.
class CommonDialogTest : public QObject {
    Q_OBJECT

private:
    // Deletes the tree when the test object goes, which works only after cleanupTestCase() has
    // unlocked the folder in it.
    QTemporaryDir root_;
    QString docs_;    // writable folder with writable files
    QString other_;   // a second writable folder
    QString locked_;  // folder without write permission, holding a writable file

    // As the window sets it up before every showing.
    static void Configure(CommonDialog& dialog)
    {
        // Leaves InitDir and FileName alone: these decide the starting folder, and each test sets
        // the ones it is about.
        dialog.DialogTitle = kTitle;
        // OFN_NOREADONLYRETURN is what has read-only files refused; withoutFlagReadOnlyIsTaken()
        // leaves it out.
        dialog.Flags = CommonDialog::OFN_LONGNAMES | CommonDialog::OFN_NOREADONLYRETURN;
        dialog.Filter = kClassicFilter;
        dialog.FilterIndex = 1;
        // Written as a pattern, though the dialog must end up with the bare suffix "doc", as
        // settingsAndTypedPath() checks.
        dialog.DefaultExt = QStringLiteral("*.doc");
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase() keeps the remaining tests from running, so they can rely on
        // these folders and files.
        QVERIFY(root_.isValid());
        QDir dir(root_.path());
        QVERIFY(dir.mkpath(QStringLiteral("docs")) && dir.mkpath(QStringLiteral("other")) &&
                dir.mkpath(QStringLiteral("locked")));
        docs_ = dir.filePath(QStringLiteral("docs"));
        other_ = dir.filePath(QStringLiteral("other"));
        locked_ = dir.filePath(QStringLiteral("locked"));
        MakeFile(docs_ + QStringLiteral("/letter.txt"));
        MakeFile(docs_ + QStringLiteral("/memo.doc"));
        MakeFile(docs_ + QStringLiteral("/README"));
        MakeFile(docs_ + QStringLiteral("/long name with spaces.txt"));
        MakeFile(docs_ + QStringLiteral("/page.htm"));
        MakeFile(docs_ + QStringLiteral("/index.html"));
        MakeFile(docs_ + QStringLiteral("/readonly.txt"), kReadOnly);
        // Others may write it, its owner may not: still read-only.
        MakeFile(docs_ + QStringLiteral("/owner-readonly.txt"),
                 QFile::ReadOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::WriteOther);
        MakeFile(other_ + QStringLiteral("/second.txt"));
        MakeFile(locked_ + QStringLiteral("/inside.txt"), kReadWrite);
        // Locked only once inside.txt is in it, since no file can be created in a folder without
        // write permission.
        QVERIFY(QFile::setPermissions(locked_, kFolderLocked));
    }

    void cleanupTestCase()
    {
        // Removing a file needs write permission on its folder, so without this the temporary tree
        // could not be deleted completely.
        QFile::setPermissions(locked_, kFolderOpen);
    }

    void qtFilters_data()
    {
        // Each expected entry is the description followed by its patterns in parentheses,
        // separated by spaces as Qt wants them. A description that already shows its patterns
        // therefore seems to list them twice.
        QTest::addColumn<QString>("classic");
        QTest::addColumn<QStringList>("expected");

        // "*.*" must turn into "*": Qt takes the dot literally, and a name such as README would
        // not match.
        QTest::newRow("three pairs") << kClassicFilter
                                     << QStringList{"Text Files (*.doc;*.txt) (*.doc *.txt)",
                                                    "HTML (*.htm;*.html) (*.htm *.html)",
                                                    "All Files (*.*) (*)"};
        QTest::newRow("one pair") << "Text (*.txt)|*.txt" << QStringList{"Text (*.txt) (*.txt)"};
        // Splitting at the semicolons gives " *.doc ", " " and "*.rtf ". Trimmed, the middle one
        // is empty and is dropped.
        QTest::newRow("spaces and empty patterns")
            << "Docs| *.doc ; ;*.rtf " << QStringList{"Docs (*.doc *.rtf)"};
        QTest::newRow("no patterns means all") << "Anything|" << QStringList{"Anything (*)"};
        // Three parts make one pair and a rest without patterns, which is left out.
        QTest::newRow("unpaired description dropped")
            << "Text|*.txt|Orphan" << QStringList{"Text (*.txt)"};
        QTest::newRow("empty") << "" << QStringList{};
    }

    void qtFilters()
    {
        QFETCH(QString, classic);
        QFETCH(QStringList, expected);
        QCOMPARE(CommonDialog::QtFilters(classic), expected);
    }

    // The dialog as the window sets it up, then a typed full path.
    void settingsAndTypedPath()
    {
        CommonDialog dialog;
        Configure(dialog);
        dialog.InitDir = docs_;
        const QString chosen = docs_ + QStringLiteral("/long name with spaces.txt");

        // The Qt dialog can be looked at only while it is showing, so the callback copies its
        // state into these and the checks follow after ShowOpen(). A failed check inside the
        // callback would leave just the callback, not the test.
        QString title, folder, suffix;
        QStringList filters, shownFilters;
        int shownIndex = -1;
        bool widgetDialog = false, existingFile = false, open = false;
        ModalScript script;
        script.OnFileDialog([&](QFileDialog* d) {
            title = d->windowTitle();
            filters = d->nameFilters();
            shownFilters = Items(FileTypes(d));
            // -1 stands for a missing combo box and cannot be mistaken for the expected index 0.
            shownIndex = FileTypes(d) ? FileTypes(d)->currentIndex() : -1;
            folder = d->directory().absolutePath();
            suffix = d->defaultSuffix();
            widgetDialog = d->testOption(QFileDialog::DontUseNativeDialog);
            existingFile = d->fileMode() == QFileDialog::ExistingFile;
            open = d->acceptMode() == QFileDialog::AcceptOpen;
            TypeAndOpen(d, chosen);
        });
        // Has to come before ShowOpen(): the script answers from a timer, which fires inside the
        // dialog's own event loop.
        script.Start();
        const bool ok = dialog.ShowOpen(nullptr);

        QVERIFY(!script.GaveUp());
        QVERIFY(ok);
        QCOMPARE(dialog.FileName, chosen);
        QCOMPARE(title, kTitle);
        // The dialog holds the filters with their Qt patterns, while its box shows descriptions
        // alone: "HTML (*.htm;*.html) (*.htm *.html)" is listed as "HTML (*.htm;*.html)".
        QCOMPARE(filters, CommonDialog::QtFilters(kClassicFilter));
        QCOMPARE(shownFilters, kShownFilters);
        QCOMPARE(shownIndex, 0);
        QCOMPARE(folder, QDir(docs_).absolutePath());
        QCOMPARE(suffix, QStringLiteral("doc"));
        QVERIFY(widgetDialog);
        QVERIFY(existingFile);
        QVERIFY(open);
    }

    // A bare name is taken in the dialog's folder; a name without a suffix that is not
    // there as typed gets the default one.
    void typedNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // Counted from 1, as FilterIndex is: 1 is the text pair, 3 is "All Files".
        QTest::addColumn<int>("filterIndex");
        QTest::newRow("name in folder") << "letter.txt" << "letter.txt" << 1;
        // The folder has memo.doc but no plain memo, so the suffix from DefaultExt completes the
        // name.
        QTest::newRow("default suffix") << "memo" << "memo.doc" << 1;
        // A name that exists as typed is taken as typed, without the default
        // suffix (under "All Files", which lists it).
        QTest::newRow("no-dot file typed") << "README" << "README" << 3;
    }

    void typedNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QFETCH(int, filterIndex);
        CommonDialog dialog;
        Configure(dialog);
        dialog.FilterIndex = filterIndex;
        dialog.InitDir = docs_;
        ModalScript script;
        script.OnFileDialog([&](QFileDialog* d) { TypeAndOpen(d, typed); });
        script.Start();
        QVERIFY(dialog.ShowOpen(nullptr));
        QVERIFY(!script.GaveUp());
        // Only a name was typed, yet FileName must hold the full path.
        QCOMPARE(dialog.FileName, QDir(docs_).absoluteFilePath(expected));
    }

    // The pair the user left selected is reported back.
    void chosenFilterIsReported()
    {
        CommonDialog dialog;
        Configure(dialog);
        dialog.InitDir = docs_;
        ModalScript script;
        script.OnFileDialog([&](QFileDialog* d) {
            QComboBox* types = FileTypes(d);
            QVERIFY(types);
            // Setting the index from code does not emit activated(), the signal for a choice made
            // by the user, so it is emitted by hand.
            types->setCurrentIndex(2);
            emit types->activated(2);
            // As a user would, once the list shows it.
            (void)QTest::qWaitFor([&] { return Listed(d).contains(QStringLiteral("README")); }, 5000);
            TypeAndOpen(d, QStringLiteral("README"));
        });
        script.Start();
        QVERIFY(dialog.ShowOpen(nullptr));
        QVERIFY(!script.GaveUp());
        QCOMPARE(dialog.FileName, QDir(docs_).absoluteFilePath(QStringLiteral("README")));
        // The box counts from 0 and FilterIndex from 1: entry 2 comes back as 3.
        QCOMPARE(dialog.FilterIndex, 3);
    }

    void filterIndexSelectsPair_data()
    {
        // index is what goes into FilterIndex, counted from 1; selected is the entry the box must
        // then show. Values outside 1 to 3 select entry 0.
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("selected");  // 0-based
        QTest::newRow("second") << 2 << 1;
        QTest::newRow("third") << 3 << 2;
        QTest::newRow("zero falls back to first") << 0 << 0;
        QTest::newRow("beyond falls back to first") << 9 << 0;
    }

    void filterIndexSelectsPair()
    {
        QFETCH(int, index);
        QFETCH(int, selected);
        CommonDialog dialog;
        Configure(dialog);
        dialog.FilterIndex = index;
        dialog.InitDir = docs_;
        QString shown;
        ModalScript script;
        script.OnFileDialog([&](QFileDialog* d) {
            // With no combo box this stays empty and matches none of the expected descriptions.
            shown = FileTypes(d) ? FileTypes(d)->currentText() : QString();
            Cancel(d);
        });
        script.Start();
        QVERIFY(!dialog.ShowOpen(nullptr));
        QVERIFY(!script.GaveUp());
        QCOMPARE(shown, kShownFilters.value(selected));
    }

    // Listed under its description alone, each pair still filters by its patterns.
    void filtersByPatterns_data()
    {
        // The names are in the order Listed() sorts them. README has no suffix, so it appears only
        // under "All Files".
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("Text Files") << 1
                                    << QStringList{"letter.txt", "long name with spaces.txt", "memo.doc",
                                                   "owner-readonly.txt", "readonly.txt"};
        // Both patterns of the pair count: index.html matches the second and page.htm the first.
        QTest::newRow("HTML") << 2 << QStringList{"index.html", "page.htm"};
        QTest::newRow("All Files") << 3
                                   << QStringList{"README", "index.html", "letter.txt", "long name with spaces.txt",
                                                  "memo.doc", "owner-readonly.txt", "page.htm", "readonly.txt"};
    }

    void filtersByPatterns()
    {
        QFETCH(int, index);
        QFETCH(QStringList, listed);
        CommonDialog dialog;
        Configure(dialog);
        dialog.FilterIndex = index;
        dialog.InitDir = docs_;
        QStringList seen;
        ModalScript script;
        script.OnFileDialog([&](QFileDialog* d) {
            // The folder is read in the background.
            (void)QTest::qWaitFor([&] { return Listed(d) == listed; }, 5000);
            // Read again whether or not the wait succeeded, so that after a timeout the comparison
            // below shows the names actually listed.
            seen = Listed(d);
            Cancel(d);
        });
        script.Start();
        QVERIFY(!dialog.ShowOpen(nullptr));
        QVERIFY(!script.GaveUp());
        QCOMPARE(seen, listed);
    }

    // Cancelling reports nothing new: the previous path stays, so the form keeps its last choice.
    void cancelKeepsPreviousPathAndOpensInItsFolder()
    {
        CommonDialog dialog;
        Configure(dialog);
        dialog.InitDir = docs_;
        // Lies in another folder than InitDir on purpose: the dialog must open in the folder of
        // FileName, with the bare name filled in.
        const QString previous = other_ + QStringLiteral("/second.txt");
        dialog.FileName = previous;
        QString folder, typedName;
        ModalScript script;
        script.OnFileDialog([&](QFileDialog* d) {
            folder = d->directory().absolutePath();
            typedName = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            Cancel(d);
        });
        script.Start();
        QVERIFY(!dialog.ShowOpen(nullptr));
        QVERIFY(!script.GaveUp());
        QCOMPARE(dialog.FileName, previous);
        QCOMPARE(folder, QDir(other_).absolutePath());
        QCOMPARE(typedName, QStringLiteral("second.txt"));
    }

    // Each showing starts where the last choice was made; InitDir only counts before that.
    void opensInLastChosenFolder()
    {
        // One object is shown twice, because the last folder is remembered in it. The two
        // callbacks answer the two showings in the order they were queued.
        CommonDialog dialog;
        Configure(dialog);
        dialog.InitDir = docs_;
        QStringList folders;
        ModalScript script;
        script.OnFileDialog([&](QFileDialog* d) {
            folders << d->directory().absolutePath();
            // A full path takes the choice out of the starting folder, so the second showing has a
            // different place to open in.
            TypeAndOpen(d, other_ + QStringLiteral("/second.txt"));
        });
        script.OnFileDialog([&](QFileDialog* d) {
            folders << d->directory().absolutePath();
            Cancel(d);
        });
        script.Start();
        QVERIFY(dialog.ShowOpen(nullptr));
        QVERIFY(!dialog.ShowOpen(nullptr));
        QVERIFY(!script.GaveUp());
        // First docs_, from InitDir, then other_, from the file chosen, although InitDir has not
        // changed.
        QCOMPARE(folders, (QStringList{QDir(docs_).absolutePath(), QDir(other_).absolutePath()}));
        QCOMPARE(dialog.FileName, other_ + QStringLiteral("/second.txt"));
    }

    void firstFolder_data()
    {
        // firstFolder() replaces "%docs%" with the path of the docs folder. FileName stays empty
        // in these rows, so InitDir alone decides, and whatever is not an existing folder gives
        // way to home.
        QTest::addColumn<QString>("initDir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no initial folder: home") << "" << QDir::homePath();
        QTest::newRow("missing initial folder: home") << "/nonexistent/folder" << QDir::homePath();
        QTest::newRow("a file is not a folder: home") << "%docs%/letter.txt" << QDir::homePath();
        QTest::newRow("initial folder") << "%docs%" << "%docs%";
    }

    void firstFolder()
    {
        QFETCH(QString, initDir);
        QFETCH(QString, expected);
        initDir.replace(QStringLiteral("%docs%"), docs_);
        expected.replace(QStringLiteral("%docs%"), docs_);
        CommonDialog dialog;
        Configure(dialog);
        dialog.InitDir = initDir;
        QString folder;
        ModalScript script;
        script.OnFileDialog([&](QFileDialog* d) {
            folder = d->directory().absolutePath();
            Cancel(d);
        });
        script.Start();
        QVERIFY(!dialog.ShowOpen(nullptr));
        QVERIFY(!script.GaveUp());
        // Passing the expected path through QDir too gives both sides the same form.
        QCOMPARE(folder, QDir(expected).absolutePath());
    }

    // A refused file: the message box says why, the dialog stays open, and a
    // cancel afterwards leaves FileName as it was.
    void refused_data()
    {
        // because needs to be only a part of the message, which also names the file or its folder.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("because");
        QTest::newRow("read-only file") << "%docs%/readonly.txt" << "This file is read-only.";
        QTest::newRow("owner may not write") << "%docs%/owner-readonly.txt" << "This file is read-only.";
        QTest::newRow("folder cannot be written") << "%locked%/inside.txt"
                                                  << "The folder of this file cannot be written.";
    }

    void refused()
    {
        QFETCH(QString, file);
        QFETCH(QString, because);
        // Each row uses one of the two placeholders; replacing the other changes nothing.
        file.replace(QStringLiteral("%docs%"), docs_).replace(QStringLiteral("%locked%"), locked_);

        CommonDialog dialog;
        Configure(dialog);
        dialog.InitDir = docs_;
        // A file that would be accepted, and not the one typed, so the last check can tell a kept
        // FileName from one overwritten by the refused path.
        const QString previous = docs_ + QStringLiteral("/letter.txt");
        dialog.FileName = previous;
        QString text, caption;
        bool boxOverDialog = false, stillOpen = false;
        ModalScript script;
        script.OnFileDialog([&](QFileDialog* d) { TypeAndOpen(d, file); });
        // The answers must come in this order: type the path, dismiss the box, then find the
        // dialog again. The third callback sets stillOpen only if the dialog outlived the refusal.
        script.OnMessageBox([&](QMessageBox* box) {
            text = box->text();
            caption = box->windowTitle();
            // The box has to belong to the file dialog itself, so that it stands over it.
            boxOverDialog = qobject_cast<QFileDialog*>(box->parentWidget()) != nullptr;
            box->button(QMessageBox::Ok)->click();
        });
        script.OnFileDialog([&](QFileDialog* d) {
            stillOpen = true;
            Cancel(d);
        });
        script.Start();
        QVERIFY(!dialog.ShowOpen(nullptr));
        QVERIFY(!script.GaveUp());
        QVERIFY(stillOpen);
        QVERIFY2(text.contains(because), qPrintable(text));
        // Either will do, as a refused file is named by its file name and a folder that cannot be
        // written by its path.
        QVERIFY2(text.contains(QFileInfo(file).fileName()) || text.contains(QFileInfo(file).absolutePath()),
                 qPrintable(text));
        QCOMPARE(caption, kTitle);
        QVERIFY(boxOverDialog);
        QCOMPARE(dialog.FileName, previous);
    }

    // After a refusal the same showing still takes a good file.
    void refusedThenGoodFile()
    {
        CommonDialog dialog;
        Configure(dialog);
        dialog.InitDir = docs_;
        ModalScript script;
        // Three answers serve a single ShowOpen(): the read-only file, OK on the message box, then
        // a file that may be written.
        script.OnFileDialog([&](QFileDialog* d) { TypeAndOpen(d, docs_ + QStringLiteral("/readonly.txt")); });
        script.OnMessageBox([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
        script.OnFileDialog([&](QFileDialog* d) { TypeAndOpen(d, docs_ + QStringLiteral("/letter.txt")); });
        script.Start();
        QVERIFY(dialog.ShowOpen(nullptr));
        QVERIFY(!script.GaveUp());
        // Every queued answer must have been used, which shows that the refusal did take place
        // before the good file was accepted.
        QVERIFY(script.Finished());
        QCOMPARE(dialog.FileName, docs_ + QStringLiteral("/letter.txt"));
    }

    // Without the flag nothing is refused.
    void withoutFlagReadOnlyIsTaken_data()
    {
        // The same kinds of file that refused() sees turned down, a read-only one and one in a
        // locked folder.
        QTest::addColumn<QString>("file");
        QTest::newRow("read-only file") << "%docs%/readonly.txt";
        QTest::newRow("folder cannot be written") << "%locked%/inside.txt";
    }

    void withoutFlagReadOnlyIsTaken()
    {
        QFETCH(QString, file);
        file.replace(QStringLiteral("%docs%"), docs_).replace(QStringLiteral("%locked%"), locked_);
        CommonDialog dialog;
        Configure(dialog);
        // Replaces the flags from Configure(), dropping OFN_NOREADONLYRETURN.
        dialog.Flags = CommonDialog::OFN_LONGNAMES;
        dialog.InitDir = docs_;
        ModalScript script;
        // The only answer queued: the path must be accepted at the first try, with no message box
        // in between.
        script.OnFileDialog([&](QFileDialog* d) { TypeAndOpen(d, file); });
        script.Start();
        const bool ok = dialog.ShowOpen(nullptr);
        QVERIFY(!script.GaveUp());  // no message box was left unanswered
        QVERIFY(ok);
        QCOMPARE(dialog.FileName, file);
    }
};

// Supplies main() with the application object the dialogs need. The moc output is included after
// it because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(CommonDialogTest)
#include "common_dialog_test.moc"
