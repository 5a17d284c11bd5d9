// What a screen reader announces for each control: buttons by their
// captions, text boxes by the labels beside them, the percentage box and
// the bar as the progress, the panels and the logo by what they show.
#include "window/form1.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "window/controls.h"

namespace {

// Qt takes any frame for a border; these two are a picture and a separator.
QAccessibleInterface* ControlAccessible(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (className == QLatin1String("PictureBox"))
        return new QAccessibleWidget(widget, QAccessible::Graphic);
    if (className == QLatin1String("SeparatorBar"))
        return new QAccessibleWidget(widget, QAccessible::Separator);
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
