/*
 * Paints the form's small widgets and handles their mouse, resize and font events. Setters store
 * colours or a picture and ask for a repaint, and the paint handlers read them back. The picture
 * box follows a left-button drag from press to release by moving a separate outline window. The
 * text box keeps the string it was given beside the displayed document, and the document's
 * modified flag decides which of the two is returned.
 */
#include "window/controls.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

SeparatorBar::SeparatorBar(QWidget* parent) : QFrame(parent), fill_(192, 192, 192), border_(Qt::white)
{
    setFocusPolicy(Qt::NoFocus);
}

void SeparatorBar::SetColours(const QColor& fill, const QColor& border)
{
    fill_ = fill;
    border_ = border;
    update();
}

void SeparatorBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), border_);
    // The border colour already covers everything; the fill goes one pixel inside it. A bar two
    // pixels high or wide has no inside and stays all border.
    if (width() > 2 && height() > 2)
        painter.fillRect(rect().adjusted(1, 1, -1, -1), fill_);
}

PictureBox::PictureBox(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(BorderPixels);
    setFocusPolicy(Qt::NoFocus);
}

void PictureBox::SetPicture(const QPixmap& picture)
{
    picture_ = picture;
    update();
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!picture_.isNull()) {
        QPainter painter(this);
        // Drawn at its own size from the inner corner of the frame, not scaled to the box.
        painter.drawPixmap(contentsRect().topLeft(), picture_);
    }
}

DragOutline::DragOutline() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // The outline lies under the pointer during a drag and must not take the mouse events or, by
    // the next attribute, the activation from the form.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
}

void DragOutline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(64, 64, 64));
}

void DragOutline::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QRect all = rect();
    // Cuts out all but a 2-pixel frame: at 20 x 10 a hole of 16 x 6 is removed. The mask depends
    // on the size, so it is rebuilt on each resize.
    setMask(QRegion(all).subtracted(QRegion(all.adjusted(2, 2, -2, -2))));
}

PictureBox::~PictureBox() = default;

QRect PictureBox::DragOutlineRect() const
{
    // After the first drag the outline is kept hidden for reuse, so its existence alone does not
    // mean that a drag is on.
    return outline_ && outline_->isVisible() ? outline_->geometry() : QRect();
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressedAt_ = event->position().toPoint();
    }
    QFrame::mousePressEvent(event);
}

void PictureBox::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // The button state is checked too, so a press whose release never arrived does not start a
    // drag.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    const bool dragging = outline_ && outline_->isVisible();
    // The threshold holds only until the outline shows; after that, moving back near the start
    // still moves it.
    if (!dragging && (at - pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    if (!outline_) {
        outline_ = std::make_unique<DragOutline>();
        outline_->setObjectName(objectName() + QStringLiteral("DragOutline"));
    }
    // The offset from the press point, mapped to the screen, is the outline's top left corner.
    // Pressed at (10, 5) and moved to (30, 25), it lies 20 pixels right of and below the box.
    outline_->setGeometry(QRect(mapToGlobal(at - pressedAt_), size()));
    outline_->show();
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    // Nothing accepts the drop: the box stays where it was.
    pressed_ = false;
    if (outline_)
        outline_->hide();
    QFrame::mouseReleaseEvent(event);
}

CentredTextBox::CentredTextBox(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(1);
}

void CentredTextBox::SetText(const QString& text)
{
    text_ = text;
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(shown);
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.mergeBlockFormat(centred);
    fitLines();
    // Must come last: the formatting above marks the document as modified, and Text() would then
    // rebuild the string instead of returning the one set.
    document()->setModified(false);
}

void CentredTextBox::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    fitLines();
}

void CentredTextBox::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitLines();
}

void CentredTextBox::fitLines()
{
    // The layout gives the About text 1215 twips, 81 px with a 2 px frame and
    // a 1 px margin round 75 px of text; its six lines of 8.25 points take
    // 6 x 13 = 78 px at the face's own spacing, which cut the descenders of the
    // last line. Each line then takes the spacing that brings the bottom of
    // the last one inside, 12 px there; a box with room keeps the face's own.
    const int lines = document()->blockCount();
    const int natural = fontMetrics().lineSpacing();
    const int room = viewport()->height() - 2 * static_cast<int>(std::ceil(document()->documentMargin()));
    int spacing = natural;
    // More than one line is required, as the division is by the gaps between lines. With 13 px
    // lines and 75 px of room, (75 - 13) / 5 gives 12, and 5 x 12 + 13 = 73 fits.
    if (lines > 1 && natural * lines > room)
        spacing = std::clamp((room - natural) / (lines - 1), 0, natural);
    const int distance = spacing - natural;

    // The first block stands for the whole document, since the merge below covers every block. If
    // it already has the wanted spacing, nothing is laid out again.
    const QTextBlockFormat first = document()->begin().blockFormat();
    if (distance == 0 ? first.lineHeightType() == QTextBlockFormat::SingleHeight
                      : first.lineHeightType() == QTextBlockFormat::LineDistanceHeight &&
                            first.lineHeight() == distance)
        return;
    QTextBlockFormat format;
    if (distance == 0)
        format.setLineHeight(0, QTextBlockFormat::SingleHeight);
    else
        format.setLineHeight(distance, QTextBlockFormat::LineDistanceHeight);
    // Changing the format sets the modified flag. Putting the old value back keeps a resize from
    // passing for a user's edit, and keeps a real edit marked.
    const bool modified = document()->isModified();
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
    document()->setModified(modified);
}

QString CentredTextBox::Text() const
{
    if (!document()->isModified())
        return text_;
    // After an edit every break becomes CR LF, even one that was set as a bare LF.
    QString edited = toPlainText();
    edited.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return edited;
}
