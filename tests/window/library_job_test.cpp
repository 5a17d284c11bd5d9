// The job as the window runs it through libruconv against the core's own job
// on the same files: the same calls to the view, the same result, the same
// messages, for jobs that end well, stop, or fail before or after starting.

#include <QtTest>

#include <QTemporaryDir>

#include <string>
#include <vector>

#include "recode/job.h"
#include "window/job_display.h"
#include "window/library_job.h"

namespace {

namespace fs = std::filesystem;

// Writes each call down as text, with its numbers, in the order it came, so two runs can be
// compared as two lists. The stop is scripted by counting the questions, not by time, which makes
// it fall at the same point in both runs.
class RecordingView final : public recode::JobView {
public:
    RecordingView(int stopAt, recode::StopRequest request) : stopAt_(stopAt), request_(request) {}

    void Started(std::uint64_t length) override { calls.push_back("started " + std::to_string(length)); }
    void Progressed(std::uint64_t position, int percent) override
    {
        calls.push_back("progressed " + std::to_string(position) + " " + std::to_string(percent));
    }
    recode::StopRequest StopRequested() override
    {
        calls.push_back("asked");
        // The count is raised before the comparison, so stopAt 1 answers the first question and 2
        // the second. With 0 nothing ever matches and the job runs to its end. The request is
        // given once; later questions get None again.
        return ++asked_ == stopAt_ ? request_ : recode::StopRequest::None;
    }

    std::vector<std::string> calls;

private:
    int stopAt_;
    recode::StopRequest request_;
    int asked_ = 0;
};

enum class Fixture { Text, Empty, Missing, Folder, SameFile, NoOutputFolder };

struct Paths {
    fs::path input, output;
};

// Lays out one run's files in a folder of its own. Both runs get the same names and the same
// bytes, so differing results can only come from the jobs.
Paths Make(const fs::path& dir, Fixture fixture)
{
    fs::create_directories(dir);
    Paths p{dir / "in.txt", dir / "out.txt"};
    // QVERIFY leaves by a plain return, which Make could not use because it returns Paths. Inside
    // the lambda it ends just the write; the failure is recorded and Make goes on.
    const auto write = [&](const std::string& text) {
        std::FILE* f = std::fopen(p.input.c_str(), "wb");
        QVERIFY(f && std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fclose(f) == 0);
    };
    // Byte i holds i % 256, so all 256 values occur, each at least 97 times. The length also has
    // to exceed two chunks, or the row that stops after the second would have nothing left to
    // interrupt.
    std::string text(25000, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(i % 256);
    // Empty leaves a file of no bytes, while Missing leaves no file at all. In NoOutputFolder the
    // input is good and "nowhere" is not created, so the output is the one thing that cannot be
    // opened.
    switch (fixture) {
    case Fixture::Text: write(text); break;
    case Fixture::Empty: write(""); break;
    case Fixture::Missing: break;
    case Fixture::Folder: fs::create_directory(p.input); break;
    case Fixture::SameFile: write(text); p.output = p.input; break;
    case Fixture::NoOutputFolder: write(text); p.output = dir / "nowhere" / "out.txt"; break;
    }
    return p;
}

// The marker keeps a file that was not made apart from one made empty, which would both read as no
// bytes.
QByteArray Contents(const fs::path& path)
{
    QFile f(QString::fromStdString(path.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

} // namespace

// QTest keeps the column values in QVariant, which needs these types declared, at global scope and
// before the first use.
Q_DECLARE_METATYPE(Fixture)
Q_DECLARE_METATYPE(recode::StopRequest)

class LibraryJobTest : public QObject {
    Q_OBJECT

private slots:
    void sameAsTheCore_data()
    {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<recode::StopRequest>("request");
        QTest::newRow("whole file") << Fixture::Text << 0 << recode::StopRequest::None;
        QTest::newRow("interrupted after the second chunk") << Fixture::Text << 2 << recode::StopRequest::Interrupt;
        QTest::newRow("abandoned after the first chunk") << Fixture::Text << 1 << recode::StopRequest::Abandon;
        QTest::newRow("empty file") << Fixture::Empty << 0 << recode::StopRequest::None;
        QTest::newRow("missing input") << Fixture::Missing << 0 << recode::StopRequest::None;
        QTest::newRow("input is a folder") << Fixture::Folder << 0 << recode::StopRequest::None;
        QTest::newRow("output is the input") << Fixture::SameFile << 0 << recode::StopRequest::None;
        QTest::newRow("output folder missing") << Fixture::NoOutputFolder << 0 << recode::StopRequest::None;
    }

    void sameAsTheCore()
    {
        QFETCH(Fixture, fixture);
        QFETCH(int, stopAt);
        QFETCH(recode::StopRequest, request);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Paths core = Make(fs::path(dir.path().toStdString()) / "core", fixture);
        const Paths library = Make(fs::path(dir.path().toStdString()) / "library", fixture);

        // Each run has its own view, since the calls and the count of questions belong to one run.
        // A shared view would carry the count over and the second job would stop elsewhere.
        RecordingView coreView(stopAt, request), libraryView(stopAt, request);
        const recode::ConvertResult expected = recode::ConvertFile(core.input, core.output, recode::W_U, coreView);
        const recode::ConvertResult got = RunLibraryJob(library.input, library.output, recode::W_U, libraryView);

        QCOMPARE(libraryView.calls, coreView.calls);
        QCOMPARE(got.outcome, expected.outcome);
        QCOMPARE(got.failure, expected.failure);
        // The folders differ by design, "core" and "library", so just the last part of the path
        // can be equal.
        QCOMPARE(got.file.filename(), expected.file.filename());
        QCOMPARE(got.error.message(), expected.error.message());
        // Equal texts do not show whether an error is set, so that is compared as well.
        QCOMPARE(static_cast<bool>(got.error), static_cast<bool>(expected.error));
        QCOMPARE(got.interrupted, expected.interrupted);
        QCOMPARE(got.bytesWritten, expected.bytesWritten);
        QCOMPARE(got.length, expected.length);
        QCOMPARE(Contents(library.output), Contents(core.output));

        // The messages name each run's own files; the rest of them is the same.
        auto words = [](const recode::ConvertResult& r, const Paths& p, const std::string& folder) {
            // Each run's folder is replaced by DIR: a path ending in library/out.txt and one
            // ending in core/out.txt both become DIR/out.txt.
            QStringList list;
            for (const std::string& m : JobMessages(r, p.output))
                list << QString::fromStdString(m).replace(QString::fromStdString(folder), "DIR");
            return list;
        };
        QCOMPARE(words(got, library, (fs::path(dir.path().toStdString()) / "library").string()),
                 words(expected, core, (fs::path(dir.path().toStdString()) / "core").string()));
    }
};

QTEST_MAIN(LibraryJobTest)
#include "library_job_test.moc"
