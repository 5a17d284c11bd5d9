// The window as it opens and its views: geometry, visibility, stacking, tab
// order, menu, About and the timed farewell.

#include <QtTest>

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "form_fixture.h"
#include "window/about_text.h"
#include "window/controls.h"
#include "window/look.h"

namespace {

// In the order of the window, from top to bottom. The view tests use the list both for what must
// be in sight and for what must not.
const QStringList DirectionButtons{"cmdW_U", "cmdW_D", "cmdU_W", "cmdU_D", "cmdD_U", "cmdD_W"};

} // namespace

// Each test and each data row gets its own form and fake toolkit. The first half compares the
// opened window with tables of expected values, given in twips; the second half switches views
// through the buttons and the menu, as a user would, or by calling EnterConvertingView, and checks
// what can then be seen. The numbers in pixels hold for a screen of 96 dots per inch, which
// twipsFollowTheScreen checks.
class Form1LayoutTest : public QObject {
    Q_OBJECT

private slots:
    // As the program draws, so that frames and margins are its own.
    void initTestCase() { look::UseClassicLook(); }

    // The window must be on screen before a test starts, because sizes, visibility and grabbed
    // pictures depend on it. If the wait fails here, QtTest leaves out the test itself.
    void init()
    {
        fake = FakeToolkit();
        form = std::make_unique<Form1>();
        form->SetToolkit(fake);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    void cleanup() { form.reset(); }

    // A twip is 1/1440 of an inch, so at 96 dots per inch a pixel is 15 twips, and 328 pixels are
    // 328 * 15 = 4920. With another resolution the pixel numbers of this file would not hold,
    // hence the first check.
    void twipsFollowTheScreen()
    {
        QCOMPARE(tk::LogicalDpi(), 96.0);
        QCOMPARE(tk::TwipsToPixels(1440), 96);
        QCOMPARE(tk::TwipsToPixels(15), 1);
        QCOMPARE(tk::PixelsToTwips(328), 4920);
        // Kept exactly as set even where a pixel cannot say it.
        QWidget widget;
        // The expected pixels fit a rounding of the edges and not of the sizes. Top: 2350 / 15 =
        // 156.7, so 157. Bottom: 2358 / 15 = 157.2, so 157 too, which leaves a height of 0
        // although 8 twips alone would round to 1. Right: 1008 / 15 = 67.2, so the width is 67.
        tk::SetTwips(&widget, {7, 2350, 1001, 8});
        QCOMPARE(tk::Twips(&widget), QRect(7, 2350, 1001, 8));
        QCOMPARE(widget.geometry(), QRect(0, 157, 67, 0));
    }

    void boundsAfterLoad()
    {
        // In pixels this is 142, 128, 328 and 342: each number divided by 15. The geometry check
        // below starts from these.
        QCOMPARE(form->Bounds(), QRect(2130, 1920, 4920, 5130));
        QCOMPARE(form->windowTitle(), QString("Russian Convertion (KOI8 - CP1251 - 866)"));
        // The frame the bounds count in: 4 px borders and an 18 px caption round the window's own area.
        QCOMPARE(form->geometry(), QRect(142 + 4, 128 + 4 + 18, 328 - 8, 342 - 8 - 18));
        // The layout may resize the client widget only after the window is shown, so the check is
        // repeated until it holds or times out.
        QTRY_COMPARE(form->ClientWidget()->size(), form->ClientArea().size());
        // 26 is the height of the frame: two borders of 4 pixels and the caption of 18. The menu
        // bar takes its share of what is left.
        QCOMPARE(form->ClientArea().height(), 342 - 26 - form->menuBar()->height());
        auto* panel = Control(*form, "frmFN");
        QCOMPARE(tk::Twips(panel), QRect(120, 120, 4455, 4215));
        QVERIFY(panel->isHidden());
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<QString>("caption");
        // This is the control's own state and does not mean that it can be seen. A button in a
        // hidden frame counts as shown, and so does a frame that lies outside the window.
        QTest::addColumn<bool>("shownAtStart");
        QTest::addColumn<QString>("face");
        QTest::addColumn<double>("points");
        QTest::addColumn<bool>("bold");
        // A row without a face leaves the font unchecked; points and bold are then ignored as
        // well.
        auto row = [](const char* name, const char* container, QRect twips, const char* caption, bool shown,
                      const char* face = "", double points = 0, bool bold = false) {
            QTest::newRow(name) << QString(name) << QString(container) << twips << QString::fromUtf8(caption)
                                << shown << QString(face) << points << bold;
        };
        // Shown from the start, but out of sight: its left edge at 5400 lies beyond the window's
        // width of 4920. The converting view moves it to 120.
        row("frmPic", "Form1", {5400, 0, 4575, 3135}, "", true);
        row("picLOGO", "frmPic", {0, 120, 4560, 3060}, "", true);
        row("txtAcc", "picLOGO", {1350, 750, 495, 225}, "", true, "Times New Roman", 9.75, true);
        row("frmAbout", "Form1", {4440, 240, 4455, 1400}, "", false);
        row("cmdOKA", "frmAbout", {3960, 480, 375, 375}, "OK", true);
        row("txtAbout", "frmAbout", {120, 120, 3735, 1215}, "", true, "MS Sans Serif", 8.25, true);
        row("frmFN", "Form1", {120, 120, 4455, 4215}, "File Conversion", false);
        row("cmdCancel", "frmFN", {3120, 3480, 975, 375}, "CANCEL", true, "MS Sans Serif", 8.25, true);
        row("cmdNo", "frmFN", {1755, 3480, 1095, 375}, "NO", true, "MS Sans Serif", 8.25, true);
        row("cmdYes", "frmFN", {360, 3480, 1095, 375}, "YES", true, "MS Sans Serif", 8.25, true);
        row("txtOFN", "frmFN", {240, 3000, 3975, 285}, "", true);
        row("txtOutDir", "frmFN", {240, 2280, 3975, 285}, "", true);
        row("txtIFN", "frmFN", {240, 1200, 3975, 285}, "", true);
        row("txtInDir", "frmFN", {240, 600, 3975, 285}, "", true);
        row("Label1(6)", "frmFN", {3120, 3840, 975, 255}, "Not Now", true, "Arial", 9, false);
        row("Label1(5)", "frmFN", {1755, 3840, 1095, 255}, "Any Mistake", true, "Arial", 9, false);
        row("Label1(4)", "frmFN", {360, 3840, 1095, 255}, "Convert File", true, "Arial", 9, false);
        row("Label1(3)", "frmFN", {240, 2760, 2055, 255}, "Output FileName:", true, "Courier New", 9.75, false);
        row("Shape1", "frmFN", {120, 1800, 4215, 45}, "", true);
        row("Label1(2)", "frmFN", {240, 2040, 2055, 255}, "Output Directory:", true, "Courier New", 9.75, false);
        row("Label1(1)", "frmFN", {240, 960, 1935, 255}, "Input FileName:", true, "Courier New", 9.75, false);
        row("Label1(0)", "frmFN", {240, 360, 1935, 255}, "Input Directory:", true, "Courier New", 9.75, false);
        row("cmdU_D", "Form1", {480, 2400, 3855, 495}, "UNIX (KOI-8) -> DOS (866)", true, "MS Sans Serif", 9.75, true);
        row("cmdW_D", "Form1", {480, 960, 3855, 495}, "Windows (1251) -> DOS (866)", true, "MS Sans Serif", 9.75, true);
        row("cmdD_W", "Form1", {480, 3840, 3855, 495}, "DOS (866) -> Windows (1251)", true, "MS Sans Serif", 9.75, true);
        row("cmdD_U", "Form1", {480, 3120, 3855, 495}, "DOS (866) -> UNIX (KOI-8)", true, "MS Sans Serif", 9.75, true);
        row("cmdU_W", "Form1", {480, 1680, 3855, 495}, "UNIX (KOI-8) -> Windows (1251)", true, "MS Sans Serif", 9.75, true);
        // Captions are compared character by character, so the two spaces after UNIX count.
        row("cmdW_U", "Form1", {480, 240, 3855, 495}, "Windows (1251) -> UNIX  (KOI-8)", true, "MS Sans Serif", 9.75, true);
        row("Gauge2", "Form1", {120, 3120, 4575, 255}, "", false);
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, container);
        QFETCH(QRect, twips);
        QFETCH(QString, caption);
        QFETCH(bool, shownAtStart);
        QFETCH(QString, face);
        QFETCH(double, points);
        QFETCH(bool, bold);

        // Searches the whole tree below the form, so this also proves that no second widget
        // carries the same name.
        const QList<QWidget*> found = form->findChildren<QWidget*>(name);
        QCOMPARE(found.size(), 1);
        QWidget* control = found.first();
        QCOMPARE(control->parentWidget()->objectName(), container);
        QCOMPARE(tk::Twips(control), twips);
        // isHidden() and not isVisible(): it tells whether the control itself is hidden.
        // isVisible() would be false for cmdYes just because its frame frmFN is not open yet.
        QCOMPARE(control->isHidden(), !shownAtStart);

        // Stays empty for kinds without a caption, such as text boxes and the gauge, whose rows
        // expect an empty one.
        QString shownCaption;
        if (auto* button = qobject_cast<QPushButton*>(control))
            shownCaption = button->text();
        else if (auto* label = qobject_cast<QLabel*>(control))
            shownCaption = label->text();
        else if (auto* frame = qobject_cast<QGroupBox*>(control))
            shownCaption = frame->title();
        QCOMPARE(shownCaption, caption);

        if (!face.isEmpty()) {
            QCOMPARE(control->font().family(), face);
            QCOMPARE(control->font().pointSizeF(), points);
            QCOMPARE(control->font().bold(), bold);
        }
    }

