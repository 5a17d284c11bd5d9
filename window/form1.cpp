/*
 * Builds the converter's main window at fixed places in twips and runs each conversion on the same
 * thread as the event loop. A direction command chooses a file and fills the confirmation panel;
 * cmdYes_Click then hands the form to ruconv::ConvertFile, which reports back through Started,
 * Progressed and StopRequested. Pending events are handled inside StopRequested, so Esc, Exit, the
 * timer and a close can all arrive in the middle of a job. They leave their wishes in
 * InterruptCode_ and goingAway_, and the program ends only after ConvertFile has returned. Window
 * size and place are kept in bounds_, which the resize and move handlers hold in step with the
 * screen.
 */
#include "window/form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

#include "window/about_text.h"
#include "window/common_dialog.h"
#include "window/controls.h"
#include "window/last_folder.h"
#include "window/naming.h"
#include "window/toolkit.h"

namespace {

// The frame the outer bounds count in (tk::CaptionPixels), in twips, so that it
// scales with the screen like the rest.
constexpr int CaptionTwips = tk::CaptionPixels * 15;
constexpr int BorderTwips = tk::BorderPixels * 15;

// These heights are outer ones, with the caption and borders counted in, as SetWindowHeight
// expects.
constexpr int NormalHeight = 5130;
constexpr int AboutHeight = 2350;
constexpr int ConvertingHeight = 4200;
// Lies to the right of the 4920 twips Form_Load gives the window, so frmPic is out of sight there
// without being hidden. Qt still regards its children as visible and able to take the focus, hence
// the focus guard in the constructor.
constexpr int PicParkedLeft = 5500;
constexpr int PanelLeft = 120;
constexpr int FarewellTextWidth = 4200;
constexpr int FarewellMilliseconds = 3500;

const QColor FormBack(192, 192, 192);
const QColor Blue(0, 0, 255);
const QColor Red(255, 0, 0);
const QColor Teal(0, 128, 128);
const QColor Green(0, 128, 0);
const QColor AboutText(128, 64, 64);
const QColor FarewellBack(50, 190, 150);

const QString SansFace = QStringLiteral("MS Sans Serif");
const QString LabelFace = QStringLiteral("Arial");
const QString FixedFace = QStringLiteral("Courier New");
const QString SerifFace = QStringLiteral("Times New Roman");

// Asks for the named face; the style hint picks the nearest one the host has.
QFont Face(const QString& family, double points, bool bold = false)
{
    QFont font(family);
    // The three hints matter when the host lacks the face: a missing fixed-pitch font must still
    // be replaced by a fixed-pitch one, or the panel's label text changes its width.
    if (family == SerifFace)
        font.setStyleHint(QFont::Serif);
    else if (family == FixedFace)
        font.setStyleHint(QFont::TypeWriter);
    else
        font.setStyleHint(QFont::SansSerif);
    // The sizes are fractional, so the integer setter would not do: 8.25 points are 11 pixels at
    // 96 dpi, and 9.75 points are 13.
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Sets three roles because widgets read different ones: labels use WindowText, text boxes Text,
// push buttons ButtonText. It starts from the control's own palette, so a background set earlier
// survives.
void SetForeColour(QWidget* control, const QColor& colour)
{
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    control->setPalette(palette);
}

// The counterpart of SetForeColour: text boxes paint with Base, buttons with Button and plain
// panels with Window, so one call serves each kind.
void SetBackColour(QWidget* control, const QColor& colour)
{
    QPalette palette = control->palette();
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::Button, colour);
    palette.setColor(QPalette::Window, colour);
    control->setPalette(palette);
}

// Creates a control that its container owns and deletes. The rectangle is left, top, width and
// height relative to that container, and the name is what findChild looks for, as the constructor
// does with "cmdW_U".
template <typename Control>
Control* Make(QWidget* container, const char* name, const QRect& twips)
{
    auto* control = new Control(container);
    control->setObjectName(QString::fromLatin1(name));
    tk::SetTwips(control, twips);
    return control;
}

QPushButton* MakeButton(QWidget* container, const char* name, const QRect& twips, const QString& caption,
                        const QFont& font)
{
    auto* button = Make<QPushButton>(container, name, twips);
    button->setText(caption);
    button->setFont(font);
    // Return is handled by eventFilter instead, for the buttons that pressButtonsOnReturn finds.
    button->setAutoDefault(false);
    return button;
}

QGroupBox* MakeFrame(QWidget* container, const char* name, const QRect& twips, const QString& caption = {})
{
    auto* frame = Make<QGroupBox>(container, name, twips);
    frame->setTitle(caption);
    // Frames are opaque: what lies under them is out of sight.
    frame->setAutoFillBackground(true);
    return frame;
}

// The six direction commands in the menu's order: each makes its button at
// its place (twips) and its menu item, both running the same command.
struct DirectionRow {
    ruconv::Direction direction;
    const char* buttonName;
    const char* buttonCaption;
    QRect place;
    const char* itemName;
    const char* itemCaption;
};

// Rows follow the menu, not the screen. The places run down the window in steps of 720 twips from
// 240 to 3840, each button 495 high; arrangeTabOrder sorts by them to get the order seen on the
// screen.
const DirectionRow DirectionRows[] = {
    {ruconv::Direction::U_W, "cmdU_W", "UNIX (KOI-8) -> Windows (1251)", {480, 1680, 3855, 495}, "mnuU_W", "UNIX (KOI8) -> Windows (1251)"},
    {ruconv::Direction::W_U, "cmdW_U", "Windows (1251) -> UNIX  (KOI-8)", {480, 240, 3855, 495}, "mnuW_U", "Windows (1251) -> UNIX (KOI8)"},
    {ruconv::Direction::D_U, "cmdD_U", "DOS (866) -> UNIX (KOI-8)", {480, 3120, 3855, 495}, "mnuD_U", "DOS (866) -> UNIX (KOI8)"},
    {ruconv::Direction::D_W, "cmdD_W", "DOS (866) -> Windows (1251)", {480, 3840, 3855, 495}, "mnuD_W", "DOS (866) -> Windows (1251)"},
    {ruconv::Direction::W_D, "cmdW_D", "Windows (1251) -> DOS (866)", {480, 960, 3855, 495}, "mnuW_D", "Windows (1251) -> DOS (866)"},
    {ruconv::Direction::U_D, "cmdU_D", "UNIX (KOI-8) -> DOS (866)", {480, 2400, 3855, 495}, "mnuU_D", "UNIX (KOI8) -> DOS (866)"},
};
// A direction added to ruconv without a row here stops the build. Without the row, DirectionButton
// would return null for it. Only the counts are compared, so a row entered twice in place of
// another would pass.
static_assert(std::size(DirectionRows) == std::size(ruconv::AllDirections));

} // namespace

