// Converting from the window through its real handlers: the direction
// commands, the panel, YES/NO/CANCEL, the progress display and Esc.

#include <QtTest>

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>

#include "form_fixture.h"
#include "modal_answers.h"
#include "window/controls.h"

namespace {

// Since 7 is odd, a run of 256 bytes starting at a multiple of 256 holds all byte values once, and
// i / 256 shifts each such run by one from the run before. Byte 0 is 0, byte 1 is 7, byte 256 is
// (1792 + 1) & 0xFF = 1. Byte 10000 is 151, not 0, so a chunk written twice, dropped or out of
// place shows up in a comparison.
QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

// Byte by byte through the library's rule, apart from the bulk translation
// the job runs.
QByteArray Translated(ruconv::Direction direction, const QByteArray& in)
{
    QByteArray out(in.size(), '\0');
    // The cast to unsigned char keeps bytes from 0x80 up, where the Cyrillic letters lie, from
    // turning into negative values where char is signed.
    for (qsizetype i = 0; i < in.size(); ++i)
        out[i] = static_cast<char>(ruconv::RecodeByte(direction, static_cast<unsigned char>(in[i])));
    return out;
}

// UTF-8 text in one of the system's code pages, made without the core.
QByteArray InPage(const QByteArray& utf8, const char* page)
{
    // The copy is needed because iconv takes a non-const input pointer. An output as long as the
    // UTF-8 text is enough: these pages use one byte a character, and UTF-8 uses at least one.
    QByteArray from = utf8, out(utf8.size(), '\0');
    iconv_t cd = iconv_open(page, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        qFatal("iconv has no %s", page);
    // iconv moves these pointers forward and counts the two sizes down as it goes, so it is given
    // separate variables and the arrays keep their own start.
    char *in = from.data(), *to = out.data();
    std::size_t inLeft = static_cast<std::size_t>(from.size()), outLeft = static_cast<std::size_t>(out.size());
    // A character the page lacks makes iconv return -1. That is a mistake in the test's own text,
    // so the run is aborted instead of comparing half a sentence.
    if (iconv(cd, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1))
        qFatal("iconv cannot write the text in %s", page);
    iconv_close(cd);
    // What iconv left unused is cut from the end. A lone "Ё" takes two bytes in UTF-8 and one in
    // the page, so outLeft is 1 and one byte remains.
    out.chop(static_cast<qsizetype>(outLeft));
    return out;
}

// A file that cannot be opened gives a marker text instead of an empty array, so a missing output
// is not mistaken for an empty one in a comparison.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// What the panel and the form state say after a direction command.
QStringList PanelState(const Form1& form)
{
    // The order of these seven strings is what the tests write out in their expected lists, so a
    // new entry has to be added there too. isVisible() is true only while the form itself is
    // shown, which MakeForm sees to.
    return {Control<QLineEdit>(form, "txtInDir")->text(), Control<QLineEdit>(form, "txtIFN")->text(),
            Control<QLineEdit>(form, "txtOutDir")->text(), Control<QLineEdit>(form, "txtOFN")->text(),
            form.InputPath(), QString::number(static_cast<int>(form.CurrentDirection())),
            Control(form, "frmFN")->isVisible() ? "panel shown" : "panel hidden"};
}

// Takes what is written into a named pipe at about bytesPerSecond, as a slow
// network share takes a file, in steps of Step bytes. Once At bytes have come
// it runs Then, once, on its own thread, and notes how much had come by then.
class SlowReader {
public:
    // Also the size of the read buffer, so one read takes at most this much. Being qint64, it
    // makes the pause in Run a 64-bit calculation; 4000 * 1000000 would not fit in a 32-bit int.
    static constexpr qint64 Step = 4000;

    // The pipe must already exist at this path. O_NONBLOCK lets the open return at once although
    // nobody writes yet; a blocking open would wait here for the job, which the same thread starts
    // later.
    SlowReader(const QString& fifo, qint64 bytesPerSecond, qint64 at, std::function<void()> then)
        : rate_(bytesPerSecond), at_(at), then_(std::move(then))
    {
        // Open before the job opens its end, which would be refused without a reader.
        fd_ = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            qFatal("cannot open the pipe %s", qPrintable(fifo));
        // Started last, once the descriptor is valid, because Run reads from it straight away.
        thread_ = std::thread([this] { Run(); });
    }

    // Joins the thread also when a failed check leaves the test early; destroying a std::thread
    // that is still joinable would terminate the program.
    ~SlowReader() { Finish(); }

    // Takes the rest at full speed up to the end of the writer's data.
    QByteArray Finish()
    {
        // Seen by Run on its next turn: it stops pausing, and it may now also return when no
        // writer ever came. While a writer still holds the pipe open Run keeps waiting for data,
        // so call this once the job has closed its output.
        quick_ = true;
        // After the join nothing else touches received_, so it can be returned without a lock. A
        // second call, as from the destructor after an explicit Finish, finds no thread to join
        // and no descriptor to close, and returns the same bytes.
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return received_;
    }

    // May be called from the window's thread while the reader is still running, since the count is
    // atomic.
    qint64 Taken() const { return taken_; }
    // How much had come when Then ran; -1 if it never did.
    qint64 TakenAtThen() const { return takenAtThen_; }

private:
    void Run()
    {
        // The time one full step should last: at 400000 bytes a second, 4000 * 1000000 / 400000 =
        // 10000 microseconds, or 10 ms. The rate must not be zero.
        const auto pause = std::chrono::microseconds(Step * 1000000 / rate_);
        // A read of 0 means that no writer has the pipe open, which is so before the job opens it
        // as well as after it closes it. This flag tells the two apart, and it is set by the first
        // data received.
        bool writerSeen = false;
        for (;;) {
            char buffer[Step];
            // Three results matter: above 0 is data, 0 means no writer, and -1 is what a
            // non-blocking read gives while a writer is there but has sent nothing.
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got > 0) {
                writerSeen = true;
                received_.append(buffer, got);
                taken_ += got;
                // The count is noted before then_ runs, so whoever reacts to the request already
                // finds it set. Being no longer negative, it also keeps then_ from running again.
                // With at_ at 300000 this happens on the first read that brings the total to
                // 300000 or more.
                if (takenAtThen_ < 0 && taken_ >= at_) {
                    takenAtThen_ = taken_.load();
                    then_();
                }
                if (!quick_)
                    std::this_thread::sleep_for(pause);
                continue;
            }
            // Nothing now, or no writer: not yet come, or gone for good.
            if (got == 0 && (writerSeen || quick_))
                return;
            // Waits for data for at most 10 ms instead of spinning, then goes round again so that
            // a change of quick_ is noticed.
            pollfd wait{fd_, POLLIN, 0};
            ::poll(&wait, 1, 10);
        }
    }

    int fd_ = -1;
    const qint64 rate_, at_;
    std::function<void()> then_;
    // Belongs to the reader thread until Finish has joined it.
    QByteArray received_;
    // Written by the reader thread and read by the window's thread during the job, hence atomic.
    std::atomic<qint64> taken_{0}, takenAtThen_{-1};
    std::atomic<bool> quick_{false};
    std::thread thread_;
};

// A toolkit that is the real one but for the file dialog and the end of the program.
class RealBoxesToolkit : public Toolkit {
public:
    // Has to be set before a direction command is given; it is handed over as the user's choice,
    // and this dialog is never cancelled.
    QString nextChoice;
    int endings = 0;
    bool ShowOpen(CommonDialog& dialog, QWidget*) override
    {
        dialog.FileName = nextChoice;
        return true;
    }
    // Counts the request instead of ending the process, which would take the test run down with
    // it.
    void EndProgram() override { ++endings; }
};

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data exists, with init before and cleanup after each run. One object serves them all, so the
// temporary folder and its files carry over from test to test, while the toolkit and the form are
// made anew.
class ConversionTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        ForgetKeptSettings();
        // Drops the counts, the recorded boxes and the hooks of the test before. Those hooks
        // capture locals of a finished function by reference, so they must be gone before a new
        // form can call them.
        fake = FakeToolkit();
        form = MakeForm(fake);
    }

    // The form goes before init replaces the toolkit it was given.
    void cleanup() { form.reset(); }

    void naming_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("output");
        // The six letter rows show the rule for the target page: towards U the name gains _KOI8
        // before the dot, towards W it gains _1251, and towards D the extension itself becomes
        // 866. The numbers are the values of ruconv::Direction that the form must hold.
        QTest::newRow("letter W_U") << "letter.txt" << "cmdW_U" << "mnuW_U" << 1 << "letter_KOI8.txt";
        QTest::newRow("letter U_W") << "letter.txt" << "cmdU_W" << "mnuU_W" << 2 << "letter_1251.txt";
        QTest::newRow("letter W_D") << "letter.txt" << "cmdW_D" << "mnuW_D" << 3 << "letter.866";
        QTest::newRow("letter U_D") << "letter.txt" << "cmdU_D" << "mnuU_D" << 4 << "letter.866";
        QTest::newRow("letter D_U") << "letter.txt" << "cmdD_U" << "mnuD_U" << 5 << "letter_KOI8.txt";
        QTest::newRow("letter D_W") << "letter.txt" << "cmdD_W" << "mnuD_W" << 6 << "letter_1251.txt";
        // The name is split at the last dot, so "report.2" is kept whole as the stem.
        QTest::newRow("last dot") << "report.2.txt" << "cmdW_U" << "mnuW_U" << 1 << "report.2_KOI8.txt";
        // An empty extension keeps its dot: "archive" + "_1251" + ".".
        QTest::newRow("trailing dot") << "archive." << "cmdD_W" << "mnuD_W" << 6 << "archive_1251.";
        // The only dot is the first character, so the stem is empty and the result is the new
        // extension alone.
        QTest::newRow("dot first") << ".profile" << "cmdW_D" << "mnuW_D" << 3 << ".866";
        // Without a dot the suffix goes at the very end and no extension is made up.
        QTest::newRow("no dot") << "README" << "cmdU_W" << "mnuU_W" << 2 << "README_1251";
    }

    void naming()
    {
        QFETCH(QString, file);
        QFETCH(QString, button);
        QFETCH(QString, menuItem);
        QFETCH(int, direction);
        QFETCH(QString, output);
        const QString folder = dir.path() + "/";
        const QString path = MakeFile(file, "text");

        fake.nextChoice = path;
        Control<QPushButton>(*form, button)->click();
        const QStringList byButton = PanelState(*form);
        // Both folder boxes end in a separator, because the output path is later made by plain
        // joining of folder and name.
        QCOMPARE(byButton, (QStringList{folder, file, folder, output, path, QString::number(direction), "panel shown"}));

        // The menu item on a fresh window gives exactly the same, through one dialog.
        FakeToolkit other;
        // Declared before the form that uses it, so that it is destroyed after that form.
        other.nextChoice = path;
        auto byMenuForm = MakeForm(other);
        MenuItem(*byMenuForm, menuItem)->trigger();
        QCOMPARE(PanelState(*byMenuForm), byButton);
        QCOMPARE(other.dialogs.size(), 1);
        QVERIFY(other.boxes.isEmpty());
    }

    void dialogIsSetUpBeforeEveryShowing()
    {
        fake.nextChoice = MakeFile("letter.txt", "x");
        auto* dialog = form->findChild<CommonDialog*>("cmdDial");
        QVERIFY(dialog);
        // The state before any command: the default extension is already there, while folder and
        // file name are empty.
        QCOMPARE(dialog->DefaultExt, QString("doc"));
        QCOMPARE(dialog->InitDir, QString());
        QCOMPARE(dialog->FileName, QString());

        Control<QPushButton>(*form, "cmdW_U")->click();
        // Spoils the settings between two showings. If they were set just once, when the form is
        // made, the second recorded showing would carry these values.
        dialog->DialogTitle = "changed";
        dialog->Flags = 0;
        dialog->Filter = "All|*.*";
        dialog->FilterIndex = 3;
        MenuItem(*form, "mnuD_W")->trigger();

        QCOMPARE(fake.dialogs.size(), 2);
        // The fake keeps the settings as they were at each showing; the dialog object itself holds
        // just the latest ones. The first showing came from a button and the second from the menu,
        // so both routes are covered.
        for (const DialogSettings& shown : fake.dialogs) {
            QCOMPARE(shown.title, QString("Select File for Conversion"));
            QCOMPARE(shown.flags, quint32(0x208000));
            QCOMPARE(shown.filter,
                     QString("Text Files (*.doc;*.txt)|*.doc;*.txt|HTML (*.htm;*.html)|*.htm;*.html|All Files (*.*)|*.*"));
            QCOMPARE(shown.filterIndex, 1);
            QCOMPARE(shown.initDir, QString());
            QCOMPARE(shown.defaultExt, QString("doc"));
        }
    }

    void cancelledDialogKeepsThePreviousChoice()
    {
        const QString path = MakeFile("letter.txt", "x");
        fake.nextChoice = path;
        Control<QPushButton>(*form, "cmdW_U")->click();
        // Hides the panel first, so that "panel shown" further down can only come from the second
        // command.
        Control<QPushButton>(*form, "cmdCancel")->click();
        QVERIFY(Control(*form, "frmFN")->isHidden());

        // An empty choice makes the fake dialog act as cancelled.
        fake.nextChoice.clear();
        Control<QPushButton>(*form, "cmdU_D")->click();
        // The direction does change, to 4, and the output name is made anew for it as letter.866.
        // What survives the cancelled dialog is the input file.
        QCOMPARE(PanelState(*form), (QStringList{dir.path() + "/", "letter.txt", dir.path() + "/", "letter.866", path,
                                                 "4", "panel shown"}));
    }

    void noMovesTheFocusToTheOutputName()
    {
        fake.nextChoice = MakeFile("letter.txt", "x");
        Control<QPushButton>(*form, "cmdW_U")->click();
        const QStringList before = PanelState(*form);
        Control<QPushButton>(*form, "cmdNo")->click();
        // NO changes none of the texts and leaves the panel open; it just puts the user into the
        // output name to edit it.
        QCOMPARE(form->focusWidget(), Control(*form, "txtOFN"));
        QCOMPARE(PanelState(*form), before);
    }

    void yesConvertsInEachDirection_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("output");
        QTest::newRow("W_U") << "cmdW_U" << 1 << "letter_KOI8.txt";
        QTest::newRow("U_W") << "cmdU_W" << 2 << "letter_1251.txt";
        QTest::newRow("W_D") << "cmdW_D" << 3 << "letter.866";
        QTest::newRow("U_D") << "cmdU_D" << 4 << "letter.866";
        QTest::newRow("D_U") << "cmdD_U" << 5 << "letter_KOI8.txt";
        QTest::newRow("D_W") << "cmdD_W" << 6 << "letter_1251.txt";
    }

    void yesConvertsInEachDirection()
    {
        QFETCH(QString, button);
        QFETCH(int, direction);
        QFETCH(QString, output);
        // 25000 bytes make two chunks of 10000 and a last one of 5000, so both full and partial
        // chunks are converted.
        const QByteArray input = Pattern(25000);
        fake.nextChoice = MakeFile("letter.txt", input);
        Control<QPushButton>(*form, button)->click();

        QStringList seenInFirstPump;
        // The hook gathers what it sees and the comparison waits until the job is over. A failed
        // QCOMPARE in here would leave just the lambda, and the rest of the test would go on.
        fake.onPump = [&](int pump) {
            if (pump != 1)
                return;
            seenInFirstPump = {QString::number(form->Bounds().height()),
                               QString::number(tk::Twips(Control(*form, "frmPic")).left()),
                               Control(*form, "cmdD_U")->isHidden() ? "D_U hidden" : "D_U shown",
                               Control(*form, "Gauge2")->isVisible() ? "bar shown" : "bar hidden",
                               QString::number(Control<QProgressBar>(*form, "Gauge2")->value()),
                               Control<QLineEdit>(*form, "txtAcc")->text(),
                               form->focusWidget() ? form->focusWidget()->objectName() : QString(),
                               Control(*form, "frmFN")->isVisible() ? "panel shown" : "panel hidden"};
        };
        Control<QPushButton>(*form, "cmdYes")->click();

        // The first pump comes after the first chunk: 10000 of 25000 bytes is 40 on the bar. The
        // box is expected to read five less, 35%, and for the same reason ends at 95% below.
        QCOMPARE(seenInFirstPump,
                 (QStringList{"4200", "120", "D_U hidden", "bar shown", "40", "  35%", "txtAcc", "panel hidden"}));
        QCOMPARE(form->OutputPath(), dir.path() + "/" + output);
        QCOMPARE(ReadAll(form->OutputPath()), Translated(static_cast<ruconv::Direction>(direction), input));
        // One pump per chunk, the last chunk included: 10000, 20000, 25000.
        QCOMPARE(fake.pumps, 3);
        QVERIFY(fake.repaints > 0);
        QCOMPARE(Control<QLineEdit>(*form, "txtAcc")->text(), QString("  95%"));
        QVERIFY(fake.boxes.isEmpty());
        ExpectNormalViewAfterJob();
    }

    // Ё and ё are letters like the others: a real sentence comes out as the
    // same sentence in the target page.
    void sentenceWithYoInEachDirection_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        // The page names are those iconv knows. In the command names W goes with CP1251, U with
        // KOI8-R and D with CP866.
        QTest::newRow("W_U") << "cmdW_U" << QByteArray("CP1251") << QByteArray("KOI8-R");
        QTest::newRow("U_W") << "cmdU_W" << QByteArray("KOI8-R") << QByteArray("CP1251");
        QTest::newRow("W_D") << "cmdW_D" << QByteArray("CP1251") << QByteArray("CP866");
        QTest::newRow("U_D") << "cmdU_D" << QByteArray("KOI8-R") << QByteArray("CP866");
        QTest::newRow("D_U") << "cmdD_U" << QByteArray("CP866") << QByteArray("KOI8-R");
        QTest::newRow("D_W") << "cmdD_W" << QByteArray("CP866") << QByteArray("CP1251");
    }

    void sentenceWithYoInEachDirection()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        // The letters of this sentence must exist in all three pages, or InPage aborts the run.
        // The line end is plain ASCII and has to come through unchanged.
        const QByteArray sentence = "Ёлка и ёж. ЁЖИК нашёл под ёлкой жёлтый лист, а мы ещё спим.\r\n";
        fake.nextChoice = MakeFile("letter.txt", InPage(sentence, from.constData()));
        Control<QPushButton>(*form, button)->click();
        Control<QPushButton>(*form, "cmdYes")->click();
        // The expected bytes come from iconv and not from RecodeByte, so an error in the library's
        // own rule cannot hide on both sides of the comparison.
        QCOMPARE(ReadAll(form->OutputPath()), InPage(sentence, to.constData()));
        QVERIFY(fake.boxes.isEmpty());
    }

    void escDuringTheFirstPump_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("written");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("interruptAfter");
        // Yes stops the job after the chunk already written: 10000 bytes out, 10000 * 100 / 25000
        // = 40 in the report, and the answer's code, 6, left in the form.
        QTest::newRow("Esc, Yes") << QList<int>{Qt::Key_Escape} << tk::IDYES << 10000
                                  << QStringList{"Was done 40% of convertion"} << 6;
        QTest::newRow("Esc, No") << QList<int>{Qt::Key_Escape} << tk::IDNO << 25000 << QStringList{} << 0;
        // Both keys arrive within one pump. The second key takes the stop back before the job
        // looks at it, so the whole file is converted, the code is 0 and nothing is reported.
        QTest::newRow("Esc Yes, then a key") << QList<int>{Qt::Key_Escape, Qt::Key_A} << tk::IDYES << 25000
                                             << QStringList{} << 0;
        QTest::newRow("a key alone") << QList<int>{Qt::Key_A} << tk::IDYES << 25000 << QStringList{} << 0;
    }

    void escDuringTheFirstPump()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, answer);
        QFETCH(int, written);
        QFETCH(QStringList, messages);
        QFETCH(int, interruptAfter);
        const QByteArray input = Pattern(25000);
        fake.nextChoice = MakeFile("big.txt", input);
        Control<QPushButton>(*form, "cmdW_D")->click();

        // The row's answer goes to the question alone; a report has no choice and gets OK.
        fake.answer = [answer](const RecordedBox& box) { return box.buttons == Toolkit::Buttons::YesNo ? answer : tk::IDOK; };
        auto* acc = Control<QLineEdit>(*form, "txtAcc");
        QString typed;
        // keyClick delivers the key at once, so the question is asked and answered inside this
        // loop. The text is read here because the next chunk writes a new percentage into the box.
        fake.onPump = [&](int pump) {
            if (pump != 1)
                return;
            for (int key : keys)
                QTest::keyClick(acc, static_cast<Qt::Key>(key));
            typed = acc->text();
        };
        Control<QPushButton>(*form, "cmdYes")->click();

        QCOMPARE(ReadAll(form->OutputPath()), Translated(ruconv::Direction::W_D, input.left(written)));
        QCOMPARE(form->InterruptCode(), interruptAfter);
        // The keys are not consumed: a letter reaches the box.
        QCOMPARE(typed.endsWith('a'), keys.contains(Qt::Key_A));

        QStringList questions, shown;
        for (const RecordedBox& box : fake.boxes) {
            if (box.buttons == Toolkit::Buttons::YesNo) {
                QCOMPARE(box.text, QString("Did you decide to interrupt this convertion?"));
                QCOMPARE(box.caption, QString("Interruption of a process"));
                questions << box.text;
            } else {
                QCOMPARE(box.caption, QString());  // the application title
                shown << box.text;
            }
        }
        // One question for each Esc and none for other keys, whatever answer the row holds ready.
        QCOMPARE(questions.size(), keys.count(Qt::Key_Escape));
        QCOMPARE(shown, messages);
        ExpectNormalViewAfterJob();
    }

    void newChoiceClearsALeftOverStop()
    {
        const QByteArray input = Pattern(25000);
        fake.nextChoice = MakeFile("big.txt", input);
        Control<QPushButton>(*form, "cmdU_W")->click();
        fake.onPump = [&](int pump) {
            if (pump == 1)
                QTest::keyClick(Control(*form, "txtAcc"), Qt::Key_Escape);
        };
        Control<QPushButton>(*form, "cmdYes")->click();
        // The stop stays in the form after the job has ended. Left there, it could cut the next
        // job short, which is why a new choice must clear it.
        QCOMPARE(form->InterruptCode(), 6);
        QCOMPARE(ReadAll(form->OutputPath()).size(), 10000);

        // The second job must run without another Esc.
        fake.onPump = nullptr;
        MenuItem(*form, "mnuU_W")->trigger();
        // Checked before YES, so it is the direction command that clears the code and not the
        // start of the job.
        QCOMPARE(form->InterruptCode(), 0);
        Control<QPushButton>(*form, "cmdYes")->click();
        QCOMPARE(ReadAll(form->OutputPath()), Translated(ruconv::Direction::U_W, input));
    }

    // During a job the user can give no command but Exit: the buttons and the
    // menu items are disabled, and the panel with YES is out of sight. Driven
    // by mouse clicks, as the user gives them.
    void commandsAreRefusedWhileAJobRuns()
    {
        const QByteArray input = Pattern(25000);
        fake.nextChoice = MakeFile("big.txt", input);
        Control<QPushButton>(*form, "cmdW_U")->click();
        // Set after the real choice. Should a direction command get through during the job, it
        // would pick this file, and a second dialog, another direction or other_KOI8.txt would
        // give it away.
        fake.nextChoice = MakeFile("other.txt", "other");

        QStringList disabled;
        bool exitEnabled = false;
        fake.onPump = [&](int pump) {
            if (pump != 1)
                return;
            // Straight to each button, whether or not the logo lies over it.
            for (const char* name : {"cmdW_U", "cmdW_D", "cmdU_W", "cmdU_D", "cmdD_U", "cmdD_W"}) {
                auto* button = Control<QPushButton>(*form, name);
                if (!button->isEnabled())
                    disabled << name;
                QTest::mouseClick(button, Qt::LeftButton);
            }
            auto* menu = form->findChild<QMenu*>("mnuConvertion");
            // popup returns at once, where exec would hold the pump until the menu closed. The
            // menu has to be exposed before clicks at its items' places mean anything.
            menu->popup(form->mapToGlobal(QPoint(0, 0)));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            for (QAction* item : menu->actions()) {
                if (!item->isEnabled())
                    disabled << item->objectName();
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
            }
            menu->hide();
            QMenuBar* bar = form->menuBar();
            QAction* about = MenuItem(*form, "mnuAbout");
            if (!about->isEnabled())
                disabled << about->objectName();
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(about).center());
            // Exit is checked but not triggered, because it would bring up the farewell in the
            // middle of this test.
            exitEnabled = MenuItem(*form, "mnuExit")->isEnabled();
            // Where YES was, the click finds nothing to press.
            auto* yes = Control(*form, "cmdYes");
            // Sent to the window and not to the button, so Qt looks up the widget at that spot as
            // it does for a real click.
            QTest::mouseClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              yes->mapTo(form.get(), yes->rect().center()));
        };
        Control<QPushButton>(*form, "cmdYes")->click();

        // Six direction buttons, the six items of the conversion menu and mnuAbout.
        QCOMPARE(disabled.size(), 13);
        QVERIFY(exitEnabled);
        // The one dialog is that of the command given before the job, and three pumps mean that
        // the job ran once, to its end.
        QCOMPARE(fake.dialogs.size(), 1);
        QCOMPARE(form->CurrentDirection(), ruconv::Direction::W_U);
        QCOMPARE(fake.pumps, 3);
        QVERIFY(Control(*form, "frmAbout")->isHidden());
        QCOMPARE(ReadAll(dir.path() + "/big_KOI8.txt"), Translated(ruconv::Direction::W_U, input));
        QVERIFY(!QFile::exists(dir.path() + "/other_KOI8.txt"));
        ExpectNormalViewAfterJob();
        for (const char* name : {"cmdW_U", "cmdD_W"})
            QVERIFY(Control(*form, name)->isEnabled());
        QVERIFY(MenuItem(*form, "mnuAbout")->isEnabled());
    }

    void closingDuringAJobEndsAfterTheChunk()
    {
        fake.nextChoice = MakeFile("big.txt", Pattern(25000));
        Control<QPushButton>(*form, "cmdD_U")->click();
        // Starts at -1 so that a hook which never ran is not taken for "no ending yet".
        int endingsInPump = -1;
        fake.onPump = [&](int pump) {
            if (pump == 1) {
                form->close();
                endingsInPump = fake.endings;
            }
        };
        Control<QPushButton>(*form, "cmdYes")->click();
        // close() during the pump just leaves a request. The program ends after the job has
        // stopped, with the first chunk written, no second pump and no report to the user.
        QCOMPARE(endingsInPump, 0);
        QCOMPARE(fake.endings, 1);
        QCOMPARE(fake.pumps, 1);
        QCOMPARE(ReadAll(form->OutputPath()).size(), 10000);
        QVERIFY(fake.boxes.isEmpty());
    }

    void exitTimerDuringAJobEndsAfterTheChunk()
    {
        fake.nextChoice = MakeFile("big.txt", Pattern(25000));
        Control<QPushButton>(*form, "cmdD_U")->click();
        auto* timer = form->findChild<QTimer*>("Timer1");
        // QTRY runs the event loop inside the pump, so the timer fires with the job still on the
        // call stack. Ending there would pull the form from under the job, so the ending is
        // expected after the pump has returned.
        fake.onPump = [&](int pump) {
            if (pump != 1)
                return;
            MenuItem(*form, "mnuExit")->trigger();
            QVERIFY(timer->isActive());
            QCOMPARE(FarewellSeen(), ExpectedFarewell());
            // Let the farewell's timer fire while the job is paused here.
            QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 20000);
            QCOMPARE(fake.endings, 0);
        };
        Control<QPushButton>(*form, "cmdYes")->click();
        QCOMPARE(fake.beeps, 1);
        QCOMPARE(fake.pumps, 1);
        // Ended once, although both the timer and the stopped job lead there.
        QCOMPARE(fake.endings, 1);
        QCOMPARE(ReadAll(form->OutputPath()).size(), 10000);
    }

    // Exit in the middle of a job whose end comes before the timer: the
    // farewell shows over the job and stays once it has ended.
    void exitDuringAJobThatEndsFirstKeepsTheFarewell()
    {
        const QByteArray input = Pattern(25000);
        fake.nextChoice = MakeFile("big.txt", input);
        Control<QPushButton>(*form, "cmdD_U")->click();
        auto* timer = form->findChild<QTimer*>("Timer1");
        QStringList seenInJob;
        fake.onPump = [&](int pump) {
            if (pump != 1)
                return;
            MenuItem(*form, "mnuExit")->trigger();
            // Read during the job and again after it: the return to the normal view must leave the
            // farewell as it is.
            seenInJob = FarewellSeen();
        };
        Control<QPushButton>(*form, "cmdYes")->click();

        QCOMPARE(seenInJob, ExpectedFarewell());
        QCOMPARE(fake.pumps, 3);
        QCOMPARE(ReadAll(form->OutputPath()), Translated(ruconv::Direction::D_U, input));
        QCOMPARE(FarewellSeen(), ExpectedFarewell());
        // The converting view is gone underneath.
        QCOMPARE(tk::Twips(Control(*form, "frmPic")).left(), 5500);
        QVERIFY(Control(*form, "Gauge2")->isHidden());
        QVERIFY(!Control(*form, "cmdD_U")->isHidden());
        QVERIFY(!form->JobRunning());
        // The job has to be over before the timer fires, or this would be the case of the test
        // above.
        QVERIFY(timer->isActive());
        QCOMPARE(fake.endings, 0);
        QTRY_COMPARE_WITH_TIMEOUT(fake.endings, 1, 20000);
    }

    // An output that takes 400 KB a second: each chunk goes out on its own,
    // so a request made while the job waits for the output is heard once the
    // chunk in progress is out, not after many chunks written together. The
    // reader makes the request once the job has settled into the output's
    // pace; what it takes from then until the window answers is at most the
    // rest of that chunk and one step of its own.
    void slowOutputAnswersWithinAChunk_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("answer");
        QTest::newRow("Esc in the percentage box") << "Esc" << "question";
        QTest::newRow("the window closed") << "close" << "end";
    }

    void slowOutputAnswersWithinAChunk()
    {
        QFETCH(QString, request);
        QFETCH(QString, answer);
        // 400 chunks of 10000, about ten seconds at this rate. The request at 300000 bytes
        // therefore falls early in the job and leaves plenty unwritten.
        const QByteArray input = Pattern(4000000);
        fake.nextChoice = MakeFile("slow.txt", input);
        Control<QPushButton>(*form, "cmdW_U")->click();
        const QString output = dir.path() + "/slow_KOI8.txt";
        // mkfifo fails when the name is taken. The name is then compared with the panel's, since
        // the job must open this very pipe and not create a file beside it.
        QFile::remove(output);
        QCOMPARE(Control<QLineEdit>(*form, "txtOFN")->text(), QFileInfo(output).fileName());
        QCOMPARE(::mkfifo(QFile::encodeName(output).constData(), 0600), 0);

        // Made here: an event made on another thread would make Qt's keyboard there.
        QWidget* target = request == "Esc" ? Control(*form, "txtAcc") : form.get();
        // Declared before the reader, so the reader's thread is joined before the event goes away.
        // Release hands the event to Qt's queue, which deletes it after delivery; if the request
        // is never made, the pointer frees it.
        std::unique_ptr<QEvent> event;
        if (request == "Esc")
            event = std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b");
        else
            event = std::make_unique<QCloseEvent>();
        // postEvent may be called from another thread, and the event is handled on the window's
        // own thread at a later pump.
        SlowReader reader(output, 400000, 300000,
                          [target, &event] { QCoreApplication::postEvent(target, event.release()); });
        // The pumps are the real ones, which is where the request arrives.
        fake.onPump = [this](int) { fake.Toolkit::ProcessPendingEvents(); };
        // Stays at -1 if nothing answers, which the check after the job reports as such.
        qint64 takenAtAnswer = -1;
        fake.answer = [&](const RecordedBox& box) {
            if (box.buttons != Toolkit::Buttons::YesNo)
                return tk::IDOK;
            takenAtAnswer = reader.Taken();
            return tk::IDYES;
        };
        Control<QPushButton>(*form, "cmdYes")->click();
        if (answer == "end") {
            QCOMPARE(fake.endings, 1);
            // Taken before Finish, which would add everything still in the pipe and make the
            // answer look later than it was.
            takenAtAnswer = reader.Taken();
        }
        const QByteArray received = reader.Finish();
        QFile::remove(output);

        QVERIFY2(reader.TakenAtThen() > 0, "the request was never made");
        QVERIFY2(takenAtAnswer >= reader.TakenAtThen(), "the window did not answer");
        const qint64 late = takenAtAnswer - reader.TakenAtThen();
        // With chunks of 10000 this allows 10000 + 2 * 4000 = 18000 bytes, about 45 ms of output.
        // The steps allow for the reader being in the middle of a read at either end.
        QVERIFY2(late <= ruconv::ChunkSize + 2 * SlowReader::Step,
                 qPrintable(QString("the window answered %1 bytes after the request").arg(late)));
        // Exactly the chunks finished are in the output.
        QVERIFY(received.size() < input.size());
        // A request takes effect between chunks, so a remainder here would mean that a chunk was
        // cut.
        QCOMPARE(received.size() % ruconv::ChunkSize, 0);
        QVERIFY(received == Translated(ruconv::Direction::W_U, input.left(received.size())));
        QStringList reports;
        for (const RecordedBox& box : fake.boxes)
            if (box.buttons == Toolkit::Buttons::Ok)
                reports << box.text;
        // The percentage is rounded down by integer division: 310000 bytes of 4000000 give "Was
        // done 7% of convertion". Closing the window ends the job without a report.
        if (answer == "question")
            QCOMPARE(reports, QStringList{QString("Was done %1% of convertion").arg(received.size() * 100 / input.size())});
        else
            QCOMPARE(reports, QStringList{});
    }

    // Closing during a job whose output fails: the failure is still reported
    // before the program ends. The close waits in the queue while the first
    // chunk's write fails.
    void writeFailureWhileClosingIsReported()
    {
        // On Linux this device opens like a file and refuses each write for lack of space, so the
        // failure comes from the write and not from creating the output.
        if (!QFileInfo("/dev/full").isWritable())
            QSKIP("needs /dev/full");
        fake.nextChoice = MakeFile("big.txt", Pattern(25000));
        Control<QPushButton>(*form, "cmdW_U")->click();
        Control<QLineEdit>(*form, "txtOutDir")->setText("/dev/");
        Control<QLineEdit>(*form, "txtOFN")->setText("full");
        // Notes the number of endings at the moment a box appears. The expected list {0} says both
        // that there was one box and that the program had not ended before it.
        QList<int> endingsAtBox;
        fake.answer = [&](const RecordedBox&) {
            endingsAtBox << fake.endings;
            return tk::IDOK;
        };
        QCoreApplication::postEvent(form.get(), new QCloseEvent);
        Control<QPushButton>(*form, "cmdYes")->click();

        QCOMPARE(fake.boxes.size(), 1);
        QVERIFY2(fake.boxes[0].text.startsWith("Cannot write the output file"), qPrintable(fake.boxes[0].text));
        QVERIFY2(fake.boxes[0].text.contains("it holds 0 of 25000 bytes"), qPrintable(fake.boxes[0].text));
        QCOMPARE(fake.boxes[0].buttons, Toolkit::Buttons::Ok);
        QCOMPARE(endingsAtBox, QList<int>{0});
        // Runs the event loop while waiting, which delivers the close if it is still queued after
        // the job.
        QTRY_COMPARE(fake.endings, 1);
    }

    void outputPathIsGluedAndTheInputIsTheChosenPath()
    {
        const QByteArray input = Pattern(300);
        fake.nextChoice = MakeFile("letter.txt", input);
        Control<QPushButton>(*form, "cmdW_U")->click();
        // With this folder in place, sub/a.txt would be a valid output as well, so the result
        // depends on nothing but how the two boxes are joined.
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        // Edits of the input boxes change nothing; the folder box has no separator at its end.
        Control<QLineEdit>(*form, "txtInDir")->setText("/nowhere/");
        Control<QLineEdit>(*form, "txtIFN")->setText("missing.txt");
        Control<QLineEdit>(*form, "txtOutDir")->setText(dir.path() + "/sub");
        Control<QLineEdit>(*form, "txtOFN")->setText("a.txt");
        Control<QPushButton>(*form, "cmdYes")->click();
        // Folder and name are put together as they stand: "sub" + "a.txt" becomes "suba.txt", next
        // to the folder and not inside it.
        QCOMPARE(form->OutputPath(), dir.path() + "/suba.txt");
        QCOMPARE(ReadAll(dir.path() + "/suba.txt"), Translated(ruconv::Direction::W_U, input));
    }

    void unusableOutputNameShowsTheCoreMessageAndReturnsToNormal()
    {
        fake.nextChoice = MakeFile("letter.txt", "abc");
        Control<QPushButton>(*form, "cmdW_U")->click();
        Control<QLineEdit>(*form, "txtOFN")->clear();
        Control<QPushButton>(*form, "cmdYes")->click();
        // The output is opened before any chunk is converted, so a job that fails there never
        // pumps.
        QCOMPARE(fake.pumps, 0);
        QCOMPARE(fake.boxes.size(), 1);
        QCOMPARE(fake.boxes[0].buttons, Toolkit::Buttons::Ok);
        QCOMPARE(fake.boxes[0].caption, QString());
        // The output is the folder itself, and the message names it.
        QCOMPARE(fake.boxes[0].text, QString("Cannot create the output file \"%1/\": Is a directory.").arg(dir.path()));
        QCOMPARE(form->Bounds().height(), 5130);
        QVERIFY(Control(*form, "frmFN")->isHidden());
    }

    void realMessageBoxesStopTheJob()
    {
        // Declared before its form so that it outlives it. The form made by init stays idle in
        // this test.
        RealBoxesToolkit real;
        auto realForm = MakeForm(real);
        const QByteArray input = Pattern(25000);
        real.nextChoice = MakeFile("big.txt", input);
        Control<QPushButton>(*realForm, "cmdW_U")->click();

        // Answers whatever box is up: Yes to the question, OK to a report.
        QStringList seen;
        MessageBoxAnswerer answerer([&](QMessageBox* box) {
            // The strings record title, text, icon, number of buttons and default button. The
            // ampersand is taken out because it marks the shortcut key and may or may not be in
            // the caption.
            seen << QString("%1|%2|%3|%4|%5")
                        .arg(box->windowTitle(), box->text(), box->icon() == QMessageBox::NoIcon ? "no icon" : "icon")
                        .arg(box->buttons().size())
                        .arg(box->defaultButton() ? box->defaultButton()->text().remove('&') : "");
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            (yes ? yes : box->button(QMessageBox::Ok))->click();
        });
        // Waits in the queue for the job's first pump.
        QCoreApplication::postEvent(Control(*realForm, "txtAcc"),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b"));
        // Returns only when the job is over; both boxes appear and are answered while this call is
        // running.
        Control<QPushButton>(*realForm, "cmdYes")->click();
        answerer.Stop();

        QCOMPARE(seen, (QStringList{"Interruption of a process|Did you decide to interrupt this convertion?|no icon|2|Yes",
                                    "Kirmel|Was done 40% of convertion|no icon|1|OK"}));
        QCOMPARE(ReadAll(realForm->OutputPath()), Translated(ruconv::Direction::W_U, input.left(10000)));
        QCOMPARE(real.endings, 0);
    }

    void realDialogRefusesAReadOnlyFileThenConverts()
    {
        const QByteArray home = qgetenv("HOME");
        // The dialog is given no folder, and it is expected to open in the home folder. This has
        // to be set before the form shows its dialog, and the old value is put back once the
        // dialog is done.
        qputenv("HOME", QFile::encodeName(dir.path()));
        // Only the end of the program is replaced.
        struct EndObserved : Toolkit {
            int endings = 0;
            void EndProgram() override { ++endings; }
        } toolkit;
        auto realForm = MakeForm(toolkit);
        const QByteArray input = Pattern(12345);
        MakeFile("letter.txt", input);
        // The file stays read-only in the shared folder, so its name must not be used for another
        // MakeFile, which would fail to open it for writing and abort the run.
        const QString readOnly = MakeFile("fixed.txt", "abc");
        QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup));

        // The user types a name and clicks Open: first the read-only file, then the good one.
        QStringList typed{"fixed.txt", "letter.txt"};
        QString title, folder, refusal;
        // Called again and again while the dialog is up. Each early return means "not ready yet,
        // try at the next call", so one call does at most one step: focus, then the name, then
        // Open.
        FileDialogAnswerer dialogAnswerer([&](QFileDialog* dialog) {
            if (typed.isEmpty())
                return;
            title = dialog->windowTitle();
            folder = dialog->directory().absolutePath();
            // These are the object names inside Qt's own dialog, so the test depends on that
            // dialog and not the system's being used.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
            QVERIFY(name && buttons);
            // Typing goes to the name box, as it does for the user.
            if (!name->hasFocus()) {
                dialog->activateWindow();
                name->setFocus();
                return;
            }
            if (name->text() != typed.first()) {
                name->setText(typed.first());
                return;
            }
            // The dialog takes the name once it has read the folder.
            if (!buttons->button(QDialogButtonBox::Open)->isEnabled())
                return;
            // Done before the click, because the click may open the refusal box, whose event loop
            // can call this function again before click returns.
            typed.removeFirst();
            buttons->button(QDialogButtonBox::Open)->click();
        });
        MessageBoxAnswerer boxAnswerer([&](QMessageBox* box) {
            refusal = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        Control<QPushButton>(*realForm, "cmdU_D")->click();
        dialogAnswerer.Stop();
        boxAnswerer.Stop();
        qputenv("HOME", home);

        QCOMPARE(title, QString("Select File for Conversion"));
        QCOMPARE(folder, QDir(dir.path()).absolutePath());
        QVERIFY2(refusal.contains("fixed.txt"), qPrintable(refusal));
        // Both names were used up: the refusal left the dialog open for a second try.
        QVERIFY(typed.isEmpty());
        QCOMPARE(realForm->InputPath(), QDir(dir.path()).absoluteFilePath("letter.txt"));
        QCOMPARE(Control<QLineEdit>(*realForm, "txtOFN")->text(), QString("letter.866"));

        Control<QPushButton>(*realForm, "cmdYes")->click();
        QCOMPARE(ReadAll(dir.path() + "/letter.866"), Translated(ruconv::Direction::U_D, input));
        QCOMPARE(toolkit.endings, 0);
    }

private:
    std::unique_ptr<Form1> MakeForm(Toolkit& toolkit)
    {
        auto made = std::make_unique<Form1>();
        // Before show, so that the form never works with another toolkit while the test watches.
        // The toolkit must outlive the form returned.
        made->SetToolkit(toolkit);
        made->show();
        // Focus, visibility and mouse clicks depend on a window that is really on screen. A window
        // that stays unexposed gives a warning, and the test goes on to its own checks.
        if (!QTest::qWaitForWindowExposed(made.get()))
            qWarning("window not exposed");
        return made;
    }

    QString MakeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.path() + "/" + name;
        // Replaces a file of the same name left by an earlier test, which happens often as all
        // tests share one folder. A short write aborts the run, since no result would mean
        // anything with a damaged input.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write the fixture %s", qPrintable(path));
        return path;
    }

    // What the user sees of the farewell.
    QStringList FarewellSeen() const
    {
        auto* text = Control<CentredTextBox>(*form, "txtAbout");
        // The order matches ExpectedFarewell entry by entry, so change the two together. Strings
        // are used so that a failed comparison says in words what was wrong.
        return {QString::number(form->Bounds().height()),
                InSight(*form, Control(*form, "frmAbout")) ? "panel in sight" : "panel out of sight",
                InSight(*form, text) ? "text in sight" : "text out of sight",
                QString::number(tk::Twips(text).width()),
                text->palette().color(QPalette::Base).name(),
                Control(*form, "cmdOKA")->isHidden() ? "no OK" : "OK",
                OutOfSight(*form, Control(*form, "frmPic")) ? "logo out of sight" : "logo in sight",
                OutOfSight(*form, Control(*form, "Gauge2")) ? "bar out of sight" : "bar in sight"};
    }

    static QStringList ExpectedFarewell()
    {
        // The colour is compared as text; QColor(50, 190, 150) gives "#32be96".
        return {"2350", "panel in sight", "text in sight", "4200", QColor(50, 190, 150).name(), "no OK",
                "logo out of sight", "bar out of sight"};
    }

    void ExpectNormalViewAfterJob()
    {
        // A failed check leaves this helper but not the test that called it, so the caller carries
        // on with its next statement. The height is 5130 again where the job had 4200.
        QCOMPARE(form->Bounds(), QRect(2130, 1920, 4920, 5130));
        QCOMPARE(tk::Twips(Control(*form, "frmPic")).left(), 5500);
        QVERIFY(Control(*form, "Gauge2")->isHidden());
        QVERIFY(!Control(*form, "cmdD_U")->isHidden());
        QVERIFY(Control(*form, "frmFN")->isHidden());
        QVERIFY(!form->JobRunning());
        // An Esc in the parked percentage box would ask about a job that has ended.
        QVERIFY(form->focusWidget() != Control(*form, "txtAcc"));
    }

    // Made once for the whole run and removed with everything in it when the test object is
    // destroyed.
    QTemporaryDir dir;
    FakeToolkit fake;
    // Declared after the toolkit, so it is destroyed first if a form is still there at the end.
    std::unique_ptr<Form1> form;
};

// Makes the QApplication that widgets need and runs the slots above. The moc file has to be
// included because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(ConversionTest)
#include "conversion_test.moc"
