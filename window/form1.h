#pragma once
// The program's one window: six direction buttons, the menu that repeats them,
// the confirmation panel, the About panel, the logo with the percentage box and
// the progress bar. All geometry is in twips; see toolkit.h.

#include <QMainWindow>
#include <QRect>
#include <QString>

#include <array>
#include <optional>
#include <string>

#include <ruconv/ruconv.hpp>

#include "window/job_display.h"

class QAction;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class CentredTextBox;
class CommonDialog;
class PictureBox;
class SeparatorBar;
class Toolkit;

class Form1 : public QMainWindow, public ruconv::JobView {
    Q_OBJECT

public:
    static QString Caption() { return tr("Russian Convertion (KOI8 - CP1251 - 866)"); }

    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // The file the program was started with: the next dialog opens at it,
    // selected; a folder is where it opens.
    void StartWith(const QString& file);

    // Tests replace the toolkit; the form does not own it.
    void SetToolkit(Toolkit& toolkit) { toolkit_ = &toolkit; }

    // The window's outer bounds in twips, exactly as last set.
    QRect Bounds() const { return bounds_; }
    void SetWindowLeft(int twips);
    void SetWindowTop(int twips);
    void SetWindowWidth(int twips);
    void SetWindowHeight(int twips);
    // Where the form's own controls can be seen, in pixels of the area below
    // the menu bar: the outer bounds less the frame they count in and the menu bar.
    QRect ClientArea() const;
    QWidget* ClientWidget() const { return client_; }

    // Form state.
    const QString& InputPath() const { return job_.InputPath; }
    const QString& InputFolder() const { return job_.InputFolder; }
    const QString& BaseName() const { return job_.BaseName; }
    const QString& Extension() const { return job_.Extension; }
    const QString& OutputPath() const { return job_.OutputPath; }
    ruconv::Direction CurrentDirection() const { return job_.CurrentDirection; }
    // IDYES once the user has confirmed a stop in the percentage box; 0 again
    // after any other key there and after every choice of input file.
    int InterruptCode() const { return InterruptCode_; }
    bool JobRunning() const { return jobRunning_; }

    // The view a job runs in: the logo with the percentage box and the bar.
    void EnterConvertingView();

    // What the job reports: the converting view, the progress display, and
    // after each chunk the pending events, which is where a stop comes from.
    void Started(std::uint64_t length) override;
    void Progressed(std::uint64_t position, int percent) override;
    ruconv::StopRequest StopRequested() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A file dragged from the desktop: see form1_desktop.cpp.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void cmdYes_Click();
    void cmdNo_Click();
    void cmdCancel_Click();
    void mnuAbout_Click();
    void mnuExit_Click();
    void cmdOKA_Click();
    void Timer1_Timer();

private:
    void Form_Load();
    void DirectionCommand(ruconv::Direction direction);
    void OpenFilePanel();
    void ChooseInputFile();
    void txtAcc_KeyPress(int keyCode);
    // Back from the converting view to the normal one, but for the window height.
    void leaveConvertingView();

    void describeForScreenReaders();
    void pressButtonsOnReturn();
    void setUpDrops();
    void fileDrag(QDropEvent* event, QPoint at);
    void takeDroppedFile(const QString& file, std::optional<ruconv::Direction> on);
    std::optional<ruconv::Direction> DirectionButtonAt(QPoint at) const;

    void createClient();
    void createPicturePanel();
    void createAboutPanel();
    void createFilePanel();
    void createDirectionCommands();
    void createProgressBar();
    void createMenus();
    void arrangeStacking();
    void arrangeTabOrder();

    void applyBounds();
    void setTimerInterval(int milliseconds);
    void setJobCommandsEnabled(bool enabled);
    QPushButton* DirectionButton(ruconv::Direction direction) const;
    void ShowMessage(const std::string& text);

    Toolkit* toolkit_;
    QRect bounds_;
    bool settingBounds_ = false;

    QWidget* client_ = nullptr;

    QTimer* Timer1 = nullptr;
    QGroupBox* frmPic = nullptr;
    PictureBox* picLOGO = nullptr;
    QLineEdit* txtAcc = nullptr;
    QGroupBox* frmAbout = nullptr;
    QPushButton* cmdOKA = nullptr;
    CentredTextBox* txtAbout = nullptr;
    QGroupBox* frmFN = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdNo = nullptr;
    QPushButton* cmdYes = nullptr;
    QLineEdit* txtOFN = nullptr;
    QLineEdit* txtOutDir = nullptr;
    QLineEdit* txtIFN = nullptr;
    QLineEdit* txtInDir = nullptr;
    std::array<QLabel*, 7> Label1{};
    SeparatorBar* Shape1 = nullptr;
    QProgressBar* Gauge2 = nullptr;
    CommonDialog* cmdDial = nullptr;

    QMenu* mnuConvertion = nullptr;
    // Each direction's button (cmdW_U ...) and menu item (mnuW_U ...), in the menu's order.
    struct DirectionControls {
        ruconv::Direction direction;
        QPushButton* button;
        QAction* item;
    };
    std::array<DirectionControls, std::size(ruconv::AllDirections)> directions_{};
    QAction* mnuAbout = nullptr;
    QAction* mnuExit = nullptr;

    // What the next job runs on: the input chosen and its parts, the output
    // composed by YES, and the direction of the command that chose the input.
    struct JobParameters {
        QString InputPath;
        QString InputFolder;
        QString BaseName;
        QString Extension;
        QString OutputPath;
        ruconv::Direction CurrentDirection = static_cast<ruconv::Direction>(0);
    };
    JobParameters job_;
    int InterruptCode_ = 0;

    ProgressDisplay progress_;
    // A file dropped on a direction button, taken instead of the dialog's choice.
    QString takenFile_;

    bool jobRunning_ = false;
    // Set when the program is to end while a job runs: the job stops after the
    // chunk in progress and the program ends once it has returned.
    bool goingAway_ = false;
};