// The order of the steps matters. Containers come before what lies in them, the directions' menu
// before About and Exit so that it stands first on the bar, and stacking, tab order and the Return
// filters after the controls they go through. Form_Load comes last because it moves frmFN and
// applies bounds_.
Form1::Form1(QWidget* parent) : QMainWindow(parent), toolkit_(&Toolkit::Real())
{
    setWindowTitle(Caption());
    QIcon icon;
    // Each size is optional: an image that fails to load is left out, and with none the window
    // keeps its default icon.
    for (const char* file : {":/icon-16.png", ":/icon-32.png"}) {
        const QPixmap image(QString::fromLatin1(file));
        if (!image.isNull())
            icon.addPixmap(image);
    }
    if (!icon.isNull())
        setWindowIcon(icon);

    // Child controls inherit these colours until SetForeColour, SetBackColour or a palette of
    // their own replaces a role.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, FormBack);
    palette.setColor(QPalette::Button, FormBack);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    setPalette(palette);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Zero stands for "off" here: the timer is not started until setTimerInterval gets a positive
    // value.
    Timer1->setInterval(0);
    // Qt's default coarse timer may fire up to 5 % late: the farewell is to last 3.5 s.
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);

    createClient();
    createPicturePanel();
    createAboutPanel();
    createFilePanel();
    createDirectionCommands();
    createProgressBar();
    createMenus();

    cmdDial = new CommonDialog(this);
    cmdDial->setObjectName(QStringLiteral("cmdDial"));
    // The first dialog opens where the last run left off; the rest are kept
    // from the component's design and nothing changes them later.
    cmdDial->InitDir = last_folder::Load();
    cmdDial->DefaultExt = QStringLiteral("doc");
    cmdDial->FileName = QString();

    arrangeStacking();
    arrangeTabOrder();
    // The window shows with the focus on the first control of the tab order;
    // Qt would put it in the parked percentage box, where Esc asks to stop.
    // Nor does the focus pass on to that box when a panel closes over the
    // focused button: out of sight, it is skipped for the first button.
    QWidget* first = findChild<QWidget*>(QStringLiteral("cmdW_U"));
    first->setFocus(Qt::OtherFocusReason);
    // txtAcc counts as in sight only while frmPic stands at PanelLeft. Code that wants the focus
    // in the box must therefore move the panel first, as EnterConvertingView does.
    connect(qApp, &QApplication::focusChanged, this, [this, first](QWidget*, QWidget* now) {
        if (now == txtAcc && tk::Twips(frmPic).left() != PanelLeft)
            first->setFocus(Qt::OtherFocusReason);
    });
    setUpDrops();
    describeForScreenReaders();
    pressButtonsOnReturn();

    // The bounds the form was drawn with; Load replaces them before anything shows.
    bounds_ = QRect(1125, 2055, 7470, 4590);
    Form_Load();
}

