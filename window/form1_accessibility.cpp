// What a screen reader announces for each control: buttons by their
// captions, the directions in words, text boxes by the labels beside them,
// the percentage box and the bar as the progress, the panels and the logo by
// what they show; and the form's controls in the order Tab visits them.
#include "window/form1.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>

#include <algorithm>
#include <climits>

#include "window/controls.h"

namespace {

// Where an action's words for screen readers are kept: QAction has no
// accessible name of its own.
const char* const SpokenName = "spokenName";
// Marks the form's area, whose controls are listed as Tab visits them.
const char* const InTabOrder = "listedInTabOrder";

// "Windows (1251) -> UNIX  (KOI-8)" read out as "Windows 1251 to UNIX KOI-8":
// the arrow and the brackets mean nothing to a listener.
QString InWords(const QString& caption)
{
    const auto plain = [](QString side) { return side.remove(QLatin1Char('(')).remove(QLatin1Char(')')).simplified(); };
    const qsizetype arrow = caption.indexOf(QLatin1String("->"));
    if (arrow < 0)
        return plain(caption);
    return Form1::tr("%1 to %2").arg(plain(caption.left(arrow)), plain(caption.mid(arrow + 2)));
}

// The form's own area lists its controls as Tab visits them, not in the
// order they are stacked.
class TabOrderedArea : public QAccessibleWidget {
public:
    explicit TabOrderedArea(QWidget* area) : QAccessibleWidget(area, QAccessible::Client) {}

    int childCount() const override { return static_cast<int>(Children().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> children = Children();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? static_cast<int>(Children().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }

private:
    QList<QWidget*> Children() const
    {
        QList<QWidget*> children;
        for (QObject* object : widget()->children())
            if (auto* control = qobject_cast<QWidget*>(object); control && !control->isWindow())
                children << control;
        // Every control has its place in the focus chain, focusable or not.
        QHash<const QWidget*, int> place;
        QWidget* const start = widget()->window();
        QWidget* link = start;
        do {
            place.insert(link, static_cast<int>(place.size()));
            link = link->nextInFocusChain();
        } while (link && link != start && !place.contains(link));
        std::stable_sort(children.begin(), children.end(), [&place](const QWidget* a, const QWidget* b) {
            return place.value(a, INT_MAX) < place.value(b, INT_MAX);
        });
        return children;
    }
};

// A direction's menu item, read out in words where its caption has an arrow.
class SpokenMenuItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SpokenMenuItem(QAction* action, QMenu* menu) : action_(action), menu_(menu) {}

    bool isValid() const override { return action_ && menu_; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return menu_ ? menu_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect place = menu_->actionGeometry(action_);
        return {menu_->mapToGlobal(place.topLeft()), place.size()};
    }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: return action_->property(SpokenName).toString();
        case QAccessible::Accelerator: return action_->shortcut().toString(QKeySequence::NativeText);
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.disabled = !action_->isEnabled();
        state.invisible = !action_->isVisible() || !menu_->isVisible();
        state.offscreen = state.invisible;
        state.focused = state.hotTracked = menu_->activeAction() == action_;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        return isValid() && action_->isEnabled() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && isValid() && action_->isEnabled())
            action_->trigger();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QAction> action_;
    QPointer<QMenu> menu_;
};

// Qt takes any frame for a border; these two are a picture and a separator.
QAccessibleInterface* ControlAccessible(const QString& className, QObject* object)
{
    if (auto* action = qobject_cast<QAction*>(object); action && className == QLatin1String("QAction")) {
        if (!action->property(SpokenName).isValid())
            return nullptr;
        for (QObject* owner : action->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(owner))
                return new SpokenMenuItem(action, menu);
        return nullptr;
    }
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (className == QLatin1String("PictureBox"))
        return new QAccessibleWidget(widget, QAccessible::Graphic);
    if (className == QLatin1String("SeparatorBar"))
        return new QAccessibleWidget(widget, QAccessible::Separator);
    if (className == QLatin1String("QWidget") && widget->property(InTabOrder).toBool())
        return new TabOrderedArea(widget);
    return nullptr;
}

} // namespace

void Form1::describeForScreenReaders()
{
    static const bool installed = [] {
        QAccessible::installFactory(ControlAccessible);
        return true;
    }();
    (void)installed;

    client_->setProperty(InTabOrder, true);
    for (const DirectionControls& command : directions_) {
        command.button->setAccessibleName(InWords(command.button->text()));
        command.item->setProperty(SpokenName, InWords(command.item->text()));
    }

    // A label names the control it stands beside or below; the text boxes
    // take their names from it, the buttons their descriptions.
    const std::array<QWidget*, 7> labelled{txtInDir, txtIFN, txtOutDir, txtOFN, cmdYes, cmdNo, cmdCancel};
    for (std::size_t i = 0; i < labelled.size(); ++i)
        Label1[i]->setBuddy(labelled[i]);
    for (std::size_t i = 4; i < labelled.size(); ++i)
        labelled[i]->setAccessibleDescription(Label1[i]->text());

    const QString progress = tr("Progress");
    Gauge2->setAccessibleName(progress);
    txtAcc->setAccessibleName(progress);
    txtAcc->setAccessibleDescription(tr("Percentage done; Esc asks whether to stop"));

    // The About panel is what the menu command shows, under its name.
    frmAbout->setAccessibleName(mnuAbout->iconText());
    txtAbout->setAccessibleName(mnuAbout->iconText());

    frmPic->setAccessibleName(tr("Logo"));
    picLOGO->setAccessibleName(tr("Logo"));
    Shape1->setAccessibleName(tr("Separator"));
}
