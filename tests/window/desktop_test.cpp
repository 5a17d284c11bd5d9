// The window as a program of the desktop: started with a file, files dropped
// on it, the folder it remembers across runs.

#include <QtTest>

#include <QMimeData>
#include <QTemporaryDir>

#include "form_fixture.h"

namespace {

// Keeps the order of the paths and makes file URLs of them, the form in which dragged files travel
// in mime data.
QList<QUrl> Files(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    return urls;
}

// What the panel and the form state say.
QStringList PanelState(const Form1& form)
{
    // Seven strings in a fixed order, which the tests below spell out as their expected lists. The
    // direction goes in as its number, and an untouched form is expected to give "0". isVisible()
    // is also false when a parent is hidden.
    return {Control<QLineEdit>(form, "txtInDir")->text(), Control<QLineEdit>(form, "txtIFN")->text(),
            Control<QLineEdit>(form, "txtOutDir")->text(), Control<QLineEdit>(form, "txtOFN")->text(),
            form.InputPath(), QString::number(static_cast<int>(form.CurrentDirection())),
            Control(form, "frmFN")->isVisible() ? "panel shown" : "panel hidden"};
}

// Drags data from outside onto the middle of a control and lets go, as the
// window system delivers it: to the innermost widget there that takes drops.
// True when the drop was accepted.
bool Drop(QWidget* over, QMimeData* data)
{
    QWidget* target = over;
    QPoint at = over->rect().center();
    // The point is carried along into each parent's coordinates, so it stays the same spot on the
    // screen whichever widget ends up as the target.
    while (target && !target->acceptDrops()) {
        at = target->mapToParent(at);
        target = target->parentWidget();
    }
    if (!target)
        return false;
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused enter ends the drag here: no move and no drop is sent.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Acceptance alone is not enough. The action must be copy, since a move would tell the source
    // that it may delete its file.
    const bool taken = drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
    // Work that the drop handler queued runs now, so the caller sees its effects.
    QCoreApplication::processEvents();
    return taken;
}

bool DropFiles(QWidget* over, const QStringList& paths)
{
    // The events carry only a pointer to this data, which therefore has to live until Drop
    // returns.
    QMimeData data;
    data.setUrls(Files(paths));
    return Drop(over, &data);
}

} // namespace

