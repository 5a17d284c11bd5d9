// The real message boxes of the toolkit layer, answered as a user would.

#include <QtTest>

#include <QMessageBox>
#include <QPushButton>

#include "modal_answers.h"
#include "window/look.h"
#include "window/toolkit.h"

// Opens the real modal box and compares its return code, title, text and buttons with each data
// row. The call blocks until the box closes, so a callback installed beforehand records what the
// box shows and then answers it. The comparisons use these records after the call has returned.
class ToolkitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { look::UseClassicLook(); }

    void messageBox_data()
    {
        QTest::addColumn<bool>("question");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("answerWith");  // a button's text, or "Return"
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("OK, application title") << false << "" << "OK" << tk::IDOK << "Kirmel" << QStringList{"OK"};
        QTest::newRow("OK, own caption") << false << "Note" << "Return" << tk::IDOK << "Note" << QStringList{"OK"};
        QTest::newRow("Yes") << true << "Interruption of a process" << "Yes" << tk::IDYES
                             << "Interruption of a process" << QStringList{"No", "Yes"};
        QTest::newRow("No") << true << "" << "No" << tk::IDNO << "Kirmel" << QStringList{"No", "Yes"};
        QTest::newRow("Return takes the default, Yes") << true << "" << "Return" << tk::IDYES << "Kirmel"
                                                       << QStringList{"No", "Yes"};
    }

    void messageBox()
    {
        QFETCH(bool, question);
        QFETCH(QString, caption);
        QFETCH(QString, answerWith);
        QFETCH(int, code);
        QFETCH(QString, title);
        QFETCH(QStringList, buttons);

        QString seenTitle, seenText;
        QStringList seenButtons;
        // Starts as false, so the test fails if the callback never runs.
        bool iconless = false;
        QStringList buttonIcons;
        // Answers the first box only: a second would be a fault.
        bool answered = false;
        MessageBoxAnswerer answerer([&](QMessageBox* box) {
            // Returns the old value and sets the flag in one step, so the first call goes on and
            // later ones leave.
            if (std::exchange(answered, true))
                return;
            seenTitle = box->windowTitle();
            seenText = box->text();
            // A box given its own pixmap still reports NoIcon, so both are checked.
            iconless = box->icon() == QMessageBox::NoIcon && box->iconPixmap().isNull();
            for (QAbstractButton* button : box->buttons()) {
                // The ampersand marks a shortcut letter: "&Yes" is compared as "Yes".
                seenButtons << button->text().remove('&');
                if (!button->icon().isNull())
                    buttonIcons << button->text();
            }
            // The order of the buttons varies with the desktop, so they are compared sorted, "No"
            // before "Yes".
            seenButtons.sort();
            // The key goes to the box, not to a button, so the box itself must pick its default.
            if (answerWith == "Return") {
                QTest::keyClick(box, Qt::Key_Return);
                return;
            }
            for (QAbstractButton* button : box->buttons())
                if (button->text().remove('&') == answerWith)
                    button->click();
        });

        Toolkit toolkit;
        // The answerer must exist before this call, since nothing after it runs while the box is
        // open.
        const int answer = toolkit.MessageBox(nullptr, "Some text", question ? Toolkit::Buttons::YesNo : Toolkit::Buttons::Ok,
                                              caption);
        QCOMPARE(answer, code);
        QCOMPARE(seenTitle, title);
        QCOMPARE(seenText, QString("Some text"));
        QCOMPARE(seenButtons, buttons);
        QVERIFY(iconless);
        // The buttons carry their captions alone, whatever the desktop's theme asks.
        QCOMPARE(buttonIcons, QStringList{});
    }
};

QTEST_MAIN(ToolkitTest)
#include "toolkit_test.moc"
