/*
 * Builds a grey, bevelled look and applies it to the whole application. UseClassicLook joins the
 * two halves: a proxy over Qt's "Windows" style, which draws the shapes, and a fixed palette,
 * which supplies the colours.
 */
#include "window/look.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

namespace look {

namespace {

class ClassicStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the base style made here, so it is deleted with the proxy.
    ClassicStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        // The desktop's theme may ask for icons on Yes, No, Open...; the
        // buttons carry their captions alone, as the layout has room for.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

} // namespace

QPalette ClassicPalette()
{
    const QColor face(FaceGrey, FaceGrey, FaceGrey);
    const QColor white(255, 255, 255);
    const QColor black(0, 0, 0);
    const QColor grey(128, 128, 128);
    const QColor navy(0, 0, 128);

    QPalette palette;
    // All three groups are filled, so a window that loses focus keeps its colours; a role set in
    // Active alone would fall back to a default in the others.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, face);
        palette.setColor(group, QPalette::Button, face);
        palette.setColor(group, QPalette::AlternateBase, face);
        palette.setColor(group, QPalette::Base, white);
        palette.setColor(group, QPalette::WindowText, black);
        palette.setColor(group, QPalette::Text, black);
        palette.setColor(group, QPalette::ButtonText, black);
        palette.setColor(group, QPalette::BrightText, white);
        // The bevels: white light, pale midlight, grey dark, black shadow.
        palette.setColor(group, QPalette::Light, white);
        palette.setColor(group, QPalette::Midlight, QColor(223, 223, 223));
        palette.setColor(group, QPalette::Mid, QColor(160, 160, 160));
        palette.setColor(group, QPalette::Dark, grey);
        palette.setColor(group, QPalette::Shadow, black);
        palette.setColor(group, QPalette::Highlight, navy);
        palette.setColor(group, QPalette::HighlightedText, white);
        palette.setColor(group, QPalette::ToolTipBase, QColor(255, 255, 225));
        palette.setColor(group, QPalette::ToolTipText, black);
        palette.setColor(group, QPalette::PlaceholderText, grey);
        palette.setColor(group, QPalette::Link, QColor(0, 0, 255));
        palette.setColor(group, QPalette::LinkVisited, QColor(128, 0, 128));
    }
    // Disabled captions are grey, etched with the white light below them.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, grey);
    // Has to follow the loop over the groups, which wrote navy for Disabled too; set earlier, this
    // grey would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, grey);
    return palette;
}

// The new style has no owner yet; QApplication::setStyle takes it over in UseClassicLook, and
// another caller must arrange that itself.
QStyle* NewClassicStyle() { return new ClassicStyle; }

void UseClassicLook()
{
    // The style goes first: setStyle may put the palette back to its default colours, which would
    // undo a palette set before it.
    QApplication::setStyle(NewClassicStyle());
    QApplication::setPalette(ClassicPalette());
}

} // namespace look
