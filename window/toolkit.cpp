#include "window/toolkit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <cmath>

#include "window/common_dialog.h"

namespace tk {

namespace {
const char* const TwipsProperty = "twips";
}

void PrepareDisplay()
{
    // The percentage box is repainted at once a hundred times a job, and on X
    // each such repaint through shared memory waits for the server to let go
    // of the image: a quarter more time for the whole job. A window this small
    // gains nothing from shared memory. A user's own setting stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

double LogicalDpi()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const double dpi = screen->logicalDotsPerInch();
        if (dpi > 0)
            return dpi;
    }
    return 96.0;
}

int TwipsToPixels(int twips)
{
    return static_cast<int>(std::lround(twips * LogicalDpi() / TwipsPerInch));
}

int PixelsToTwips(int pixels)
{
    return static_cast<int>(std::lround(pixels * TwipsPerInch / LogicalDpi()));
}

QRect Twips(const QWidget* control)
{
    const QVariant kept = control->property(TwipsProperty);
    if (kept.isValid())
        return kept.toRect();
    const QRect px = control->geometry();
    return {PixelsToTwips(px.x()), PixelsToTwips(px.y()), PixelsToTwips(px.width()),
            PixelsToTwips(px.height())};
}

void SetTwips(QWidget* control, const QRect& twips)
{
    control->setProperty(TwipsProperty, twips);
    // Edges are converted, not sizes, so neighbours that touch in twips touch
    // in pixels too.
    const int left = TwipsToPixels(twips.x());
    const int top = TwipsToPixels(twips.y());
    control->setGeometry(left, top, TwipsToPixels(twips.x() + twips.width()) - left,
                         TwipsToPixels(twips.y() + twips.height()) - top);
}

void SetLeft(QWidget* control, int twips)
{
    QRect r = Twips(control);
    r.moveLeft(twips);
    SetTwips(control, r);
}

void SetTop(QWidget* control, int twips)
{
    QRect r = Twips(control);
    r.moveTop(twips);
    SetTwips(control, r);
}

void SetWidth(QWidget* control, int twips)
{
    QRect r = Twips(control);
    r.setWidth(twips);
    SetTwips(control, r);
}

void SetHeight(QWidget* control, int twips)
{
    QRect r = Twips(control);
    r.setHeight(twips);
    SetTwips(control, r);
}

} // namespace tk

int Toolkit::MessageBox(QWidget* parent, const QString& text, Buttons buttons, const QString& caption)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(caption.isEmpty() ? tk::ApplicationTitle : caption);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
    }
    const int answer = box.exec();
    if (buttons == Buttons::YesNo)
        return answer == QMessageBox::Yes ? tk::IDYES : tk::IDNO;
    return tk::IDOK;
}

void Toolkit::Beep() { QApplication::beep(); }

void Toolkit::RepaintNow(QWidget* widget) { widget->repaint(); }

// The job asks after every chunk, tens of thousands of times for a large
// file, and each pass polls the display connection; nothing a user does
// waits noticeably for a millisecond, and a stop still lands between chunks.
void Toolkit::ProcessPendingEvents()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPump_ < std::chrono::milliseconds(1))
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    lastPump_ = std::chrono::steady_clock::now();
}

void Toolkit::EndProgram() { QCoreApplication::exit(0); }

bool Toolkit::ShowOpen(CommonDialog& dialog, QWidget* parent) { return dialog.ShowOpen(parent); }

Toolkit& Toolkit::Real()
{
    static Toolkit toolkit;
    return toolkit;
}
