#pragma once
// The whole program's look: Qt's own "Windows" style with a grey palette, so
// the window, its message boxes, menus and the file dialog are drawn alike and
// the layout's colours come out solid whatever the desktop's theme.

#include <QPalette>

class QStyle;

namespace look {

// Button face and window background.
inline constexpr int FaceGrey = 192;

// The colours the layout was drawn in: grey faces, white boxes, navy selection.
QPalette ClassicPalette();
// The "Windows" style without the icons that some desktops add to dialog buttons.
QStyle* NewClassicStyle();
// Puts both on the running application; call once, after QApplication exists.
void UseClassicLook();

} // namespace look
