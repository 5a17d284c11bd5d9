#include "window/controls.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlockFormat>
#include <QTextCursor>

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
        painter.drawPixmap(contentsRect().topLeft(), picture_);
    }
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressedAt_ = event->position().toPoint();
    }
    QFrame::mousePressEvent(event);
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    pressed_ = false;
    QFrame::mouseReleaseEvent(event);
}

void PictureBox::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_ || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance()) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    pressed_ = false;
    emit DragStarting();
    auto* drag = new QDrag(this);
    auto* payload = new QMimeData;
    payload->setData(DragFormat, objectName().toUtf8());
    drag->setMimeData(payload);
    drag->setPixmap(DragOutline());
    drag->setHotSpot(pressedAt_);
    drag->exec(Qt::MoveAction);
}

QPixmap PictureBox::DragOutline() const
{
    QPixmap outline(size());
    outline.fill(Qt::transparent);
    QPainter painter(&outline);
    QPen pen(Qt::black);
    pen.setWidth(2);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
    return outline;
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
    document()->setModified(false);
}

QString CentredTextBox::Text() const
{
    if (!document()->isModified())
        return text_;
    QString edited = toPlainText();
    edited.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return edited;
}