    void looks()
    {
        auto colour = [this](const char* name, QPalette::ColorRole role) {
            return Control(*form, name)->palette().color(role);
        };
        QCOMPARE(colour("Form1", QPalette::Window), QColor(192, 192, 192));
        QCOMPARE(colour("txtAcc", QPalette::Base), QColor(Qt::black));
        QCOMPARE(colour("txtAcc", QPalette::Text), QColor(Qt::white));
        QCOMPARE(colour("cmdOKA", QPalette::Button), QColor(0, 0, 255));
        QCOMPARE(colour("cmdNo", QPalette::Button), QColor(0, 0, 255));
        QCOMPARE(colour("txtAbout", QPalette::Text), QColor(128, 64, 64));
        QCOMPARE(colour("txtIFN", QPalette::Text), QColor(255, 0, 0));
        QCOMPARE(colour("txtInDir", QPalette::Text), QColor(255, 0, 0));
        QCOMPARE(colour("Label1(2)", QPalette::WindowText), QColor(0, 0, 255));
        QCOMPARE(colour("Label1(4)", QPalette::WindowText), QColor(0, 128, 0));
        QCOMPARE(colour("Label1(6)", QPalette::WindowText), QColor(0, 128, 128));

        // Frames hide what lies under them.
        for (const char* frame : {"frmPic", "frmAbout", "frmFN"})
            QVERIFY2(Control(*form, frame)->autoFillBackground(), frame);

        auto* acc = Control<QLineEdit>(*form, "txtAcc");
        QVERIFY(!acc->hasFrame());
        // The value also holds vertical flags, so the mask keeps just the horizontal part for the
        // comparison.
        QCOMPARE(acc->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        QCOMPARE(Control<QLabel>(*form, "Label1(5)")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(Control<QProgressBar>(*form, "Gauge2")->minimum(), 0);
        QCOMPARE(Control<QProgressBar>(*form, "Gauge2")->maximum(), 100);
        // At the start the timer neither runs nor has an interval; the Exit command sets it to
        // 3500 and starts it.
        auto* timer = form->findChild<QTimer*>("Timer1");
        QVERIFY(timer);
        QVERIFY(!timer->isActive());
        QCOMPARE(timer->interval(), 0);
    }

    // The two-line bevels as drawn, line by line: outer top left, inner top
    // left, inner bottom right, outer bottom right, then the face inside. A
    // blue button or a coloured box keeps the greys of the others.
    void bevels_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QStringList>("lines");
        const QString white = "#ffffff", light = "#c0c0c0", dark = "#808080", black = "#000000";
        const QString blue = "#0000ff", green = QColor(50, 190, 150).name();
        // The order is that of the rows: outer top left, inner top left, inner bottom right, outer
        // bottom right. Pressing swaps light and shadow, so the button seems to sink. Each row
        // adds the face as its fifth colour, to a copy, since these lists are const.
        const QStringList raised{white, light, dark, black};
        const QStringList pressed{black, dark, light, white};
        const QStringList sunken{dark, black, light, white};
        QTest::newRow("YES") << "panel" << "cmdYes" << false << (QStringList(raised) << light);
        QTest::newRow("NO") << "panel" << "cmdNo" << false << (QStringList(raised) << blue);
        QTest::newRow("CANCEL") << "panel" << "cmdCancel" << false << (QStringList(raised) << light);
        QTest::newRow("OK") << "about" << "cmdOKA" << false << (QStringList(raised) << blue);
        QTest::newRow("YES pressed") << "panel" << "cmdYes" << true << (QStringList(pressed) << light);
        QTest::newRow("NO pressed") << "panel" << "cmdNo" << true << (QStringList(pressed) << blue);
        QTest::newRow("a direction") << "normal" << "cmdW_U" << false << (QStringList(raised) << light);
        QTest::newRow("output name box") << "panel" << "txtOFN" << false << (QStringList(sunken) << white);
        QTest::newRow("About text") << "about" << "txtAbout" << false << (QStringList(sunken) << white);
        QTest::newRow("farewell text") << "farewell" << "txtAbout" << false << (QStringList(sunken) << green);
    }

    void bevels()
    {
        QFETCH(QString, view);
        QFETCH(QString, control);
        QFETCH(bool, pressed);
        QFETCH(QStringList, lines);
        // Each view is entered by its own command, as the control would otherwise sit in a hidden
        // frame. "normal" needs none, being the view the window opens with.
        if (view == "panel")
            MenuItem(*form, "mnuW_U")->trigger();
        else if (view == "about")
            MenuItem(*form, "mnuAbout")->trigger();
        else if (view == "farewell")
            MenuItem(*form, "mnuExit")->trigger();
        QWidget* widget = Control(*form, control);
        QVERIFY(widget->isVisible());
        // setDown(true) draws the button pressed without sending clicked, so the view stays as it
        // is.
        if (pressed)
            qobject_cast<QPushButton*>(widget)->setDown(true);
        const QImage image = widget->grab().toImage();
        // Equal sizes mean one image pixel for each widget pixel; on a scaled screen the
        // coordinates below would miss the lines.
        QCOMPARE(image.size(), widget->size());
        const int w = image.width(), h = image.height();
        // Each line as qDrawWinShades draws it: down the left or right, along the top or bottom.
        auto line = [&image](int x, int y0, int y1, int y, int x0, int x1) {
            QSet<QString> colours;
            for (int yy = y0; yy <= y1; ++yy)
                colours << QColor(image.pixel(x, yy)).name();
            for (int xx = x0; xx <= x1; ++xx)
                colours << QColor(image.pixel(xx, y)).name();
            QStringList sorted(colours.begin(), colours.end());
            sorted.sort();
            return sorted.join('+');
        };
        // Where the face is sampled: the point (3, 3) in a button and (2, 2) in a box, clear of
        // the two lines, which take 0 and 1.
        const int inside = qobject_cast<QPushButton*>(widget) ? 3 : 2;
        // The top left lines stop one pixel short, because the corners where light and shadow meet
        // belong to the bottom right lines. In a button 100 wide the outer top line covers x from
        // 0 to 98, and x = 99 is the outer right line from top to bottom.
        const QStringList seen{line(0, 0, h - 2, 0, 0, w - 2), line(1, 1, h - 3, 1, 1, w - 3),
                               line(w - 2, 1, h - 2, h - 2, 1, w - 2), line(w - 1, 0, h - 1, h - 1, 0, w - 1),
                               QColor(image.pixel(inside, inside)).name()};
        QCOMPARE(seen, lines);
    }

    void fontsResolveToMetricCompatibleFaces_data()
    {
        QTest::addColumn<QString>("name");
        // QFont gives the family that was asked for, which the controls test compares; QFontInfo
        // gives the one actually used. These rows need the Liberation fonts to be installed.
        QTest::addColumn<QString>("resolved");
        QTest::newRow("Arial") << "Label1(4)" << "Liberation Sans";
        QTest::newRow("Courier New") << "Label1(0)" << "Liberation Mono";
        QTest::newRow("Times New Roman") << "txtAcc" << "Liberation Serif";
    }

    void fontsResolveToMetricCompatibleFaces()
    {
        QFETCH(QString, name);
        QFETCH(QString, resolved);
        QCOMPARE(QFontInfo(Control(*form, name)->font()).family(), resolved);
    }

    void labelsAreOneArrayOfSeven()
    {
        // Indexes 0 to 6 exist and are labels; 7 must find nothing, so the array ends there.
        for (int i = 0; i < 7; ++i)
            QVERIFY2(Control<QLabel>(*form, QString("Label1(%1)").arg(i)), qPrintable(QString::number(i)));
        QVERIFY(!Control(*form, "Label1(7)"));
    }

    void stackingOrderTopFirst_data()
    {
        // Names of the siblings from the top one down. The order decides what covers what: frmFN
        // stands before the direction buttons, so an open panel hides them.
        QTest::addColumn<QString>("container");
        QTest::addColumn<QStringList>("topFirst");
        QTest::newRow("Form1") << "Form1"
                               << QStringList{"frmPic", "frmAbout", "frmFN", "cmdU_D", "cmdW_D",
                                              "cmdD_W", "cmdD_U", "cmdU_W", "cmdW_U", "Gauge2"};
        QTest::newRow("frmFN") << "frmFN"
                               << QStringList{"cmdCancel", "cmdNo", "cmdYes", "txtOFN", "txtOutDir",
                                              "txtIFN", "txtInDir", "Label1(6)", "Label1(5)", "Label1(4)",
                                              "Label1(3)", "Shape1", "Label1(2)", "Label1(1)", "Label1(0)"};
        QTest::newRow("frmAbout") << "frmAbout" << QStringList{"cmdOKA", "txtAbout"};
    }

    void stackingOrderTopFirst()
    {
        QFETCH(QString, container);
        QFETCH(QStringList, topFirst);
        QStringList bottomFirst;
        // Qt keeps the children of a widget from the bottom one to the top one, so the list is
        // reversed for the comparison. Children whose names are not expected, such as helper
        // objects, are passed over.
        for (QObject* child : Control(*form, container)->children())
            if (topFirst.contains(child->objectName()))
                bottomFirst.append(child->objectName());
        std::reverse(bottomFirst.begin(), bottomFirst.end());
        QCOMPARE(bottomFirst, topFirst);
    }

    void tabOrder()
    {
        // Labels and frames are in the list too, because Qt's focus chain holds widgets whether or
        // not they take the focus.
        const QStringList expected{"cmdW_U",    "cmdW_D",    "cmdU_W",    "cmdU_D",   "cmdD_U",   "cmdD_W",
                                   "frmFN",     "txtInDir",  "Label1(0)", "Label1(1)", "Label1(2)", "txtIFN",
                                   "txtOutDir", "Label1(3)", "txtOFN",    "cmdYes",   "cmdNo",    "cmdCancel",
                                   "Gauge2",    "Label1(4)", "Label1(5)", "Label1(6)", "frmAbout", "txtAbout",
                                   "cmdOKA",    "frmPic",    "picLOGO",   "txtAcc"};
        QStringList chain;
        QWidget* start = Control(*form, "cmdW_U");
        QWidget* widget = start;
        // The chain is a ring, so the walk ends when it is back at cmdW_U. The do loop is needed
        // because the first widget is also the last. Widgets outside the expected list are
        // skipped, so they may lie in between without harm.
        do {
            if (expected.contains(widget->objectName()))
                chain.append(widget->objectName());
            widget = widget->nextInFocusChain();
        } while (widget != start);
        QCOMPARE(chain, expected);
        for (const char* outside : {"Shape1", "Timer1", "cmdDial"})
            QVERIFY(!chain.contains(outside));
    }

    void menu()
    {
        // The first entry opens a submenu and carries its name on the QMenu; the other two are
        // plain commands and carry it on the action. The & marks the letter that works with Alt.
        const QList<QAction*> bar = form->menuBar()->actions();
        QCOMPARE(bar.size(), 3);
        QVERIFY(bar[0]->menu());
        QCOMPARE(bar[0]->menu()->objectName(), QString("mnuConvertion"));
        QCOMPARE(bar[0]->text(), QString("&Convertion"));
        QCOMPARE(bar[1]->objectName(), QString("mnuAbout"));
        QCOMPARE(bar[1]->text(), QString("&About"));
        QVERIFY(!bar[1]->menu());
        QCOMPARE(bar[2]->objectName(), QString("mnuExit"));
        QCOMPARE(bar[2]->text(), QString("&Exit"));
        QVERIFY(!bar[2]->menu());

        // Name and text are joined into one string, so a caption attached to the wrong command
        // fails as well. The order differs from that of the buttons.
        QStringList items;
        for (QAction* item : bar[0]->menu()->actions())
            items << item->objectName() + " " + item->text();
        QCOMPARE(items, (QStringList{"mnuU_W UNIX (KOI8) -> Windows (1251)", "mnuW_U Windows (1251) -> UNIX (KOI8)",
                                     "mnuD_U DOS (866) -> UNIX (KOI8)", "mnuD_W DOS (866) -> Windows (1251)",
                                     "mnuW_D Windows (1251) -> DOS (866)", "mnuU_D UNIX (KOI8) -> DOS (866)"}));
    }

    void windowIconAndLogo()
    {
        const QPixmap logo(":/logo.png");
        if (logo.isNull())
            QSKIP("the logo is not built in yet");
        QCOMPARE(logo.size(), QSize(300, 200));
        // The box is 4560 by 3060 twips, which is 304 by 204 pixels: 4 more than the logo each
        // way. The picture must keep its own size and not be stretched to fill the box.
        auto* picture = form->findChild<PictureBox*>("picLOGO");
        QCOMPARE(picture->Picture().size(), QSize(300, 200));
        const QList<QSize> sizes = form->windowIcon().availableSizes();
        QVERIFY(sizes.contains(QSize(16, 16)));
        QVERIFY(sizes.contains(QSize(32, 32)));
    }

    void logoDragsAnOutlineThatNothingAccepts()
    {
        // The logo lies outside the window at first; the converting view brings it in, where the
        // mouse can reach it.
        form->EnterConvertingView();
        auto* picture = form->findChild<PictureBox*>("picLOGO");
        const QRect before = tk::Twips(picture);
        const QPoint from(20, 20);
        QTest::mousePress(picture, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(picture, from + QPoint(40, 30));
        // The outline keeps the distance to the pointer: pressed at (20, 20) and moved to (60,
        // 50), its corner is at (40, 30) in the picture's own coordinates, here turned into screen
        // ones.
        QCOMPARE(picture->DragOutlineRect(), QRect(picture->mapToGlobal(QPoint(40, 30)), picture->size()));
        QTest::mouseRelease(picture, Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 30));
        // Letting go removes the outline, while the picture keeps its place and its parent.
        QVERIFY(picture->DragOutlineRect().isNull());
        QCOMPARE(tk::Twips(picture), before);
        QCOMPARE(picture->parentWidget()->objectName(), QString("frmPic"));
    }

    void views_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("height");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        // Samples of the panel, not its full content. "shown" and "hidden" are about what can be
        // seen, so a control that is covered or lies outside the window belongs in "hidden".
        const QStringList panel{"frmFN", "txtInDir", "txtOFN", "cmdYes", "cmdNo", "cmdCancel", "Label1(6)"};
        const QStringList logo{"frmPic", "picLOGO", "txtAcc"};
        QTest::newRow("normal") << "normal" << 5130 << DirectionButtons
                                << QStringList{"frmFN", "frmAbout", "Gauge2"} + logo;
        // The open panel covers the six buttons exactly to the bottom: cmdD_W ends at 3840 + 495 =
        // 4335, and frmFN at 120 + 4215 = 4335.
        QTest::newRow("confirmation") << "confirmation" << 5130 << panel
                                      << DirectionButtons + QStringList{"frmAbout", "Gauge2"} + logo;
        QTest::newRow("about") << "about" << 2350 << QStringList{"frmAbout", "txtAbout", "cmdOKA"}
                               << DirectionButtons + QStringList{"frmFN", "Gauge2"} + logo;
        QTest::newRow("converting") << "converting" << 4200 << logo + QStringList{"Gauge2"}
                                    << DirectionButtons + QStringList{"frmFN", "frmAbout"};
        QTest::newRow("farewell") << "farewell" << 2350 << QStringList{"frmAbout", "txtAbout"}
                                  << DirectionButtons + QStringList{"cmdOKA", "frmFN", "Gauge2"} + logo;
    }

