// What makes the window a program of the desktop: the file it is started
// with and files dropped on it.
#include "window/form1.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <functional>
#include <string_view>

#include "window/common_dialog.h"
#include "window/toolkit.h"

namespace {

class EventHook : public QObject {
public:
    using Handler = std::function<bool(QObject*, QEvent*)>;
    EventHook(QObject* parent, Handler handler) : QObject(parent), handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override { return handler_(watched, event); }

private:
    Handler handler_;
};

// The one local file a drag carries; "" for anything else (text, several
// files, a folder), which the window does not take.
QString DraggedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    const QString path = urls.first().toLocalFile();
    return QFileInfo(path).isFile() ? path : QString();
}

bool IsDrag(const QEvent* event)
{
    return event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop;
}

} // namespace

void Form1::StartWith(const QString& file)
{
    const QFileInfo info(QDir::current(), file);
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    if (info.isDir())
        cmdDial->InitDir = path;
    else
        cmdDial->FileName = path;
}

void Form1::setUpDrops()
{
    setAcceptDrops(true);
    // The text boxes take text dropped on them; a file is the window's
    // wherever it lands.
    auto* hook = new EventHook(this, [this](QObject* watched, QEvent* event) {
        if (!IsDrag(event))
            return false;
        auto* drop = static_cast<QDropEvent*>(event);
        if (DraggedFile(drop->mimeData()).isEmpty())
            return false;
        fileDrag(drop, static_cast<QWidget*>(watched)->mapTo(this, drop->position().toPoint()));
        return true;
    });
    for (QWidget* child : findChildren<QWidget*>())
        if (child->acceptDrops())
            child->installEventFilter(hook);
}

void Form1::dragEnterEvent(QDragEnterEvent* event) { fileDrag(event, event->position().toPoint()); }
void Form1::dragMoveEvent(QDragMoveEvent* event) { fileDrag(event, event->position().toPoint()); }
void Form1::dropEvent(QDropEvent* event) { fileDrag(event, event->position().toPoint()); }

void Form1::fileDrag(QDropEvent* event, QPoint at)
{
    const QString file = DraggedFile(event->mimeData());
    // During a job a drop is refused, as the commands are.
    if (file.isEmpty() || jobRunning_) {
        event->ignore();
        return;
    }
    // The file is only read: a copy, never a move.
    if (event->possibleActions() & Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
    if (event->type() != QEvent::Drop)
        return;
    // Taken once the drop is over, so that a message box does not hold up
    // the program the file came from.
    const std::optional<ruconv::Direction> on = DirectionButtonAt(at);
    QMetaObject::invokeMethod(this, [this, file, on] { takeDroppedFile(file, on); }, Qt::QueuedConnection);
}

void Form1::takeDroppedFile(const QString& file, std::optional<ruconv::Direction> on)
{
    if (jobRunning_)
        return;
    if (!on) {
        // Elsewhere on the window: where the next dialog starts, selected.
        cmdDial->FileName = file;
        return;
    }
    // On a command's button: as if chosen in its dialog, which would refuse
    // a file that cannot be written over.
    const QString refusal = CommonDialog::RefusalReason(file);
    if (!refusal.isEmpty()) {
        toolkit_->MessageBox(this, refusal, Toolkit::Buttons::Ok);
        return;
    }
    takenFile_ = file;
    DirectionCommand(*on);
}

std::optional<ruconv::Direction> Form1::DirectionButtonAt(QPoint at) const
{
    QWidget* control = client_->childAt(client_->mapFrom(this, at));
    while (control && control->parentWidget() != client_)
        control = control->parentWidget();
    if (!control)
        return std::nullopt;
    // The buttons are named after their directions, cmdW_U ... cmdD_W.
    for (const ruconv::Direction direction : ruconv::AllDirections) {
        const std::string_view name = ruconv::DirectionName(direction);
        if (control->objectName() == QLatin1String("cmd") + QString::fromLatin1(name.data(), qsizetype(name.size())))
            return direction;
    }
    return std::nullopt;
}