// init gives each test and each data row a new form, a blank fake toolkit and no kept settings,
// but the temporary folder is shared by the whole run: what one test leaves in it is still there
// for the next. The fake answers a file dialog with nextChoice, an empty one meaning cancel, and
// records dialogs and message boxes for the checks.
class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    // The settings go before the form is made, so that no folder kept by an earlier test reaches
    // the new window. If the QVERIFY here fails, QtTest leaves out the test itself.
    void init()
    {
        QVERIFY(dir.isValid());
        ForgetKeptSettings();
        fake = FakeToolkit();
        form = MakeForm();
    }

    void cleanup() { form.reset(); }

    // ruconv FILE: the first dialog opens at FILE (or in it, for a folder);
    // later ones where the last choice was made.
    void startFile_data()
    {
        // "%dir%" is filled in by startFile. A file, there or not, is expected as the dialog's
        // file name with no starting folder; a folder is expected the other way round.
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("initDir");
        QTest::newRow("a file") << "%dir%/letter.txt" << "%dir%/letter.txt" << "";
        QTest::newRow("relative to the working folder") << "letter.txt" << "%dir%/letter.txt" << "";
        QTest::newRow("a name to be cleaned") << "%dir%/sub/../letter.txt" << "%dir%/letter.txt" << "";
        QTest::newRow("a file not there: its name typed") << "%dir%/new.txt" << "%dir%/new.txt" << "";
        QTest::newRow("a folder: opens in it") << "%dir%/sub" << "" << "%dir%/sub";
    }

    void startFile()
    {
        QFETCH(QString, given);
        QFETCH(QString, fileName);
        QFETCH(QString, initDir);
        // Canonical, because a temporary folder reached through a symbolic link could otherwise
        // compare unequal to a path resolved from the working folder.
        const QString root = QDir(dir.path()).canonicalPath();
        given.replace("%dir%", root);
        fileName.replace("%dir%", root);
        initDir.replace("%dir%", root);
        QVERIFY(QDir(root).mkdir("sub"));
        MakeFile("letter.txt");
        const QString other = MakeFile("other.txt");

        const QString home = QDir::currentPath();
        // The working folder is changed for StartWith alone and put back before a dialog opens. So
        // the relative "letter.txt" passes only if StartWith itself made a full path of it.
        QDir::setCurrent(root);
        form->StartWith(given);
        QDir::setCurrent(home);
        // The first dialog chooses other.txt, so the second one, opened from the menu, must start
        // there and no longer at the given file.
        fake.nextChoice = other;
        Control<QPushButton>(*form, "cmdW_U")->click();
        MenuItem(*form, "mnuD_W")->trigger();

        QCOMPARE(fake.dialogs.size(), 2);
        QCOMPARE(fake.dialogs[0].fileName, fileName);
        QCOMPARE(fake.dialogs[0].initDir, initDir);
        QCOMPARE(fake.dialogs[1].fileName, other);
        // The rows share the temporary folder, and mkdir("sub") would fail in the next row if the
        // folder were still there.
        QVERIFY(QDir(root + "/sub").removeRecursively());
    }

    // The next run's first dialog opens in the folder of the last file chosen;
    // a cancelled dialog changes nothing, a folder since removed is forgotten.
    void folderIsRememberedAcrossRuns()
    {
        const QString root = QDir(dir.path()).canonicalPath();
        QVERIFY(QDir(root).mkpath("first") && QDir(root).mkpath("second"));
        // Three dialogs: first/a.txt, then second/b.txt, then a cancel. The kept folder must be
        // "second", as the later choice replaces the earlier one and the cancel replaces nothing.
        // click() works on any enabled button, even one the open panel covers.
        fake.nextChoice = MakeFile("first/a.txt");
        Control<QPushButton>(*form, "cmdW_U")->click();
        fake.nextChoice = MakeFile("second/b.txt");
        Control<QPushButton>(*form, "cmdW_U")->click();
        fake.nextChoice.clear();
        Control<QPushButton>(*form, "cmdW_U")->click();

        QStringList firstFolders;
        // A new form on the same settings acts as the next run. nextChoice is still empty, so
        // these dialogs are cancelled and do not change what is kept. The "<no dialog>" text keeps
        // a missing dialog from becoming an index error.
        auto nextRun = [&] {
            form = MakeForm();
            fake.dialogs.clear();
            Control<QPushButton>(*form, "cmdU_D")->click();
            firstFolders << (fake.dialogs.isEmpty() ? "<no dialog>" : fake.dialogs[0].initDir);
        };
        nextRun();
        QVERIFY(QDir(root + "/second").removeRecursively());
        nextRun();
        QCOMPARE(firstFolders, (QStringList{root + "/second", ""}));
        // By now the list holds just the last run's dialog, which must offer no file name either.
        QCOMPARE(fake.dialogs[0].fileName, QString());
    }

    // Kept where Qt's test mode puts the configuration, never in the user's own.
    void settingsStayInTheTestsConfiguration()
    {
        fake.nextChoice = MakeFile("a.txt");
        Control<QPushButton>(*form, "cmdW_U")->click();
        const QString file = KeptSettings().fileName();
        QCOMPARE(file, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/ruconv/ruconv.conf");
        // On Unix, Qt's test mode puts a .qttest folder into the standard paths; finding it in the
        // name shows that the mode is on.
        QVERIFY2(file.contains("/.qttest/"), qPrintable(file));
        QVERIFY(QFileInfo::exists(file));
    }

    // A file given on the command line wins over the folder kept.
    void startFileWinsOverTheKeptFolder()
    {
        // This choice keeps the folder of a.txt, so the form made below has both a kept folder and
        // a given file to start from.
        fake.nextChoice = MakeFile("a.txt");
        Control<QPushButton>(*form, "cmdW_U")->click();
        QVERIFY(QDir(dir.path()).mkpath("elsewhere"));
        const QString given = MakeFile("elsewhere/b.txt");
        form = MakeForm();
        form->StartWith(given);
        fake.dialogs.clear();
        Control<QPushButton>(*form, "cmdW_U")->click();
        QCOMPARE(fake.dialogs.size(), 1);
        QCOMPARE(fake.dialogs[0].fileName, given);
    }

    // A file dropped on a direction button is taken as the dialog's choice
    // would be, without the dialog.
    void dropOnAButton_data()
    {
        QTest::addColumn<QString>("button");
        // The number is the direction's enum value. The output names differ by target: letter.txt
        // becomes letter_KOI8.txt, letter.866 or letter_1251.txt.
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("output");
        QTest::newRow("top") << "cmdW_U" << 1 << "letter_KOI8.txt";
        QTest::newRow("middle") << "cmdU_D" << 4 << "letter.866";
        QTest::newRow("bottom") << "cmdD_W" << 6 << "letter_1251.txt";
    }

    void dropOnAButton()
    {
        QFETCH(QString, button);
        QFETCH(int, direction);
        QFETCH(QString, output);
        // The panel's folder boxes end in a slash. The kept setting does not, hence the slash
        // added to it in the last check.
        const QString folder = QDir(dir.path()).canonicalPath() + "/";
        const QString file = MakeFile("letter.txt");
        QVERIFY(DropFiles(Control(*form, button), {file}));
        QCOMPARE(PanelState(*form),
                 (QStringList{folder, "letter.txt", folder, output, file, QString::number(direction), "panel shown"}));
        QVERIFY(fake.dialogs.isEmpty());
        QVERIFY(fake.boxes.isEmpty());
        // A choice like any other: the next run starts in its folder.
        QCOMPARE(KeptSettings().value("Dialog/LastFolder").toString() + "/", folder);
    }

    // The dialog's refusals hold for a drop too: nothing is taken.
    void refusedOnAButton_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("folderWriteProtected");
        QTest::newRow("read-only file") << "fixed.txt" << false;
        QTest::newRow("write-protected folder") << "locked/letter.txt" << true;
    }

    void refusedOnAButton()
    {
        QFETCH(QString, file);
        QFETCH(bool, folderWriteProtected);
        QVERIFY(QDir(dir.path()).mkpath("locked"));
        // An empty set leaves the permissions as created, so in the folder row it is the folder
        // alone that stands in the way. In the other row the owner can read the file but not write
        // it.
        const QString path = MakeFile(file, folderWriteProtected
                                                ? QFileDevice::Permissions{}
                                                : QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        const QString locked = dir.path() + "/locked";
        if (folderWriteProtected)
            QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Asked while the folder is still locked, so that it describes the same state the drop
        // meets.
        const QString reason = CommonDialog::RefusalReason(path);

        const bool accepted = DropFiles(Control(*form, "cmdU_W"), {path});
        // Write access comes back before the first check: a failing QVERIFY returns at once, and a
        // locked folder could then not be emptied when the temporary folder is removed.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The drop itself is accepted; the refusal follows as a single message box. The reason
        // must not be empty, or two empty texts could match below.
        QVERIFY(accepted);
        QVERIFY(!reason.isEmpty());
        QCOMPARE(fake.boxes.size(), 1);
        QCOMPARE(fake.boxes[0].text, reason);
        QCOMPARE(PanelState(*form), (QStringList{"", "", "", "", "", "0", "panel hidden"}));
        QVERIFY(fake.dialogs.isEmpty());
    }

    // Anywhere but on a direction button, the file is where the next dialog starts.
    void dropElsewhere_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("the window") << "Form1";
        QTest::newRow("a text box of the panel, which takes only text") << "txtOFN";
        QTest::newRow("the logo, parked") << "picLOGO";
    }

    void dropElsewhere()
    {
        QFETCH(QString, control);
        // A completed choice comes first, so that the panel is open with its boxes filled and a
        // change made by the drop would show in PanelState.
        fake.nextChoice = MakeFile("first.txt");
        Control<QPushButton>(*form, "cmdW_U")->click();
        const QStringList before = PanelState(*form);
        const QString file = MakeFile("dropped.txt");
        QVERIFY(DropFiles(Control(*form, control), {file}));
        QCOMPARE(PanelState(*form), before);
        Control<QPushButton>(*form, "cmdW_D")->click();
        QCOMPARE(fake.dialogs.size(), 2);
        // The dropped file has to win over first.txt, the last one chosen.
        QCOMPARE(fake.dialogs[1].fileName, file);
    }

    // Only one local file is taken; text still goes into a text box.
    void onlyAFileIsTaken()
    {
        const QString a = MakeFile("a.txt");
        const QString b = MakeFile("b.txt");
        QVERIFY(QDir(dir.path()).mkpath("folder"));
        // Refused in turn: two files at once, a folder, a path with no file behind it, a web
        // address and plain text.
        QVERIFY(!DropFiles(Control(*form, "cmdW_U"), {a, b}));
        QVERIFY(!DropFiles(Control(*form, "cmdW_U"), {dir.path() + "/folder"}));
        QVERIFY(!DropFiles(Control(*form, "cmdW_U"), {dir.path() + "/missing.txt"}));
        QMimeData remote;
        remote.setUrls({QUrl("https://example.org/a.txt")});
        QVERIFY(!Drop(Control(*form, "cmdW_U"), &remote));
        QMimeData text;
        text.setText("plain words");
        QVERIFY(!Drop(Control(*form, "cmdW_U"), &text));
        QCOMPARE(PanelState(*form), (QStringList{"", "", "", "", "", "0", "panel hidden"}));

        // nextChoice is empty, so the dialog is cancelled, but the panel opens all the same and
        // brings up the output name box.
        Control<QPushButton>(*form, "cmdW_U")->click();
        auto* name = Control<QLineEdit>(*form, "txtOFN");
        name->clear();
        QMimeData typed;
        typed.setText("typed.txt");
        QDragEnterEvent enter(name->rect().center(), Qt::CopyAction, &typed, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(name, &enter);
        QDropEvent drop(name->rect().center(), Qt::CopyAction, &typed, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(name, &drop);
        QCOMPARE(name->text(), QString("typed.txt"));
    }

    // During a job a drop is refused like the commands, on a button or elsewhere.
    void dropDuringAJobIsRefused()
    {
        fake.nextChoice = MakeFile("big.txt", {}, QByteArray(25000, 'x'));
        Control<QPushButton>(*form, "cmdW_U")->click();
        const QString other = MakeFile("other.txt");
        QStringList accepted;
        // The job runs inside the click on YES below, and the fake calls this while the job is
        // under way. The drops are tried at pump 1, and the controls that took one are gathered by
        // name for the failure message.
        fake.onPump = [&](int pump) {
            if (pump != 1)
                return;
            for (const char* name : {"cmdW_D", "Form1", "picLOGO", "txtAcc"})
                if (DropFiles(Control(*form, name), {other}))
                    accepted << name;
        };
        Control<QPushButton>(*form, "cmdYes")->click();
        QCoreApplication::processEvents();
        QVERIFY2(accepted.isEmpty(), qPrintable(accepted.join(", ")));
        // Still W_U and not W_D: the drop on cmdW_D chose no new direction.
        QCOMPARE(form->CurrentDirection(), ruconv::Direction::W_U);
        QVERIFY(Control(*form, "frmFN")->isHidden());
        fake.nextChoice.clear();
        Control<QPushButton>(*form, "cmdW_D")->click();
        // The next dialog starts at big.txt, so the refused other.txt was not remembered as a
        // starting place either.
        QCOMPARE(fake.dialogs.last().fileName, QDir(dir.path()).canonicalPath() + "/big.txt");
    }

private:
    // The toolkit is set before a dialog can be opened. An unexposed window gives just a warning,
    // because QVERIFY returns without a value and cannot be used in a function that returns one.
    std::unique_ptr<Form1> MakeForm()
    {
        auto made = std::make_unique<Form1>();
        made->SetToolkit(fake);
        made->show();
        if (!QTest::qWaitForWindowExposed(made.get()))
            qWarning("window not exposed");
        return made;
    }

    // Writes the file anew and returns its full path. A folder in the name has to exist already,
    // or the open fails and qFatal ends the run. Permissions are set after the writing; an empty
    // set leaves them alone.
    QString MakeFile(const QString& name, QFileDevice::Permissions permissions = {},
                     const QByteArray& bytes = "text")
    {
        const QString path = QDir(dir.path()).canonicalPath() + "/" + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write the fixture %s", qPrintable(path));
        file.close();
        if (permissions)
            QFile::setPermissions(path, permissions);
        return path;
    }

    // Members are destroyed from last to first, so a form still alive goes before the toolkit it
    // was given, and the folder is removed at the end.
    QTemporaryDir dir;
    FakeToolkit fake;
    std::unique_ptr<Form1> form;
};

// Widgets need a QApplication, which this macro creates before it runs the tests. The .moc file is
// included below it because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