    void views()
    {
        QFETCH(QString, view);
        QFETCH(int, height);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);

        if (view == "confirmation")
            Control<QPushButton>(*form, "cmdW_U")->click();  // the dialog is cancelled
        else if (view == "about")
            MenuItem(*form, "mnuAbout")->trigger();
        else if (view == "converting")
            form->EnterConvertingView();
        else if (view == "farewell")
            MenuItem(*form, "mnuExit")->trigger();

        // Views change just the height; position and width stay as they were at the start.
        QCOMPARE(form->Bounds(), QRect(2130, 1920, 4920, height));
        QTRY_COMPARE(form->ClientWidget()->size(), form->ClientArea().size());
        for (const QString& name : shown)
            QVERIFY2(InSight(*form, Control(*form, name)), qPrintable(name + " should be in sight"));
        for (const QString& name : hidden)
            QVERIFY2(OutOfSight(*form, Control(*form, name)), qPrintable(name + " should be out of sight"));

        if (view == "confirmation")
            QCOMPARE(tk::Twips(Control(*form, "frmFN")), QRect(120, 120, 4455, 4215));
        if (view == "about" || view == "farewell") {
            // The frame was designed at 4440, 240, largely outside the window, and is moved to
            // 120, 120 when the view opens.
            QCOMPARE(tk::Twips(Control(*form, "frmAbout")), QRect(120, 120, 4455, 1400));
            // The last line shows whole, descenders included, inside the box
            // the layout gives the text.
            auto* text = Control<CentredTextBox>(*form, "txtAbout");
            QCOMPARE(text->document()->blockCount(), 6);
            const QTextBlock last = text->document()->lastBlock();
            // Asking for the rectangle makes the document lay out its text as far as this block.
            // Without that, the block might have no lines yet for lineAt below.
            QVERIFY(!text->document()->documentLayout()->blockBoundingRect(last).isNull());
            const QTextLine line = last.layout()->lineAt(last.layout()->lineCount() - 1);
            // The position of the block in the document, plus that of the line in the block, plus
            // the line's own height. This equals the place in the box only while the text is not
            // scrolled, which the check of the scroll bar covers.
            const qreal bottom = last.layout()->position().y() + line.y() + line.ascent() + line.descent();
            QVERIFY2(bottom <= text->viewport()->height(),
                     qPrintable(QString("the last line ends at %1 px, the box shows %2 px")
                                    .arg(bottom)
                                    .arg(text->viewport()->height())));
            QCOMPARE(text->verticalScrollBar()->value(), 0);
        }
        if (view == "converting") {
            QCOMPARE(tk::Twips(Control(*form, "frmPic")).left(), 120);
            // cmdD_U and the gauge both start at 3120, and the button is higher in the stacking
            // order. Left visible, it would cover the gauge.
            QVERIFY(Control(*form, "cmdD_U")->isHidden());
        }
    }

    void aboutThenOk()
    {
        MenuItem(*form, "mnuAbout")->trigger();
        auto* text = form->findChild<CentredTextBox*>("txtAbout");
        QCOMPARE(text->Text(), about::Text());
        // The text has six lines parted by "\r\n". The first is empty, which is why the loop
        // starts at 1. A single '\r' or '\n' left within a line would mean a mixed line ending.
        const QStringList lines = text->Text().split("\r\n");
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines.first().isEmpty());
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QVERIFY(!lines[i].isEmpty());
            QVERIFY(!lines[i].contains('\n') && !lines[i].contains('\r'));
        }
        // Every line is centred.
        for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next())
            QCOMPARE(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

        // OK leads back to the full window. The count of endings stays at 0, so this way out of
        // the frame does not end the program as Exit does.
        Control<QPushButton>(*form, "cmdOKA")->click();
        QCOMPARE(form->Bounds(), QRect(2130, 1920, 4920, 5130));
        QVERIFY(Control(*form, "frmAbout")->isHidden());
        QTRY_COMPARE(form->ClientWidget()->size(), form->ClientArea().size());
        for (const QString& name : DirectionButtons)
            QVERIFY2(InSight(*form, Control(*form, name)), qPrintable(name));
        QCOMPARE(fake.endings, 0);
    }

    void exitSaysFarewellThenEnds()
    {
        auto* timer = form->findChild<QTimer*>("Timer1");
        // Set up before Exit is triggered, so that no tick is missed.
        QSignalSpy ticks(timer, &QTimer::timeout);
        MenuItem(*form, "mnuExit")->trigger();

        QCOMPARE(fake.beeps, 1);
        QCOMPARE(form->Bounds().height(), 2350);
        auto* text = Control<CentredTextBox>(*form, "txtAbout");
        QCOMPARE(text->Text(), about::Text());
        // Widened from 3735 to 4200, so that the box runs to 120 + 4200 = 4320 and over the place
        // of the OK button at 3960, which is hidden in this view.
        QCOMPARE(tk::Twips(text).width(), 4200);
        QCOMPARE(text->palette().color(QPalette::Base), QColor(50, 190, 150));
        QVERIFY(Control(*form, "cmdOKA")->isHidden());
        QVERIFY(Control(*form, "frmAbout")->isVisible());
        QCOMPARE(timer->interval(), 3500);
        QVERIFY(timer->isActive());
        // Nothing has ended yet: the program waits for the timer, so the farewell stays readable
        // for three and a half seconds.
        QCOMPARE(fake.endings, 0);

        // The default wait of five seconds would leave little room above the 3.5 seconds of the
        // timer on a busy machine. One tick and a stopped timer then show that the end came just
        // once.
        QTRY_COMPARE_WITH_TIMEOUT(fake.endings, 1, 20000);
        QCOMPARE(ticks.count(), 1);
        QVERIFY(!timer->isActive());
    }

    void closingEndsWithoutFarewell()
    {
        // Closing the window ends the program directly: no beep, no About frame and no timer,
        // unlike the Exit command.
        form->close();
        QCOMPARE(fake.endings, 1);
        QCOMPARE(fake.beeps, 0);
        QVERIFY(!form->findChild<QTimer*>("Timer1")->isActive());
        QVERIFY(Control(*form, "frmAbout")->isHidden());
    }

    void directionCommandsOpenThePanelEvenWhenCancelled()
    {
        // The fake has no choice set, so the dialog counts as cancelled. The panel opens
        // nevertheless and the direction is set.
        Control<QPushButton>(*form, "cmdU_D")->click();
        QCOMPARE(fake.dialogs.size(), 1);
        QVERIFY(Control(*form, "frmFN")->isVisible());
        QCOMPARE(form->CurrentDirection(), ruconv::Direction::U_D);
        // CANCEL closes the panel but leaves the direction as it was chosen.
        Control<QPushButton>(*form, "cmdCancel")->click();
        QVERIFY(Control(*form, "frmFN")->isHidden());
        QCOMPARE(form->CurrentDirection(), ruconv::Direction::U_D);
    }

private:
    // Declared before the form and so destroyed after it, as the form was given this toolkit in
    // init.
    FakeToolkit fake;
    std::unique_ptr<Form1> form;
};

// Creates the QApplication that widgets need and runs the tests. The .moc file follows because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(Form1LayoutTest)
#include "form1_layout_test.moc"