Form1::~Form1() = default;

// Everything but the menu bar is placed inside this widget, so the twips of the controls count
// from below the menu.
void Form1::createClient()
{
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("Form1"));
    client_->setAutoFillBackground(true);
    setCentralWidget(client_);
}

// The panel starts to the right of the window's loaded width and slides into view by a change of
// its left edge alone. txtAcc is a child of the picture box, so it travels with the logo and is
// drawn on top of it.
void Form1::createPicturePanel()
{
    frmPic = MakeFrame(client_, "frmPic", {5400, 0, 4575, 3135});

    picLOGO = Make<PictureBox>(frmPic, "picLOGO", {0, 120, 4560, 3060});
    const QPixmap logo(QStringLiteral(":/logo.png"));
    if (!logo.isNull()) {
        picLOGO->SetPicture(logo);
        // The box sizes itself to the picture and its border.
        const int border = 2 * PictureBox::BorderPixels;
        // The border is counted on both sides: a logo of 300 by 200 pixels needs a box of 304 by
        // 204, which is 4560 by 3060 twips at 15 twips to a pixel.
        tk::SetWidth(picLOGO, tk::PixelsToTwips(logo.width() + border));
        tk::SetHeight(picLOGO, tk::PixelsToTwips(logo.height() + border));
    }

    txtAcc = Make<QLineEdit>(picLOGO, "txtAcc", {1350, 750, 495, 225});
    txtAcc->setFrame(false);
    txtAcc->setTextMargins(0, 0, 0, 0);
    txtAcc->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtAcc->setFont(Face(SerifFace, 9.75, true));
    QPalette accPalette = txtAcc->palette();
    accPalette.setColor(QPalette::Base, Qt::black);
    accPalette.setColor(QPalette::Text, Qt::white);
    txtAcc->setPalette(accPalette);
    // Key presses in the box pass through eventFilter first; that is how Esc during a job gets to
    // txtAcc_KeyPress.
    txtAcc->installEventFilter(this);
}

// The place given here is provisional: mnuAbout_Click sets the panel's bounds and its text each
// time it opens. mnuExit_Click uses the same panel for the farewell.
void Form1::createAboutPanel()
{
    frmAbout = MakeFrame(client_, "frmAbout", {4440, 240, 4455, 1400});
    frmAbout->hide();

    cmdOKA = MakeButton(frmAbout, "cmdOKA", {3960, 480, 375, 375}, tr("OK"), font());
    SetBackColour(cmdOKA, Blue);
    connect(cmdOKA, &QPushButton::clicked, this, &Form1::cmdOKA_Click);

    txtAbout = Make<CentredTextBox>(frmAbout, "txtAbout", {120, 120, 3735, 1215});
    txtAbout->setFont(Face(SansFace, 8.25, true));
    SetForeColour(txtAbout, AboutText);
}

