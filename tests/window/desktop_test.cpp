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
