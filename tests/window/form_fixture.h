#pragma once
// A toolkit that records what the form asks of it and answers from a script,
// helpers to find the form's controls by their names, and whether one is in sight.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QGroupBox>
#include <QSettings>
#include <QTimer>

#include <functional>

#include "window/common_dialog.h"
#include "window/form1.h"
#include "window/toolkit.h"

struct RecordedBox {
    QString text;
    Toolkit::Buttons buttons;
    QString caption;
};

struct DialogSettings {
    QString title;
    quint32 flags = 0;
    QString filter;
    int filterIndex = 0;
    QString initDir;
    QString defaultExt;
    QString fileName;
};

class FakeToolkit : public Toolkit {
public:
    QList<RecordedBox> boxes;
    // The answer to a box; by default Yes to a question.
    std::function<int(const RecordedBox&)> answer = [](const RecordedBox& box) {
        return box.buttons == Buttons::YesNo ? tk::IDYES : tk::IDOK;
    };
    int beeps = 0;
    int endings = 0;
    int repaints = 0;
    int pumps = 0;
    // Runs inside each pump, with the pump's number from 1.
    std::function<void(int)> onPump;
    // What the dialog returns; an empty path cancels it.
    QString nextChoice;
    QList<DialogSettings> dialogs;

    int MessageBox(QWidget*, const QString& text, Buttons buttons, const QString& caption) override
    {
        boxes.append({text, buttons, caption});
        return answer(boxes.last());
    }
    void Beep() override { ++beeps; }
    void RepaintNow(QWidget* widget) override
    {
        ++repaints;
        Toolkit::RepaintNow(widget);
    }
    void ProcessPendingEvents() override
    {
        ++pumps;
        if (onPump)
            onPump(pumps);
    }
    void EndProgram() override { ++endings; }
    bool ShowOpen(CommonDialog& dialog, QWidget*) override
    {
        dialogs.append({dialog.DialogTitle, dialog.Flags, dialog.Filter, dialog.FilterIndex, dialog.InitDir,
                        dialog.DefaultExt, dialog.FileName});
        if (nextChoice.isEmpty())
            return false;
        dialog.FileName = nextChoice;
        return true;
    }
};

// What the window keeps across runs, in ruconv/ruconv.conf of the configuration folder.
inline QSettings KeptSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "ruconv", "ruconv");
}

// Each test starts as a first run.
inline void ForgetKeptSettings()
{
    QSettings settings = KeptSettings();
    settings.clear();
    settings.sync();
}

template <typename T = QWidget>
T* Control(const Form1& form, const QString& name)
{
    return form.findChild<T*>(name);
}

inline QAction* MenuItem(const Form1& form, const QString& name)
{
    return form.findChild<QAction*>(name);
}

inline QWidget* TopUnderClient(const Form1& form, QWidget* widget)
{
    while (widget && widget->parentWidget() != form.ClientWidget())
        widget = widget->parentWidget();
    return widget;
}

inline QRect InClient(const Form1& form, QWidget* widget)
{
    return {widget->mapTo(form.ClientWidget(), QPoint(0, 0)), widget->size()};
}

// A visible sibling higher in the stacking order lies wholly over it.
inline bool Covered(const Form1& form, QWidget* widget)
{
    QWidget* top = TopUnderClient(form, widget);
    const QObjectList& siblings = form.ClientWidget()->children();
    const QRect area = InClient(form, widget);
    for (qsizetype i = siblings.indexOf(top) + 1; i < siblings.size(); ++i) {
        auto* above = qobject_cast<QWidget*>(siblings[i]);
        if (above && above->isVisibleTo(&form) && above->geometry().contains(area))
            return true;
    }
    return false;
}

inline bool InSight(const Form1& form, QWidget* widget)
{
    return widget->isVisibleTo(&form) && form.ClientArea().contains(InClient(form, widget)) && !Covered(form, widget);
}

inline bool OutOfSight(const Form1& form, QWidget* widget)
{
    return !widget->isVisibleTo(&form) || !form.ClientArea().intersects(InClient(form, widget)) ||
           Covered(form, widget);
}
