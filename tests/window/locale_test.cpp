// The window speaks Russian where the message language is Russian, and the
// English texts stand everywhere else.

#include <QtTest>

#include <QMenu>
#include <QTemporaryDir>

#include "form_fixture.h"
#include "window/i18n.h"
#include "window/job_display.h"

// Runs the real form once for each locale and compares its texts with the expected ones, first the
// captions at rest, then the boxes shown when a job is stopped. Each row sets LC_ALL, installs the
// translations and builds a new form, in that order. The fake toolkit supplies the chosen file,
// presses Esc through its pump hook and records the boxes. Both rows share one process, so the
// English row also shows that the Russian texts do not linger.
class LocaleTest : public QObject {
    Q_OBJECT

private slots:
    void texts_data()
    {
        QTest::addColumn<QByteArray>("locale");
        // title, menu, YES, frame, first label, what a reader says for the first button
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("report");

        QTest::newRow("ru_RU.UTF-8")
            << QByteArray("ru_RU.UTF-8")
            << QStringList{"Русская перекодировка (KOI8 - CP1251 - 866)", "&Перекодировка", "ДА",
                           "Перекодировка файла", "Исходная папка:", "Из Windows 1251 в UNIX KOI-8"}
            << "Вы решили прервать перекодировку?" << "Выполнено 40% перекодировки";
        QTest::newRow("C") << QByteArray("C")
                           << QStringList{"Russian Convertion (KOI8 - CP1251 - 866)", "&Convertion", "YES",
                                          "File Conversion", "Input Directory:", "Windows 1251 to UNIX KOI-8"}
                           << "Did you decide to interrupt this convertion?" << "Was done 40% of convertion";
    }

    void texts()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QStringList, captions);
        QFETCH(QString, question);
        QFETCH(QString, report);
        qputenv("LC_ALL", locale);
        i18n::InstallTranslations(*QCoreApplication::instance());

        // Declared before the form, so it is destroyed after it and the form does not outlive the
        // toolkit it was given.
        FakeToolkit fake;
        Form1 form;
        form.SetToolkit(fake);
        form.show();
        // Compared place by place, so the order must be that of the captions column.
        QCOMPARE((QStringList{form.windowTitle(), form.findChild<QMenu*>("mnuConvertion")->title(),
                              Control<QPushButton>(form, "cmdYes")->text(),
                              Control<QGroupBox>(form, "frmFN")->title(),
                              Control<QLabel>(form, "Label1(0)")->text(),
                              Control(form, "cmdW_U")->accessibleName()}),
                 captions);

        // Esc during a job of three chunks: the question, then the stop report.
        QTemporaryDir dir;
        QFile file(dir.filePath("big.txt"));
        // The report's 40% rests on this size: 10000 of 25000 bytes. Another length would change
        // the expected text.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(25000, 'x')) == 25000);
        file.close();
        fake.nextChoice = file.fileName();
        Control<QPushButton>(form, "cmdW_U")->click();
        // The hook must be in place before YES is clicked, since the job runs inside that click.
        // Esc goes out on pump 1 alone, so the question comes up once.
        fake.onPump = [&](int pump) {
            if (pump == 1)
                QTest::keyClick(Control<QLineEdit>(form, "txtAcc"), Qt::Key_Escape);
        };
        Control<QPushButton>(form, "cmdYes")->click();
        QStringList shown;
        for (const RecordedBox& box : fake.boxes)
            shown << box.text;
        // The whole list is compared, so an extra box or a changed order fails too.
        QCOMPARE(shown, (QStringList{question, report}));
    }

    void cleanupTestCase()
    {
        // Removing the variable does not undo translations already installed, so they are
        // installed again afterwards.
        qunsetenv("LC_ALL");
        i18n::InstallTranslations(*QCoreApplication::instance());
    }
};

QTEST_MAIN(LocaleTest)
#include "locale_test.moc"