// Built hidden and at a provisional place; Form_Load moves it over the direction buttons. The
// order of creation has no effect on stacking or tabbing, which are set later by the two arrange
// methods.
void Form1::createFilePanel()
{
    frmFN = MakeFrame(client_, "frmFN", {3600, 2760, 4455, 4215}, tr("File Conversion"));
    frmFN->hide();

    const QFont buttonFont = Face(SansFace, 8.25, true);
    cmdCancel = MakeButton(frmFN, "cmdCancel", {3120, 3480, 975, 375}, tr("CANCEL"), buttonFont);
    cmdNo = MakeButton(frmFN, "cmdNo", {1755, 3480, 1095, 375}, tr("NO"), buttonFont);
    SetBackColour(cmdNo, Blue);
    cmdYes = MakeButton(frmFN, "cmdYes", {360, 3480, 1095, 375}, tr("YES"), buttonFont);
    connect(cmdYes, &QPushButton::clicked, this, &Form1::cmdYes_Click);
    connect(cmdNo, &QPushButton::clicked, this, &Form1::cmdNo_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &Form1::cmdCancel_Click);

    txtOFN = Make<QLineEdit>(frmFN, "txtOFN", {240, 3000, 3975, 285});
    txtOutDir = Make<QLineEdit>(frmFN, "txtOutDir", {240, 2280, 3975, 285});
    txtIFN = Make<QLineEdit>(frmFN, "txtIFN", {240, 1200, 3975, 285});
    SetForeColour(txtIFN, Red);
    txtInDir = Make<QLineEdit>(frmFN, "txtInDir", {240, 600, 3975, 285});
    SetForeColour(txtInDir, Red);

    struct LabelLook {
        QRect twips;
        const char* caption;
        QColor colour;
        bool centred;
        QFont font;
    };
    const QFont labelFont = Face(LabelFace, 9);
    const QFont fixedFont = Face(FixedFace, 9.75);
    // The position in this array becomes the index in Label1, and the arrange methods refer to the
    // labels by that index, so reordering rows changes both. QT_TR_NOOP only marks a caption for
    // translation; tr in the loop below looks it up.
    const std::array<LabelLook, 7> looks{{
        {{240, 360, 1935, 255}, QT_TR_NOOP("Input Directory:"), Qt::black, false, fixedFont},
        {{240, 960, 1935, 255}, QT_TR_NOOP("Input FileName:"), Qt::black, false, fixedFont},
        {{240, 2040, 2055, 255}, QT_TR_NOOP("Output Directory:"), Blue, false, fixedFont},
        {{240, 2760, 2055, 255}, QT_TR_NOOP("Output FileName:"), Blue, false, fixedFont},
        {{360, 3840, 1095, 255}, QT_TR_NOOP("Convert File"), Green, true, labelFont},
        {{1755, 3840, 1095, 255}, QT_TR_NOOP("Any Mistake"), Red, true, labelFont},
        {{3120, 3840, 975, 255}, QT_TR_NOOP("Not Now"), Teal, true, labelFont},
    }};
    for (std::size_t i = 0; i < looks.size(); ++i) {
        // Gives names such as "Label1(0)" to "Label1(6)".
        const QByteArray name = "Label1(" + QByteArray::number(static_cast<int>(i)) + ")";
        QLabel* label = Make<QLabel>(frmFN, name.constData(), looks[i].twips);
        label->setText(tr(looks[i].caption));
        label->setFont(looks[i].font);
        label->setAlignment((looks[i].centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        SetForeColour(label, looks[i].colour);
        Label1[i] = label;
    }

    Shape1 = Make<SeparatorBar>(frmFN, "Shape1", {120, 1800, 4215, 45});
    Shape1->SetColours(FormBack, Qt::white);
}

// Fills directions_, which DirectionButton, arrangeTabOrder and setJobCommandsEnabled read, so it
// has to run before them.
void Form1::createDirectionCommands()
{
    mnuConvertion = menuBar()->addMenu(tr("&Convertion"));
    mnuConvertion->setObjectName(QStringLiteral("mnuConvertion"));
    const QFont font = Face(SansFace, 9.75, true);
    std::size_t next = 0;
    for (const DirectionRow& row : DirectionRows) {
        QPushButton* button = MakeButton(client_, row.buttonName, row.place, QString::fromLatin1(row.buttonCaption), font);
        QAction* item = mnuConvertion->addAction(QString::fromLatin1(row.itemCaption));
        item->setObjectName(QString::fromLatin1(row.itemName));
        // The button and its menu item run the same command and nothing else.
        const ruconv::Direction direction = row.direction;
        connect(button, &QPushButton::clicked, this, [this, direction] { DirectionCommand(direction); });
        connect(item, &QAction::triggered, this, [this, direction] { DirectionCommand(direction); });
        directions_[next++] = {direction, button, item};
    }
}

// The bar shares its top, 3120 twips, with the cmdD_U button, so only one of the two is shown at a
// time.
void Form1::createProgressBar()
{
    Gauge2 = Make<QProgressBar>(client_, "Gauge2", {120, 3120, 4575, 255});
    Gauge2->setRange(0, 100);
    Gauge2->setValue(0);
    Gauge2->setTextVisible(false);
    Gauge2->hide();
}

void Form1::createMenus()
{
    // Commands on the bar itself, not drop-downs, after the directions' menu.
    mnuAbout = new QAction(tr("&About"), this);
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
    menuBar()->addAction(mnuAbout);
    connect(mnuAbout, &QAction::triggered, this, &Form1::mnuAbout_Click);

    mnuExit = new QAction(tr("&Exit"), this);
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    menuBar()->addAction(mnuExit);
    connect(mnuExit, &QAction::triggered, this, &Form1::mnuExit_Click);
}

// Null means that no row was made for the direction. The callers use the result unchecked, relying
// on createDirectionCommands having run and on DirectionRows holding each direction.
QPushButton* Form1::DirectionButton(ruconv::Direction direction) const
{
    for (const DirectionControls& command : directions_)
        if (command.direction == direction)
            return command.button;
    return nullptr;
}

// Sets which control covers which where they overlap: the panels go over the direction buttons,
// and the picture panel over the other panels. Gauge2 is at the bottom.
void Form1::arrangeStacking()
{
    // Raised from the bottom of each container up, so the first listed is on top.
    auto cmd = [this](ruconv::Direction d) -> QWidget* { return DirectionButton(d); };
    const std::initializer_list<QWidget*> form{frmPic,           frmAbout,         frmFN,
                                               cmd(ruconv::Direction::U_D), cmd(ruconv::Direction::W_D), cmd(ruconv::Direction::D_W),
                                               cmd(ruconv::Direction::D_U), cmd(ruconv::Direction::U_W), cmd(ruconv::Direction::W_U),
                                               Gauge2};
    const std::initializer_list<QWidget*> panel{cmdCancel, cmdNo,     cmdYes,    txtOFN,    txtOutDir,
                                                txtIFN,    txtInDir,  Label1[6], Label1[5], Label1[4],
                                                Label1[3], Shape1,    Label1[2], Label1[1], Label1[0]};
    const std::initializer_list<QWidget*> about{cmdOKA, txtAbout};
    // Walks each list backwards because raise puts a control above its siblings: the first one
    // listed is raised last and ends on top.
    for (const auto& list : {form, panel, about})
        for (auto it = std::rbegin(list); it != std::rend(list); ++it)
            (*it)->raise();
}

// Builds a single focus chain through all the controls. Their focus policies are changed for the
// time of the linking and put back at the end.
void Form1::arrangeTabOrder()
{
    // The direction buttons from the top down, then the panels.
    std::vector<QWidget*> order;
    for (const DirectionControls& command : directions_)
        order.push_back(command.button);
    // Sorting by the top edge turns menu order into screen order: W_U at 240, W_D at 960, U_W at
    // 1680, U_D at 2400, D_U at 3120, D_W at 3840.
    std::sort(order.begin(), order.end(), [](QWidget* a, QWidget* b) { return tk::Twips(a).top() < tk::Twips(b).top(); });
    order.insert(order.end(), {frmFN,     txtInDir,  Label1[0], Label1[1], Label1[2], txtIFN,   txtOutDir,
                               Label1[3], txtOFN,    cmdYes,    cmdNo,     cmdCancel, Gauge2,   Label1[4],
                               Label1[5], Label1[6], frmAbout,  txtAbout,  cmdOKA,    frmPic,   picLOGO,
                               txtAcc});
    // Qt orders only controls that take the focus; the others are given a
    // place in the chain too and then lose the focus again.
    std::vector<Qt::FocusPolicy> policies;
    for (QWidget* control : order) {
        // The policy is saved before it is changed, one entry a control, so that the last loop can
        // walk both sequences in step.
        policies.push_back(control->focusPolicy());
        if (control->focusPolicy() == Qt::NoFocus)
            control->setFocusPolicy(Qt::TabFocus);
    }
    QWidget* previous = nullptr;
    for (QWidget* control : order) {
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
    auto policy = policies.begin();
    for (QWidget* control : order)
        control->setFocusPolicy(*policy++);
}

// Geometry of the window itself.

void Form1::SetWindowLeft(int twips)
{
    // Moves the whole rectangle and keeps its width; SetWindowTop does the same with the height.
    // Each of the four setters applies the bounds at once.
    bounds_.moveLeft(twips);
    applyBounds();
}

void Form1::SetWindowTop(int twips)
{
    bounds_.moveTop(twips);
    applyBounds();
}

void Form1::SetWindowWidth(int twips)
{
    bounds_.setWidth(twips);
    applyBounds();
}

void Form1::SetWindowHeight(int twips)
{
    bounds_.setHeight(twips);
    applyBounds();
}

// Turns the outer bounds in twips into the frameless rectangle setGeometry takes, by removing a
// nominal frame instead of the one the window manager really draws. At 15 twips to a pixel, 4920
// by 5130 is 328 by 342 pixels outside; both borders come off the width, and both borders and the
// caption off the height.
void Form1::applyBounds()
{
    const int border = tk::TwipsToPixels(BorderTwips);
    const int caption = tk::TwipsToPixels(CaptionTwips);
    const QRect outer(tk::TwipsToPixels(bounds_.x()), tk::TwipsToPixels(bounds_.y()),
                      tk::TwipsToPixels(bounds_.width()), tk::TwipsToPixels(bounds_.height()));
    // setGeometry can deliver resize and move events before it returns. The flag stops their
    // handlers from writing rounded pixels back into bounds_.
    settingBounds_ = true;
    setGeometry(outer.x() + border, outer.y() + border + caption, std::max(0, outer.width() - 2 * border),
                std::max(0, outer.height() - 2 * border - caption));
    settingBounds_ = false;
}

// In pixels, with the origin at 0,0, and without the menu bar. Until the bar is visible its height
// has not been laid out, so its size hint stands in; results below zero become zero.
QRect Form1::ClientArea() const
{
    const int border = tk::TwipsToPixels(BorderTwips);
    const int caption = tk::TwipsToPixels(CaptionTwips);
    const int menu = menuBar()->isVisible() ? menuBar()->height() : menuBar()->sizeHint().height();
    return QRect(0, 0, std::max(0, tk::TwipsToPixels(bounds_.width()) - 2 * border),
                 std::max(0, tk::TwipsToPixels(bounds_.height()) - 2 * border - caption - menu));
}

// Takes over only sizes that come from the window system: spontaneous() is false for events that
// Qt itself sends.
void Form1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The user resized the window: keep the bounds in step.
    if (settingBounds_ || !event->spontaneous())
        return;
    const int border = tk::TwipsToPixels(BorderTwips);
    const int caption = tk::TwipsToPixels(CaptionTwips);
    const QSize expected(tk::TwipsToPixels(bounds_.width()) - 2 * border,
                         tk::TwipsToPixels(bounds_.height()) - 2 * border - caption);
    // A size that already matches is left alone, or rounding would alter the stored twips.
    // AboutHeight, 2350, is about 156.7 pixels at 15 twips each, and no whole number of pixels
    // converts back to 2350.
    if (event->size() == expected)
        return;
    bounds_.setWidth(tk::PixelsToTwips(event->size().width() + 2 * border));
    bounds_.setHeight(tk::PixelsToTwips(event->size().height() + 2 * border + caption));
}

// Follows the same rules as resizeEvent. geometry() starts inside the frame, so the border, and
// for the top the caption as well, is subtracted to get the outer corner.
void Form1::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (settingBounds_ || !event->spontaneous())
        return;
    const int border = tk::TwipsToPixels(BorderTwips);
    const int caption = tk::TwipsToPixels(CaptionTwips);
    const QPoint expected(tk::TwipsToPixels(bounds_.x()) + border, tk::TwipsToPixels(bounds_.y()) + border + caption);
    if (geometry().topLeft() == expected)
        return;
    bounds_.moveTopLeft(
        {tk::PixelsToTwips(geometry().x() - border), tk::PixelsToTwips(geometry().y() - border - caption)});
}

// Direction commands and the confirmation panel.

void Form1::DirectionCommand(ruconv::Direction direction)
{
    // Has to come first: the output name is derived from the base name and extension that choosing
    // a file puts into job_. The direction is stored for cmdYes_Click, which runs later.
    OpenFilePanel();
    txtOFN->setText(OutputName(direction, job_.BaseName, job_.Extension));
    job_.CurrentDirection = direction;
}

// Offers the input folder as the output folder too. The output name is left to DirectionCommand,
// because it depends on the direction.
void Form1::OpenFilePanel()
{
    ChooseInputFile();
    frmFN->show();
    txtInDir->setText(job_.InputFolder);
    txtIFN->setText(job_.BaseName + job_.Extension);
    txtOutDir->setText(job_.InputFolder);
}

// Takes the file from takenFile_ if one is waiting there and otherwise asks with the dialog, then
// splits the path into job_.
void Form1::ChooseInputFile()
{
    // The fields are set anew each time because one dialog object serves all choices, and ShowOpen
    // leaves the user's last filter in FilterIndex. FileName is not cleared, so after a first
    // choice the dialog opens in that file's folder and InitDir no longer counts.
    cmdDial->DialogTitle = tr("Select File for Conversion");
    cmdDial->Flags = CommonDialog::OFN_LONGNAMES | CommonDialog::OFN_NOREADONLYRETURN;
    cmdDial->Filter = tr("Text Files (*.doc;*.txt)|*.doc;*.txt|HTML (*.htm;*.html)|*.htm;*.html|All Files (*.*)|*.*");
    cmdDial->FilterIndex = 1;
    bool chosen = true;
    // A waiting file is used once: exchange empties takenFile_, so the next command shows the
    // dialog again. It counts as chosen, and its folder is remembered as well.
    if (takenFile_.isEmpty())
        chosen = toolkit_->ShowOpen(*cmdDial, this);
    else
        cmdDial->FileName = std::exchange(takenFile_, QString());
    if (chosen)
        last_folder::Remember(cmdDial->FileName);

    // Every new choice clears a stop request left over from an earlier job.
    InterruptCode_ = 0;
    // A cancelled dialog leaves FileName as it was, so the previous choice stands.
    job_.InputPath = cmdDial->FileName;
    const NameParts parts = SplitInputPath(job_.InputPath);
    job_.InputFolder = parts.folder;
    job_.BaseName = parts.baseName;
    job_.Extension = parts.extension;
}

// Runs the whole job before it returns. The input path is the one chosen earlier, not the text of
// the input boxes, while the output path is read from its boxes: "/data/" and "a.txt" give
// "/data/a.txt", with no separator added.
void Form1::cmdYes_Click()
{
    frmFN->hide();
    // Glued as typed: the folder box is filled with a trailing separator.
    job_.OutputPath = txtOutDir->text() + txtOFN->text();

    // Set before ConvertFile, whose callbacks handle events: Timer1_Timer, closeEvent and
    // mnuExit_Click look at this flag to know that they run inside a job. Disabling the commands
    // keeps a click handled there from starting a second job within the first.
    jobRunning_ = true;
    setJobCommandsEnabled(false);
    // Converts the paths to the byte encoding the system uses for file names, since ConvertFile
    // takes plain strings.
    const std::string input = QFile::encodeName(job_.InputPath).toStdString();
    const std::string output = QFile::encodeName(job_.OutputPath).toStdString();
    const ruconv::ConvertResult result = ruconv::ConvertFile(input, output, job_.CurrentDirection, *this);
    // The messages are shown while jobRunning_ is still true, so a close or timer event that
    // arrives meanwhile only sets goingAway_ and is dealt with below.
    for (const std::string& message : JobMessages(result, output))
        ShowMessage(message);
    jobRunning_ = false;
    // Comes before leaveConvertingView, which may give the focus to the W_U button; a disabled
    // button could not take it.
    setJobCommandsEnabled(true);

    // The window was closed or the farewell ran out during the job. The end was put off until
    // here, where ConvertFile is no longer on the call stack.
    if (goingAway_) {
        toolkit_->EndProgram();
        return;
    }
    // Exit was chosen during the job: the farewell keeps its height until the
    // timer ends the program.
    if (!Timer1->isActive())
        SetWindowHeight(NormalHeight);
    leaveConvertingView();
}

// Undoes EnterConvertingView except for the window height, which is left to the callers because
// the farewell needs its own. It can run twice for one job, first from mnuExit_Click and then at
// the job's end. Both focus tests are needed: hasFocus is false while the window is inactive, but
// focusWidget still names the box that would get the focus back.
void Form1::leaveConvertingView()
{
    tk::SetLeft(frmPic, PicParkedLeft);
    DirectionButton(ruconv::Direction::D_U)->show();
    Gauge2->hide();
    // The percentage box is out of sight now; an Esc there would ask about a job
    // that has ended.
    if (txtAcc->hasFocus() || focusWidget() == txtAcc)
        DirectionButton(ruconv::Direction::W_U)->setFocus(Qt::OtherFocusReason);
}

// Leaves the panel open and puts the cursor in the output name for correction.
void Form1::cmdNo_Click() { txtOFN->setFocus(Qt::OtherFocusReason); }

void Form1::cmdCancel_Click() { frmFN->hide(); }

// Load, About and Exit.

void Form1::Form_Load()
{
    SetWindowLeft(2130);
    SetWindowWidth(4920);
    SetWindowTop(1920);
    SetWindowHeight(NormalHeight);
    tk::SetHeight(frmFN, 4215);
    tk::SetLeft(frmFN, PanelLeft);
    tk::SetTop(frmFN, 120);
    tk::SetWidth(frmFN, 4455);
}

// Sets the bounds on each opening, and shrinks the window to the panel: 120 twips above it and
// 1400 of its own, with the rest for the frame and menu.
void Form1::mnuAbout_Click()
{
    frmAbout->show();
    tk::SetLeft(frmAbout, PanelLeft);
    tk::SetHeight(frmAbout, 1400);
    tk::SetTop(frmAbout, 120);
    tk::SetWidth(frmAbout, 4455);
    SetWindowHeight(AboutHeight);
    txtAbout->SetText(about::Text());
}

void Form1::cmdOKA_Click()
{
    SetWindowHeight(NormalHeight);
    frmAbout->hide();
}

void Form1::mnuExit_Click()
{
    toolkit_->Beep();
    mnuAbout_Click();
    // The text spreads over the place of the OK button, hidden next: it now ends at 120 + 4200 =
    // 4320 twips, where the button reached from 3960 to 4335.
    tk::SetWidth(txtAbout, FarewellTextWidth);
    cmdOKA->hide();
    SetBackColour(txtAbout, FarewellBack);
    setTimerInterval(FarewellMilliseconds);
    // The logo of a running job lies over the panel; the job goes on out of
    // sight until the timer fires and then ends after its chunk.
    if (jobRunning_)
        leaveConvertingView();
}

// Zero or less must stop the timer, since a running QTimer with interval zero fires on each pass
// of the event loop.
void Form1::setTimerInterval(int milliseconds)
{
    Timer1->setInterval(milliseconds);
    if (milliseconds > 0)
        Timer1->start();
    else
        Timer1->stop();
}

void Form1::Timer1_Timer()
{
    // QTimer repeats by default, so it is stopped to make this a single shot. During a job the
    // handler runs inside ConvertFile, so it only asks for the end: StopRequested then answers
    // Abandon, and cmdYes_Click ends the program.
    Timer1->stop();
    if (jobRunning_) {
        goingAway_ = true;
        return;
    }
    toolkit_->EndProgram();
}

// The window goes away at once, but a running job is first given the chance to return, in the same
// way as in Timer1_Timer.
void Form1::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (jobRunning_) {
        goingAway_ = true;
        return;
    }
    toolkit_->EndProgram();
}

