#include "window/look.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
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

    // The bevels keep the scheme's greys whatever a control's own colours: a
    // blue button has the light inner edge at its top left that the grey ones
    // have, and a coloured text box the light inner edge at its bottom right
    // that every other box has. The Windows style takes both from the
    // control's face.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        const QPalette scheme = QApplication::palette();
        const QPalette::ColorGroup group = option->palette.currentColorGroup();
        if (element == PE_PanelButtonCommand) {
            const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            const bool sunken = option->state & State_Sunken;
            // Raised or pressed, filled with the face: not a checked or a flat button.
            const bool plain = (option->state & (State_Raised | State_Sunken)) && !(option->state & State_On) &&
                               !(button && (button->features & QStyleOptionButton::DefaultButton) && sunken);
            const QBrush face = option->palette.brush(QPalette::Button);
            if (button && plain && face.color() != scheme.color(group, QPalette::Button)) {
                QStyleOptionButton grey(*button);
                grey.palette.setColor(QPalette::Button, scheme.color(group, QPalette::Button));
                QProxyStyle::drawPrimitive(element, &grey, painter, widget);
                // Inside the two lines of the bevel.
                painter->fillRect(option->rect.adjusted(2, 2, -2, -2), face);
                return;
            }
        }
        if (element == PE_Frame && (option->state & State_Sunken) &&
            option->palette.color(QPalette::Window) != scheme.color(group, QPalette::Window)) {
            if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
                QStyleOptionFrame grey(*frame);
                grey.palette.setColor(QPalette::Window, scheme.color(group, QPalette::Window));
                QProxyStyle::drawPrimitive(element, &grey, painter, widget);
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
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
