#pragma once
// Small widgets the form needs that Qt has no exact counterpart for: a drag
// outline, a separator bar, a draggable picture box, a centred text box.

#include <QFrame>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QTextEdit>

#include <memory>


// The outline a dragged control leaves on the screen: a 2-pixel frame and
// nothing inside it.
class DragOutline : public QWidget {
    Q_OBJECT
public:
    DragOutline();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// A filled rectangle with a border, used as a separator bar.
class SeparatorBar : public QFrame {
    Q_OBJECT
public:
    explicit SeparatorBar(QWidget* parent = nullptr);
    void SetColours(const QColor& fill, const QColor& border);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    QColor border_;
};

// A picture box with a sunken border. The mouse drags an outline of it over
// the screen; nothing accepts it, so letting go changes nothing. The outline
// is drawn by the box itself, so a drag never holds up a running job.
class PictureBox : public QFrame {
    Q_OBJECT
public:
    static constexpr int BorderPixels = 2;

    explicit PictureBox(QWidget* parent = nullptr);
    ~PictureBox() override;
    void SetPicture(const QPixmap& picture);
    const QPixmap& Picture() const { return picture_; }
    // The drag outline in global coordinates; null when no drag is on.
    QRect DragOutlineRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap picture_;
    QPoint pressedAt_;
    bool pressed_ = false;
    std::unique_ptr<DragOutline> outline_;
};

// A multi-line text box that centres every line. Its text is kept exactly as
// set, line breaks included, until the user edits it. Where the box is too
// low for its lines at the font's own spacing, the lines come closer together
// so that the last one shows whole.
class CentredTextBox : public QTextEdit {
    Q_OBJECT
public:
    explicit CentredTextBox(QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitLines();

    QString text_;
};
