// What a screen reader is told about every control of the window, in what
// order, where the keyboard starts and what its keys press.

#include <QtTest>

#include <QAccessible>
#include <QMenu>
#include <QTemporaryDir>

#include <functional>

#include "form_fixture.h"

// Drives Form1 through Qt's accessibility interfaces and simulated keys and clicks, and compares
// what a reader would be told, and where the focus lands, with tables of expected values. Slots
// ending in _data fill the rows that the slot of the same name then runs through one at a time.
// Each row gets a window of its own from init, which cleanup destroys. Tests whose commands may
// ask for a file or raise a message give the window a FakeToolkit first, and read from it what was
// asked.
Q_DECLARE_METATYPE(QAccessible::Role)

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each row, so no row inherits an open panel or a moved focus. If
    // the window is never exposed, the check fails and the row's test is not run.
    void init()
    {
        form = std::make_unique<Form1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void cleanup() { form.reset(); }

    // Each row holds a control's lookup name, then the role, name and description a reader must
    // get. An empty description is checked as well: the control must then have none.
    void controls_data()
    {
        QTest::addColumn<QString>("control");
        // The role can be a column only because the metatype declaration at the top lets it be
        // stored in a QVariant.
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        const auto button = QAccessible::Button;
        const auto text = QAccessible::EditableText;
        const auto label = QAccessible::StaticText;
        // The directions in words; their captions stay as drawn.
        QTest::newRow("cmdW_U") << "cmdW_U" << button << "Windows 1251 to UNIX KOI-8" << "";
        QTest::newRow("cmdW_D") << "cmdW_D" << button << "Windows 1251 to DOS 866" << "";
        QTest::newRow("cmdU_W") << "cmdU_W" << button << "UNIX KOI-8 to Windows 1251" << "";
        QTest::newRow("cmdU_D") << "cmdU_D" << button << "UNIX KOI-8 to DOS 866" << "";
        QTest::newRow("cmdD_U") << "cmdD_U" << button << "DOS 866 to UNIX KOI-8" << "";
        QTest::newRow("cmdD_W") << "cmdD_W" << button << "DOS 866 to Windows 1251" << "";
        QTest::newRow("frmFN") << "frmFN" << QAccessible::Grouping << "File Conversion" << "";
        QTest::newRow("txtInDir") << "txtInDir" << text << "Input Directory:" << "";
        QTest::newRow("txtIFN") << "txtIFN" << text << "Input FileName:" << "";
        QTest::newRow("txtOutDir") << "txtOutDir" << text << "Output Directory:" << "";
        QTest::newRow("txtOFN") << "txtOFN" << text << "Output FileName:" << "";
        QTest::newRow("cmdYes") << "cmdYes" << button << "YES" << "Convert File";
        QTest::newRow("cmdNo") << "cmdNo" << button << "NO" << "Any Mistake";
        QTest::newRow("cmdCancel") << "cmdCancel" << button << "CANCEL" << "Not Now";
        // The seven labels must be read out as their own captions. The rows hold a placeholder
        // that controls() replaces with the label's text, so a changed caption needs no change
        // here.
        for (int i = 0; i < 7; ++i) {
            const QString name = QStringLiteral("Label1(%1)").arg(i);
            QTest::newRow(qPrintable(name)) << name << label << "%caption%" << "";
        }
        QTest::newRow("Shape1") << "Shape1" << QAccessible::Separator << "Separator" << "";
        QTest::newRow("Gauge2") << "Gauge2" << QAccessible::ProgressBar << "Progress" << "";
        QTest::newRow("frmAbout") << "frmAbout" << QAccessible::Grouping << "About" << "";
        QTest::newRow("txtAbout") << "txtAbout" << text << "About" << "";
        QTest::newRow("cmdOKA") << "cmdOKA" << button << "OK" << "";
        QTest::newRow("frmPic") << "frmPic" << QAccessible::Grouping << "Logo" << "";
        QTest::newRow("picLOGO") << "picLOGO" << QAccessible::Graphic << "Logo" << "";
        // Shares the name "Progress" with Gauge2; the role and the description tell the two apart.
        QTest::newRow("txtAcc") << "txtAcc" << text << "Progress"
                                << "Percentage done; Esc asks whether to stop";
    }

    void controls()
    {
        QFETCH(QString, control);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QWidget* widget = Control(*form, control);
        QVERIFY(widget);
        if (name == "%caption%")
            name = qobject_cast<QLabel*>(widget)->text();
        // Qt keeps the interface in its own cache and owns it, so the test does not delete it.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(face);
        QCOMPARE(face->role(), role);
        QCOMPARE(face->text(QAccessible::Name), name);
        QCOMPARE(face->text(QAccessible::Description), description);
    }

    // The menu's items are read in words too, reached as a reader reaches
    // them, through the menu; pressing one runs its command. The captions
    // are those of the menu, "KOI8" where the buttons say "KOI-8".
    void menuItems_data()
    {
        // Either a menu's object name or the words "menu bar", which menuItems() takes as a sign
        // to use the form's own bar.
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("name");
        // The spoken name drops the brackets and turns the arrow into "to": "UNIX (KOI8) ->
        // Windows (1251)" is read as "UNIX KOI8 to Windows 1251".
        QTest::newRow("mnuU_W") << "mnuConvertion" << "mnuU_W" << "UNIX (KOI8) -> Windows (1251)" << "UNIX KOI8 to Windows 1251";
        QTest::newRow("mnuW_U") << "mnuConvertion" << "mnuW_U" << "Windows (1251) -> UNIX (KOI8)" << "Windows 1251 to UNIX KOI8";
        QTest::newRow("mnuD_U") << "mnuConvertion" << "mnuD_U" << "DOS (866) -> UNIX (KOI8)" << "DOS 866 to UNIX KOI8";
        QTest::newRow("mnuD_W") << "mnuConvertion" << "mnuD_W" << "DOS (866) -> Windows (1251)" << "DOS 866 to Windows 1251";
        QTest::newRow("mnuW_D") << "mnuConvertion" << "mnuW_D" << "Windows (1251) -> DOS (866)" << "Windows 1251 to DOS 866";
        QTest::newRow("mnuU_D") << "mnuConvertion" << "mnuU_D" << "UNIX (KOI8) -> DOS (866)" << "UNIX KOI8 to DOS 866";
        // Words already: Qt's own reading, the ampersand left out.
        QTest::newRow("mnuAbout") << "menu bar" << "mnuAbout" << "&About" << "About";
        QTest::newRow("mnuExit") << "menu bar" << "mnuExit" << "&Exit" << "Exit";
    }

    // Finds the item twice, as a QAction by its name and as a child of its menu's interface, then
    // checks that both agree on name, place and parent before pressing it.
    void menuItems()
    {
        QFETCH(QString, menu);
        QFETCH(QString, item);
        QFETCH(QString, caption);
        QFETCH(QString, name);
        FakeToolkit fake;
        form->SetToolkit(fake);
        QAction* action = MenuItem(*form, item);
        QVERIFY(action);
        QCOMPARE(action->text(), caption);
        QWidget* owner = menu == "menu bar" ? static_cast<QWidget*>(form->menuBar()) : form->findChild<QMenu*>(menu);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(owner);
        QVERIFY(list);
        QAccessibleInterface* face = nullptr;
        // Matched by the action object, not by text, so a wrong spoken name fails the name check
        // below instead of hiding the item.
        for (int i = 0; i < list->childCount(); ++i)
            if (list->child(i) && list->child(i)->object() == action)
                face = list->child(i);
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::MenuItem);
        QCOMPARE(face->text(QAccessible::Name), name);
        // The child's index must be the action's position in the menu, and the parent must lead
        // back to the menu, so a reader can walk both ways.
        QCOMPARE(list->indexOfChild(face), static_cast<int>(owner->actions().indexOf(action)));
        QCOMPARE(face->parent()->object(), owner);
        // Only the direction items are pressed: the checks below expect a dialog and the file
        // panel.
        if (menu == "menu bar")
            return;
        QVERIFY(!face->state().disabled);
        QAccessibleActionInterface* press = face->actionInterface();
        QVERIFY(press);
        QCOMPARE(press->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        press->doAction(QAccessibleActionInterface::pressAction());
        // One dialog recorded by the fake shows that the press ran the command, and ran it once.
        QCOMPARE(fake.dialogs.size(), 1);
        QVERIFY(Control(*form, "frmFN")->isVisible());
    }

    // A reader walks the tree; the keyboard follows the tab order. Both meet
    // the buttons in the same order.
    void treeListsTheButtonsInTabOrder()
    {
        QStringList inTree;
        // Visits a parent before its children, so the names come in reading order. The checks
        // inside return from the lambda only: after a failure the outer calls walk on, with the
        // test already marked as failed.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* face) {
            if (face->role() == QAccessible::Button)
                inTree << face->object()->objectName();
            for (int i = 0; i < face->childCount(); ++i) {
                QAccessibleInterface* child = face->child(i);
                QVERIFY(child);
                QCOMPARE(face->indexOfChild(child), i);
                walk(child);
            }
        };
        walk(QAccessible::queryAccessibleInterface(form.get()));
        // The buttons of the file panel and of About are expected too, though nothing has opened
        // either panel here.
        QCOMPARE(inTree, (QStringList{"cmdW_U", "cmdW_D", "cmdU_W", "cmdU_D", "cmdD_U", "cmdD_W", "cmdYes", "cmdNo",
                                      "cmdCancel", "cmdOKA"}));

        QStringList inChain;
        // The focus chain is a ring through the form itself, so coming back to the form ends the
        // loop. It also holds widgets that are no buttons, which the cast leaves out.
        for (QWidget* link = form->nextInFocusChain(); link != form.get(); link = link->nextInFocusChain())
            if (qobject_cast<QPushButton*>(link))
                inChain << link->objectName();
        QCOMPARE(inChain, inTree);

        // Tab from the first button round the six and back.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QStringList visited{QApplication::focusWidget()->objectName()};
        // Each Tab goes to the widget that has the focus by then. Five Tabs reach the other
        // directions and the sixth comes back to cmdW_U, seven names in all; the buttons of closed
        // panels are passed over.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, inTree.mid(0, 6) << "cmdW_U");
    }

    // Space and Return press the focused button, as on the classic desktop;
    // other keys do not.
    void keysPressTheFocusedButton_data()
    {
        QTest::addColumn<QString>("view");    // what is open first
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        // Not a value read from the window but a phrase that the test puts together from what it
        // sees after the key.
        QTest::addColumn<QString>("effect");
        // Return is the key of the main block, Enter that of the keypad; Qt tells them apart, so
        // both are tried.
        const std::pair<const char*, Qt::Key> pressing[] = {
            {"Space", Qt::Key_Space}, {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}};
        for (const auto& [keyName, key] : pressing) {
            const QString k = QString::fromLatin1(keyName);
            QTest::newRow(qPrintable(k + " on a direction")) << "normal" << "cmdD_W" << int(key) << "panel for D_W";
            QTest::newRow(qPrintable(k + " on YES")) << "panel" << "cmdYes" << int(key) << "converted";
            QTest::newRow(qPrintable(k + " on NO")) << "panel" << "cmdNo" << int(key) << "typing in txtOFN";
            QTest::newRow(qPrintable(k + " on CANCEL")) << "panel" << "cmdCancel" << int(key) << "panel closed";
            QTest::newRow(qPrintable(k + " on OK")) << "about" << "cmdOKA" << int(key) << "About closed";
        }
        // Keys that must press nothing: the expected phrase is the one for a view left as it was.
        QTest::newRow("a letter on a direction") << "normal" << "cmdD_W" << int(Qt::Key_A) << "nothing";
        QTest::newRow("a letter on CANCEL") << "panel" << "cmdCancel" << int(Qt::Key_A) << "panel open";
        QTest::newRow("Esc on OK") << "about" << "cmdOKA" << int(Qt::Key_Escape) << "About open";
    }

    void keysPressTheFocusedButton()
    {
        QFETCH(QString, view);
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QString, effect);
        QTemporaryDir dir;
        QFile file(dir.filePath("letter.txt"));
        // Three letters above ASCII and the five characters of " text" make the 8 bytes.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("\xc0\xc1\xc2 text") == 8);
        file.close();
        FakeToolkit fake;
        // Set before any menu item is triggered, since opening the panel already asks for a file.
        fake.nextChoice = file.fileName();
        form->SetToolkit(fake);
        form->activateWindow();
        // Without an active window the application has no focus widget, and the focus check below
        // would fail.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        if (view == "panel")
            MenuItem(*form, "mnuW_U")->trigger();
        else if (view == "about")
            MenuItem(*form, "mnuAbout")->trigger();
        QWidget* pressed = Control(*form, button);
        pressed->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), pressed);
        // Counted after the view is open, because opening the file panel brings up a dialog of its
        // own; only one caused by the key may count.
        const int dialogsBefore = static_cast<int>(fake.dialogs.size());

        QTest::keyClick(pressed, static_cast<Qt::Key>(key));

        const bool panel = Control(*form, "frmFN")->isVisible();
        const bool about = Control(*form, "frmAbout")->isVisible();
        // Where a Windows to KOI8 conversion of letter.txt, the one the panel was opened for,
        // leaves its result.
        const QString output = dir.filePath("letter_KOI8.txt");
        QString seen;
        // The order of these tests matters. YES and CANCEL both close the panel, so the output
        // file is looked for before the panel's state; NO and an ignored key both leave it open,
        // and only the focus in txtOFN tells them apart.
        if (fake.dialogs.size() > dialogsBefore && panel)
            seen = "panel for " + QString::fromLatin1(ruconv::DirectionName(form->CurrentDirection()));
        else if (QFile::exists(output) && !panel)
            seen = "converted";
        else if (view == "panel")
            seen = !panel ? "panel closed"
                   : QApplication::focusWidget() == Control(*form, "txtOFN") ? "typing in txtOFN"
                                                                              : "panel open";
        else if (view == "about")
            seen = about ? "About open" : "About closed";
        else
            seen = "nothing";
        QCOMPARE(seen, effect);
        if (effect == "converted") {
            QFile out(output);
            QVERIFY(out.open(QIODevice::ReadOnly));
            // One byte becomes one byte, so the 8 bytes written above must come out as 8.
            QCOMPARE(out.readAll().size(), 8);
        }
    }

    // The labels of the panel are tied to what they label, for readers that
    // follow the relation rather than the name.
    void labelsLabelTheirControls()
    {
        // The position in this list is the label's index: txtInDir goes with Label1(0), cmdYes
        // with Label1(4).
        const QStringList labelled{"txtInDir", "txtIFN", "txtOutDir", "txtOFN", "cmdYes", "cmdNo", "cmdCancel"};
        for (int i = 0; i < labelled.size(); ++i) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(Control(*form, labelled[i]));
            // Qt adds the panel itself, which labels everything in it.
            QList<QObject*> labels;
            for (const auto& relation : face->relations(QAccessible::Label))
                labels << relation.first->object();
            // Compares whole lists, so a missing label, an extra one or another order fails.
            QCOMPARE(labels, (QList<QObject*>{Control(*form, QStringLiteral("Label1(%1)").arg(i)), Control(*form, "frmFN")}));
        }
    }

    // The keyboard starts on the first control of the tab order, not in the
    // parked percentage box, where Esc would ask to stop a job that is not there.
    void focusStartsOnTheFirstButton()
    {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(QApplication::focusWidget(), Control(*form, "cmdW_U"));
    }

    // Nor does it pass there when a panel closes over the focused button.
    void focusLeavesAClosingPanelForTheFirstButton_data()
    {
        // The menu item that opens a panel, and the button in that panel that closes it.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("button");
        QTest::newRow("About, then OK") << "mnuAbout" << "cmdOKA";
        QTest::newRow("a direction, then CANCEL") << "mnuW_D" << "cmdCancel";
    }

    void focusLeavesAClosingPanelForTheFirstButton()
    {
        QFETCH(QString, command);
        QFETCH(QString, button);
        FakeToolkit fake;
        form->SetToolkit(fake);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        MenuItem(*form, command)->trigger();
        QTest::mouseClick(Control(*form, button), Qt::LeftButton);
        // A button in a hidden panel is not visible although its own hidden flag may be unset, so
        // either state is accepted.
        QVERIFY(Control(*form, button)->isHidden() || !Control(*form, button)->isVisible());
        QCOMPARE(QApplication::focusWidget(), Control(*form, "cmdW_U"));
        // Esc goes to whatever has the focus. From the percentage box it would raise a question,
        // which the fake would record in boxes.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(fake.boxes.isEmpty());
    }

private:
    // Empty between rows; init fills it before a test uses it.
    std::unique_ptr<Form1> form;
};

// Supplies main with a QApplication and runs the private slots. The moc file is included after it
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
