#pragma once
// Small widgets standing in for the classic controls that Qt has no exact
// counterpart for.

#include <QFrame>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QTextEdit>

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

// A picture box with a sunken border. The mouse drags an outline of it that
// no control accepts, so a drop changes nothing.
class PictureBox : public QFrame {
    Q_OBJECT
public:
    static constexpr int BorderPixels = 2;
    static inline const QString DragFormat = QStringLiteral("application/x-kirmel-control");

    explicit PictureBox(QWidget* parent = nullptr);
    void SetPicture(const QPixmap& picture);
    const QPixmap& Picture() const { return picture_; }

signals:
    // Emitted as a drag begins, before the drag runs.
    void DragStarting();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap DragOutline() const;

    QPixmap picture_;
    QPoint pressedAt_;
    bool pressed_ = false;
};

// A multi-line text box that centres every line. Its text is kept exactly as
// set, line breaks included, until the user edits it.
class CentredTextBox : public QTextEdit {
    Q_OBJECT
public:
    explicit CentredTextBox(QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const;

private:
    QString text_;
};
