#pragma once
// The thin layer between the form and Qt: twips geometry, message boxes, beep,
// repainting, event pumping and ending the program. The form reaches the
// toolkit only through a Toolkit object, so tests can observe or replace each
// operation.

#include <QRect>
#include <QString>

#include <chrono>

class QWidget;
class CommonDialog;

namespace tk {

inline constexpr int TwipsPerInch = 1440;

// The caption and borders that the window's outer bounds count round its own
// area, in pixels, as the layout was drawn; the window manager's real frame
// lies outside the bounds.
inline constexpr int CaptionPixels = 18;
inline constexpr int BorderPixels = 4;

// Answer codes of a message box.
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

inline const QString ApplicationTitle = QStringLiteral("Kirmel");

// Display settings that must be made before the QApplication exists.
void PrepareDisplay();

// From the logical DPI of the primary screen (15 twips a pixel at 96 DPI).
double LogicalDpi();
int TwipsToPixels(int twips);
int PixelsToTwips(int pixels);

// A control's position and size in twips, relative to its container. The
// values are kept on the widget exactly as set; the pixel geometry follows.
QRect Twips(const QWidget* control);
void SetTwips(QWidget* control, const QRect& twips);
void SetLeft(QWidget* control, int twips);
void SetTop(QWidget* control, int twips);
void SetWidth(QWidget* control, int twips);
void SetHeight(QWidget* control, int twips);

} // namespace tk

class Toolkit {
public:
    enum class Buttons { Ok, YesNo };

    virtual ~Toolkit() = default;

    // Modal box without an icon; Yes is the default of a Yes/No box. An empty
    // caption stands for the application title. Returns IDOK, IDYES or IDNO.
    virtual int MessageBox(QWidget* parent, const QString& text, Buttons buttons,
                           const QString& caption = QString());
    virtual void Beep();
    // The widget shows its new state before this returns, without pumping events.
    virtual void RepaintNow(QWidget* widget);
    // Runs the handlers of every pending event, modal boxes they open included;
    // called again within a millisecond it returns at once.
    virtual void ProcessPendingEvents();
    // Ends the program at once.
    virtual void EndProgram();
    // Shows the open dialog; true when a file was chosen.
    virtual bool ShowOpen(CommonDialog& dialog, QWidget* parent);

    // The one the program uses.
    static Toolkit& Real();

private:
    std::chrono::steady_clock::time_point lastPump_{};
};