// The job in the window.

void Form1::EnterConvertingView()
{
    // Returns to a normal window first, so that the converting height can take effect.
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    SetWindowHeight(ConvertingHeight);
    // Must come before the focus moves to txtAcc, or the constructor's focus handler would send it
    // back to the first button.
    tk::SetLeft(frmPic, PanelLeft);
    // Gauge2 lies under this button in the stacking order and would otherwise be covered by it.
    DirectionButton(ruconv::Direction::D_U)->hide();
    Gauge2->show();
    // So that Esc reaches the percentage box without a click first.
    txtAcc->setFocus(Qt::OtherFocusReason);
    // Geometry takes effect at once: the new view shows before the job goes on.
    toolkit_->RepaintNow(this);
}

// The view changes when ConvertFile reports the start, not on the click, so a job that ends before
// that leaves the buttons in view.
void Form1::Started(std::uint64_t length)
{
    EnterConvertingView();
    progress_.Start(length);
}

// Hands the position to progress_, which passes back a bar value and a percentage text through the
// two callbacks.
void Form1::Progressed(std::uint64_t position, int)
{
    progress_.Advance(
        position, [this](int value) { Gauge2->setValue(value); },
        [this](const std::string& text) {
            txtAcc->setText(QString::fromStdString(text));
            // The job holds the thread between event passes, so the box is repainted here instead
            // of waiting for its paint event.
            toolkit_->RepaintNow(txtAcc);
        });
}

