// The split of a chosen path and the proposed output names, on real files.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "window/naming.h"

// Checks how a chosen path is split into folder, base name and extension, and how a direction
// turns the last two into an output name. The fixture files are made once, before the tests,
// because the split depends on what exists on disk: a path that names no file is not split. Table
// rows write the temporary folder as a mark, which is expanded when the row runs. The last test
// joins both halves, from a path to the names for all directions. The declaration here lets a
// direction be a column of a test table.
Q_DECLARE_METATYPE(ruconv::Direction)

class NamingTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    // "%d/" stands for the fixture folder.
    QString Expand(QString text) const
    {
        // The text is a copy, so the row's own value stays as it was. Only the mark and its one
        // slash are replaced: "%d///letter.txt" keeps the other two slashes. A text without the
        // mark, such as an empty one, comes back unchanged.
        return text.replace(QStringLiteral("%d/"), dir_.path() + QLatin1Char('/'));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // One file for each place a dot can take: inside, twice, last, first or nowhere. The names
        // are UTF-8 in the source, hence fromUtf8 for the Cyrillic one.
        for (const char* name : {"letter.txt", "report.2.txt", "archive.", ".profile", "README",
                                 "Mixed.Case.DOC", "пример.txt"}) {
            QFile file(dir_.filePath(QString::fromUtf8(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        // A folder with a dot in its name, to show that a dot alone does not make an extension.
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("sub.dir")));
    }

    void split_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("baseName");
        QTest::addColumn<QString>("extension");

        QTest::newRow("plain") << "%d/letter.txt" << "letter.txt" << "%d/" << "letter" << ".txt";
        QTest::newRow("last dot wins") << "%d/report.2.txt" << "report.2.txt" << "%d/" << "report.2" << ".txt";
        QTest::newRow("trailing dot") << "%d/archive." << "archive." << "%d/" << "archive" << ".";
        // The last dot is also the first character, so the base name is empty and the whole name
        // counts as extension.
        QTest::newRow("leading dot") << "%d/.profile" << ".profile" << "%d/" << "" << ".profile";
        QTest::newRow("no dot") << "%d/README" << "README" << "%d/" << "README" << "";
        QTest::newRow("case kept") << "%d/Mixed.Case.DOC" << "Mixed.Case.DOC" << "%d/" << "Mixed.Case" << ".DOC";
        QTest::newRow("cyrillic") << "%d/пример.txt" << "пример.txt" << "%d/" << "пример" << ".txt";
        // The folder is kept as typed, with its extra slashes; tidying it would break the rule
        // that the three parts joined give the path back.
        QTest::newRow("redundant separators") << "%d///letter.txt" << "letter.txt" << "%d///" << "letter" << ".txt";
        // From here on the path names no file. Nothing is reported, and the whole path stands as
        // the folder with the other two parts empty.
        QTest::newRow("missing file") << "%d/absent.txt" << "" << "%d/absent.txt" << "" << "";
        QTest::newRow("folder") << "%d/sub.dir" << "" << "%d/sub.dir" << "" << "";
        QTest::newRow("folder with separator") << "%d/sub.dir/" << "" << "%d/sub.dir/" << "" << "";
        QTest::newRow("file used as folder") << "%d/letter.txt/x" << "" << "%d/letter.txt/x" << "" << "";
        QTest::newRow("empty") << "" << "" << "" << "" << "";
    }

    void split()
    {
        QFETCH(QString, path);
        QFETCH(QString, reported);
        QFETCH(QString, folder);
        QFETCH(QString, baseName);
        QFETCH(QString, extension);
        path = Expand(path);

        QCOMPARE(ReportedFileName(path), reported);
        const NameParts parts = SplitInputPath(path);
        QCOMPARE(parts.folder, Expand(folder));
        QCOMPARE(parts.baseName, baseName);
        QCOMPARE(parts.extension, extension);
        // Nothing of the path is lost or doubled.
        QCOMPARE(parts.folder + parts.baseName + parts.extension, path);
    }

    // Relative paths are split the same way; the folder is what the user gave.
    void relativePath()
    {
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
        const NameParts bare = SplitInputPath(QStringLiteral("report.2.txt"));
        const NameParts dotted = SplitInputPath(QStringLiteral("./archive."));
        // The current folder belongs to the whole process. It is put back before the comparisons,
        // because a failed QCOMPARE returns at once and would leave later tests in the fixture
        // folder.
        QDir::setCurrent(saved);
        QCOMPARE(bare.folder, QString());
        QCOMPARE(bare.baseName, QStringLiteral("report.2"));
        QCOMPARE(dotted.folder, QStringLiteral("./"));
        QCOMPARE(dotted.extension, QStringLiteral("."));
    }

    void outputName_data()
    {
        QTest::addColumn<ruconv::Direction>("direction");
        QTest::addColumn<QString>("baseName");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("expected");

        // For KOI8 and 1251 the mark goes between base name and extension, which is kept. For 866
        // the extension itself is replaced.
        QTest::newRow("W_U") << ruconv::Direction::W_U << "letter" << ".txt" << "letter_KOI8.txt";
        QTest::newRow("U_W") << ruconv::Direction::U_W << "letter" << ".txt" << "letter_1251.txt";
        QTest::newRow("W_D") << ruconv::Direction::W_D << "letter" << ".txt" << "letter.866";
        QTest::newRow("U_D") << ruconv::Direction::U_D << "letter" << ".txt" << "letter.866";
        QTest::newRow("D_U") << ruconv::Direction::D_U << "letter" << ".txt" << "letter_KOI8.txt";
        QTest::newRow("D_W") << ruconv::Direction::D_W << "letter" << ".txt" << "letter_1251.txt";
        QTest::newRow("W_U no extension") << ruconv::Direction::W_U << "README" << "" << "README_KOI8";
        QTest::newRow("U_D no extension") << ruconv::Direction::U_D << "README" << "" << "README.866";
        QTest::newRow("D_W leading dot") << ruconv::Direction::D_W << "" << ".profile" << "_1251.profile";
        // The lone dot is the extension here and is replaced whole, giving one dot in the result
        // and not two.
        QTest::newRow("W_D trailing dot") << ruconv::Direction::W_D << "archive" << "." << "archive.866";
        QTest::newRow("U_W last dot") << ruconv::Direction::U_W << "report.2" << ".txt" << "report.2_1251.txt";
        // The values 0 and 7 lie just outside the six directions. The name then comes back as it
        // was, with no mark added.
        QTest::newRow("outside 1..6") << ruconv::Direction(0) << "letter" << ".txt" << "letter.txt";
        QTest::newRow("outside 1..6 high") << ruconv::Direction(7) << "letter" << ".txt" << "letter.txt";
    }

    void outputName()
    {
        QFETCH(ruconv::Direction, direction);
        QFETCH(QString, baseName);
        QFETCH(QString, extension);
        QFETCH(QString, expected);
        QCOMPARE(OutputName(direction, baseName, extension), expected);
    }

    // From a chosen file to the proposed name in one go, for every direction.
    void chosenFileToOutputName()
    {
        const NameParts parts = SplitInputPath(dir_.filePath(QStringLiteral("letter.txt")));
        QStringList names;
        // The expected list follows the order of AllDirections, so reordering that changes the
        // result here even if each name is still right.
        for (ruconv::Direction direction : ruconv::AllDirections)
            names << OutputName(direction, parts.baseName, parts.extension);
        QCOMPARE(names, (QStringList{"letter_KOI8.txt", "letter_1251.txt", "letter.866", "letter.866",
                                     "letter_KOI8.txt", "letter_1251.txt"}));
    }
};

// No widgets are used, so the test runs without a display.
QTEST_GUILESS_MAIN(NamingTest)
#include "naming_test.moc"
