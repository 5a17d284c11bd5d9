// The window as a program of the desktop: started with a file, files dropped
// on it, the folder it remembers across runs.

#include <QtTest>

#include <QTemporaryDir>

#include "form_fixture.h"

class DesktopTest : public QObject {
    Q_OBJECT

private slots:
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
        const QString root = QDir(dir.path()).canonicalPath();
        given.replace("%dir%", root);
        fileName.replace("%dir%", root);
        initDir.replace("%dir%", root);
        QVERIFY(QDir(root).mkdir("sub"));
        MakeFile("letter.txt");
        const QString other = MakeFile("other.txt");

        const QString home = QDir::currentPath();
        QDir::setCurrent(root);
        form->StartWith(given);
        QDir::setCurrent(home);
        fake.nextChoice = other;
        Control<QPushButton>(*form, "cmdW_U")->click();
        MenuItem(*form, "mnuD_W")->trigger();

        QCOMPARE(fake.dialogs.size(), 2);
        QCOMPARE(fake.dialogs[0].fileName, fileName);
        QCOMPARE(fake.dialogs[0].initDir, initDir);
        QCOMPARE(fake.dialogs[1].fileName, other);
        QVERIFY(QDir(root + "/sub").removeRecursively());
    }

    // The next run's first dialog opens in the folder of the last file chosen;
    // a cancelled dialog changes nothing, a folder since removed is forgotten.
    void folderIsRememberedAcrossRuns()
    {
        const QString root = QDir(dir.path()).canonicalPath();
        QVERIFY(QDir(root).mkpath("first") && QDir(root).mkpath("second"));
        fake.nextChoice = MakeFile("first/a.txt");
        Control<QPushButton>(*form, "cmdW_U")->click();
        fake.nextChoice = MakeFile("second/b.txt");
        Control<QPushButton>(*form, "cmdW_U")->click();
        fake.nextChoice.clear();
        Control<QPushButton>(*form, "cmdW_U")->click();

        QStringList firstFolders;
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
        QCOMPARE(fake.dialogs[0].fileName, QString());
    }

    // Kept where Qt's test mode puts the configuration, never in the user's own.
    void settingsStayInTheTestsConfiguration()
    {
        fake.nextChoice = MakeFile("a.txt");
        Control<QPushButton>(*form, "cmdW_U")->click();
        const QString file = KeptSettings().fileName();
        QCOMPARE(file, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/ruconv/ruconv.conf");
        QVERIFY2(file.contains("/.qttest/"), qPrintable(file));
        QVERIFY(QFileInfo::exists(file));
    }

    // A file given on the command line wins over the folder kept.
    void startFileWinsOverTheKeptFolder()
    {
        fake.nextChoice = MakeFile("a.txt");
        Control<QPushButton>(*form, "cmdW_U")->click();
        QVERIFY(QDir(dir.path()).mkdir("elsewhere"));
        const QString given = MakeFile("elsewhere/b.txt");
        form = MakeForm();
        form->StartWith(given);
        fake.dialogs.clear();
        Control<QPushButton>(*form, "cmdW_U")->click();
        QCOMPARE(fake.dialogs.size(), 1);
        QCOMPARE(fake.dialogs[0].fileName, given);
    }

private:
    std::unique_ptr<Form1> MakeForm()
    {
        auto made = std::make_unique<Form1>();
        made->SetToolkit(fake);
        made->show();
        if (!QTest::qWaitForWindowExposed(made.get()))
            qWarning("window not exposed");
        return made;
    }

    QString MakeFile(const QString& name, QFileDevice::Permissions permissions = {})
    {
        const QString path = QDir(dir.path()).canonicalPath() + "/" + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("text") != 4)
            qFatal("cannot write the fixture %s", qPrintable(path));
        file.close();
        if (permissions)
            QFile::setPermissions(path, permissions);
        return path;
    }

    QTemporaryDir dir;
    FakeToolkit fake;
    std::unique_ptr<Form1> form;
};

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