// The point in a job where the window reacts to the user. Events are handled before the flags are
// read, so an Esc answered with Yes in this pass stops the job now. Leaving the program outranks
// an interruption.
ruconv::StopRequest Form1::StopRequested()
{
    toolkit_->ProcessPendingEvents();
    if (goingAway_)
        return ruconv::StopRequest::Abandon;
    return InterruptCode_ == tk::IDYES ? ruconv::StopRequest::Interrupt : ruconv::StopRequest::None;
}

void Form1::ShowMessage(const std::string& text)
{
    toolkit_->MessageBox(this, QString::fromStdString(text), Toolkit::Buttons::Ok);
}

// findChildren searches all levels, so the buttons in the panels are included; buttons created
// after this call would not be.
void Form1::pressButtonsOnReturn()
{
    for (QPushButton* button : client_->findChildren<QPushButton*>())
        button->installEventFilter(this);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    // Return presses the focused button, as Space does; Qt leaves Return to
    // a dialog's default button, and this window has none.
    if (event->type() == QEvent::KeyPress) {
        // The cast gives null for txtAcc, so a Return typed there goes on to the second part
        // below.
        auto* button = qobject_cast<QPushButton*>(watched);
        const auto* key = static_cast<const QKeyEvent*>(event);
        // Enter on the number pad carries KeypadModifier, which is masked out; with Ctrl, Shift or
        // Alt held the key is left to Qt.
        if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // A held key presses the button once. Its repeats are swallowed too, so they go no
            // further.
            if (!key->isAutoRepeat())
                button->click();
            return true;
        }
    }
    if (watched == txtAcc && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // The handler hears keys that type a character, by its code, and Esc,
        // Backspace and Enter by theirs; arrows, Shift and the like never reach it.
        int code = -1;
        // The result is a character code: typing "a" gives 97. Keys that produce no text stay at
        // -1 and are not passed on.
        switch (key->key()) {
        case Qt::Key_Escape: code = 27; break;
        case Qt::Key_Backspace: code = 8; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: code = 13; break;
        default:
            if (!key->text().isEmpty())
                code = key->text().at(0).unicode();
            break;
        }
        if (code >= 0)
            txtAcc_KeyPress(code);
    }
    // The key is not consumed.
    return QMainWindow::eventFilter(watched, event);
}

// Code 27, Esc, asks whether to stop. During a job the question comes up inside StopRequested's
// event pass, so the job waits for the answer.
void Form1::txtAcc_KeyPress(int keyCode)
{
    int answer = 0;
    const bool asked = keyCode == 27;
    if (asked)
        answer = toolkit_->MessageBox(this, tr("Did you decide to interrupt this convertion?"),
                                      Toolkit::Buttons::YesNo, tr("Interruption of a process"));
    // Any other key, or an answer other than Yes, clears an earlier request that StopRequested has
    // not yet read.
    InterruptCode_ = 0;
    if (asked && answer == tk::IDYES)
        InterruptCode_ = tk::IDYES;
}

// Exit is left out on purpose of both calls: it stays available during a job, and mnuExit_Click
// allows for that.
void Form1::setJobCommandsEnabled(bool enabled)
{
    for (const DirectionControls& command : directions_) {
        command.button->setEnabled(enabled);
        command.item->setEnabled(enabled);
    }
    mnuAbout->setEnabled(enabled);
}
