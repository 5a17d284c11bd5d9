#pragma once
// Answering the real modal widgets as a user would: the message box or the
// open dialog that is up is found as the active modal widget, and answered
// from a timer, since the code under test waits inside it.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

// The modal widget of type T that is up and shown, or null.
template <typename T>
T* ActiveModal()
{
    auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
    return widget && widget->isVisible() ? widget : nullptr;
}

inline QMessageBox* ActiveMessageBox() { return ActiveModal<QMessageBox>(); }

// The window's open dialog, once it is up.
inline QFileDialog* ActiveFileDialog()
{
    QFileDialog* dialog = ActiveModal<QFileDialog>();
    return dialog && dialog->objectName() == QLatin1String("cmdDial") ? dialog : nullptr;
}

// While it lives, or until Stop(), hands whatever Find() gives to act every
// 10 ms: again and again, until act has closed it.
template <typename T, T* (*Find)()>
class Answerer {
public:
    explicit Answerer(std::function<void(T*)> act)
    {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [act = std::move(act)] {
            if (T* widget = Find())
                act(widget);
        });
        timer_.start(10);
    }
    void Stop() { timer_.stop(); }

private:
    QTimer timer_;
};

using MessageBoxAnswerer = Answerer<QMessageBox, ActiveMessageBox>;
using FileDialogAnswerer = Answerer<QFileDialog, ActiveFileDialog>;

// Steps run one after another, each when the modal widget it waits for is up.
// A step that never comes, or a modal widget nobody answers, closes every modal
// widget so the test fails instead of hanging.
class ModalScript : public QObject {
public:
    void OnFileDialog(std::function<void(QFileDialog*)> act) { Add<QFileDialog, ActiveFileDialog>(std::move(act)); }
    void OnMessageBox(std::function<void(QMessageBox*)> act) { Add<QMessageBox, ActiveMessageBox>(std::move(act)); }

    void Start()
    {
        clock_.start();
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start(10);
    }

    bool Finished() const { return next_ == steps_.size(); }
    bool GaveUp() const { return gaveUp_; }

private:
    template <typename T, T* (*Find)()>
    void Add(std::function<void(T*)> act)
    {
        steps_.push_back([act = std::move(act)] {
            T* widget = Find();
            if (!widget)
                return false;
            act(widget);
            return true;
        });
    }

    void Poll()
    {
        if (!Finished() && steps_[next_]()) {
            ++next_;
            return;
        }
        if (Finished() && !QApplication::activeModalWidget()) {
            timer_.stop();
            return;
        }
        // A step that never comes, or a modal widget left over once all steps ran.
        if (clock_.elapsed() > 20000) {
            gaveUp_ = true;
            timer_.stop();
            while (QWidget* modal = QApplication::activeModalWidget()) {
                if (auto* d = qobject_cast<QDialog*>(modal))
                    d->reject();
                else
                    modal->close();
                QCoreApplication::processEvents();
            }
        }
    }

    std::vector<std::function<bool()>> steps_;
    std::size_t next_ = 0;
    bool gaveUp_ = false;
    QTimer timer_;
    QElapsedTimer clock_;
};
