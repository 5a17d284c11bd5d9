// What the window makes of a job's reports: the progress display against a
// literal per-byte reading of its rule, and the exact texts of the messages
// shown once a job has ended.

#include <QtTest>

#include <string>
#include <vector>

#include <system_error>

#include <ruconv/job.hpp>

#include "window/job_display.h"

namespace {

// Drives a display as the job does, once a chunk, and records what it shows.
struct Shown {
    // Both kinds of report in the order they came, so a test can check how they interleave; bars
    // and boxes below hold the same reports split by kind.
    std::vector<std::string> events;
    std::vector<int> bars;
    std::vector<std::string> boxes;
};

// Takes the display by reference, so whatever an earlier job left in it is still there when Start
// is called. With length 0 the loop body is skipped, Advance is not called and the result stays
// empty.
Shown Run(ProgressDisplay& display, std::uint64_t length)
{
    Shown shown;
    display.Start(length);
    for (std::uint64_t done = 0; done < length;) {
        // Done is a running total, not the size of a chunk. Clamping it to length makes the last,
        // shorter chunk land exactly on the end, which also ends the loop. The explicit template
        // argument gives both operands one type whatever the type of ChunkSize.
        done = std::min<std::uint64_t>(length, done + ruconv::ChunkSize);
        display.Advance(
            done,
            [&](int value) {
                shown.events.push_back("bar " + std::to_string(value));
                shown.bars.push_back(value);
            },
            [&](const std::string& text) {
                // The text is kept with its padding: the display hands over "  0%" with two
                // leading spaces, so the event reads "pct   0%" with three.
                shown.events.push_back("pct " + text);
                shown.boxes.push_back(text);
            });
    }
    return shown;
}

QStringList ToList(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const auto& text : texts)
        list << QString::fromStdString(text);
    return list;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data first fills the table for the
// slot of the same name, which then runs once per row.
class JobDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void smallFiles_data()
    {
        // The column type must match both the values streamed into the rows, hence the ull
        // suffixes, and the type named in QFETCH.
        QTest::addColumn<qulonglong>("length");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("empty: nothing changes") << 0ull << QStringList{};
        // One Advance call covers all three bytes, yet each byte must be reported. The percentages
        // are 33, 66 and 100; each passes the threshold of its moment, 0, 5 and 10, and raises it
        // by only 5, so the box ends at 10%.
        QTest::newRow("three bytes, three thresholds")
            << 3ull << QStringList{"bar 33", "pct   0%", "bar 66", "pct   5%", "bar 100", "pct   10%"};
        QTest::newRow("one byte") << 1ull << QStringList{"bar 100", "pct   0%"};
    }

    void smallFiles()
    {
        QFETCH(qulonglong, length);
        QFETCH(QStringList, events);
        ProgressDisplay display;
        QCOMPARE(ToList(Run(display, length).events), events);
    }

    // From 20 bytes on the box ends at 95, never 100, while the bar ends at 100.
    void boxEndsAtNinetyFive_data()
    {
        // Twenty is the smallest length that reaches 95: a byte can show at most one threshold,
        // and there are twenty from 0 to 95. With 20 bytes, byte 1 gives 5 > 0 and shows 0%, and
        // byte 20 gives 100 > 95 and shows 95%. Nineteen bytes would end at 90%.
        QTest::addColumn<qulonglong>("length");
        for (qulonglong n : {20ull, 21ull, 25000ull, 1234567ull})
            QTest::newRow(QByteArray::number(n).constData()) << n;
    }

    void boxEndsAtNinetyFive()
    {
        QFETCH(qulonglong, length);
        ProgressDisplay display;
        const Shown shown = Run(display, length);
        // Calling back() needs at least one report, which every length in the table produces.
        QCOMPARE(shown.boxes.back(), std::string("  95%"));
        QCOMPARE(shown.bars.back(), 100);
    }

    // Tiny files (one byte moves pct by more than the step), chunk edges and
    // sizes that do not divide evenly.
    void matchesThePerByteRuleForManySizes()
    {
        std::vector<std::uint64_t> sizes;
        for (std::uint64_t n = 1; n <= 260; ++n)
            sizes.push_back(n);
        for (std::uint64_t n : {999u, 1000u, 1001u, 9999u, 10000u, 10001u, 12345u, 19999u, 20001u, 33333u, 99999u,
                                100000u, 100001u, 1234567u})
            sizes.push_back(n);

        ProgressDisplay display;  // one display for every job, as the window has
        for (const std::uint64_t length : sizes) {
            std::vector<std::string> model;
            // The starting bar of -1 equals no percentage, so a first value of 0 is still
            // reported: for 101 bytes the first byte gives 0.99, cut to 0, and the model opens
            // with "bar 0".
            int threshold = 0, lastBar = -1, pct = 0;
            for (std::uint64_t p = 1; p <= length; ++p) {
                // Multiplying before dividing keeps whole percentages exact: 29 of 100 gives 29,
                // while 0.29 * 100 in doubles falls just under 29 and would be cut to 28.
                pct = static_cast<int>(100.0 * static_cast<double>(p) / static_cast<double>(length));
                if (pct != lastBar) {  // setting the bar to the value it has is invisible
                    model.push_back("bar " + std::to_string(pct));
                    lastBar = pct;
                }
                // The comparison is strict, so with 100 bytes the 5% text appears at byte 6, not
                // byte 5. It is an if and not a loop: a byte that jumps over several thresholds
                // shows just one, and later bytes catch up.
                if (pct > threshold) {
                    model.push_back("pct   " + std::to_string(threshold) + "%");
                    threshold += 5;
                }
            }
            const Shown shown = Run(display, length);
            // Compares the whole sequence, so a bar and a box in swapped order fail too; the
            // message names the length, since one test covers all sizes.
            QVERIFY2(shown.events == model, qPrintable(QString("length %1").arg(length)));
            QCOMPARE(display.Pct(), pct);
        }
    }

    // Beyond 4 GiB nothing may wrap: the bar climbs 0..100 once and the box
    // shows every threshold from 0 to 95 once, in order.
    void filesBeyondFourGigabytes()
    {
        // The braces make the shift 64-bit; in plain int it would overflow. The length is
        // 6442450951, which cut to 32 bits would become 2147483655. The expected lists below are
        // written directly, because the per-byte model would need over six billion steps.
        const std::uint64_t length = (std::uint64_t{6} << 30) + 7;
        ProgressDisplay display;
        const Shown shown = Run(display, length);
        std::vector<int> bars(101);
        for (int i = 0; i <= 100; ++i)
            bars[static_cast<std::size_t>(i)] = i;
        std::vector<std::string> boxes;
        // Stops at 95 because showing 100% would need a percentage above 100.
        for (int t = 0; t <= 95; t += 5)
            boxes.push_back("  " + std::to_string(t) + "%");
        QVERIFY(shown.bars == bars);
        QVERIFY(shown.boxes == boxes);
        QCOMPARE(display.Pct(), 100);
    }

    void messages_data()
    {
        using Failure = ruconv::JobFailure;
        using Outcome = ruconv::JobOutcome;
        // The two enums travel through the table as int and are cast back in messages().
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<qulonglong>("written");
        QTest::addColumn<qulonglong>("length");
        QTest::addColumn<QStringList>("messages");
        const auto none = QString();
        // The reasons as the library gives them: the system's text for an errno.
        const auto errc = [](std::errc e) { return QString::fromStdString(std::make_error_code(e).message()); };
        const int failed = int(Outcome::Failed);

        QTest::newRow("finished") << int(Outcome::Finished) << int(Failure::None) << "" << none << false << 25000ull
                                  << 25000ull << QStringList{};
        QTest::newRow("abandoned") << int(Outcome::Abandoned) << int(Failure::None) << "" << none << false << 10000ull
                                   << 25000ull << QStringList{};
        // 10000 of 25000 bytes is 40%.
        QTest::newRow("interrupted at 40") << int(Outcome::Interrupted) << int(Failure::None) << "" << none << true
                                           << 10000ull << 25000ull << QStringList{"Was done 40% of convertion"};
        QTest::newRow("interrupted at the end") << int(Outcome::Interrupted) << int(Failure::None) << "" << none
                                                << true << 7ull << 7ull << QStringList{"Was done 100% of convertion"};
        // With length 0 there is nothing to divide by, and the expected answer is 0%, unlike the 7
        // of 7 bytes above, which give 100%.
        QTest::newRow("interrupted, empty file") << int(Outcome::Interrupted) << int(Failure::None) << "" << none
                                                 << true << 0ull << 0ull << QStringList{"Was done 0% of convertion"};
        // The reason comes from the system but the expected text is spelled out, so this row and
        // the others built with errc hold only where the system words its errors this way.
        QTest::newRow("input missing")
            << failed << int(Failure::OpenInput) << "/d/in.txt" << errc(std::errc::no_such_file_or_directory) << false
            << 0ull << 0ull << QStringList{"Cannot open the input file \"/d/in.txt\": No such file or directory."};
        QTest::newRow("input not regular")
            << failed << int(Failure::OpenInput) << "/d/pipe"
            << QString("Not a regular file") << false << 0ull << 0ull
            << QStringList{"Cannot open the input file \"/d/pipe\": Not a regular file."};
        // The reason is left out of the expected message, and the path appears as given, with its
        // "/./" kept.
        QTest::newRow("same file")
            << failed << int(Failure::SameFile) << "/d/./in.txt" << errc(std::errc::file_exists) << false << 0ull
            << 0ull
            << QStringList{"The output file \"/d/./in.txt\" is the input file itself. Choose another output name; "
                           "the input was not changed."};
        QTest::newRow("output folder missing")
            << failed << int(Failure::CreateOutput) << "/d/out.txt" << errc(std::errc::no_such_file_or_directory)
            << false << 0ull << 0ull
            << QStringList{"Cannot create the output file \"/d/out.txt\": No such file or directory."};
        // A failure after the output was created adds a second line, within the same message,
        // saying how much the file holds. The failure to create it, in the row above, has no such
        // line.
        QTest::newRow("disk full")
            << failed << int(Failure::WriteOutput) << "/d/out.txt" << errc(std::errc::no_space_on_device) << false
            << 0ull << 25000ull
            << QStringList{"Cannot write the output file \"/d/out.txt\": No space left on device.\n"
                           "The output file \"/d/out.txt\" is incomplete: it holds 0 of 25000 bytes."};
        // The two lines name different files: the first takes result.file, here the input, and the
        // second the output path that messages() passes to JobMessages.
        QTest::newRow("input shrank")
            << failed << int(Failure::ReadInput) << "/d/in.txt"
            << QString("The file ended sooner than its size said") << false << 10000ull << 25000ull
            << QStringList{"Cannot read the input file \"/d/in.txt\": The file ended sooner than its size said.\n"
                           "The output file \"/d/out.txt\" is incomplete: it holds 10000 of 25000 bytes."};
        // All bytes were written, so the second line does not call the file incomplete but warns
        // that they may not be on the disk.
        QTest::newRow("delayed write error")
            << failed << int(Failure::FinishOutput) << "/d/out.txt" << errc(std::errc::io_error) << false
            << 25000ull << 25000ull
            << QStringList{"Cannot finish writing the output file \"/d/out.txt\": Input/output error.\n"
                           "The output file \"/d/out.txt\" holds all 25000 bytes, but they may not have reached "
                           "the disk."};
        // The interrupted flag is separate from the outcome: a job can be Failed and interrupted
        // at once. That yields two messages, the interruption first.
        QTest::newRow("interrupted, then a delayed write error")
            << failed << int(Failure::FinishOutput) << "/d/out.txt" << errc(std::errc::io_error) << true << 10000ull
            << 25000ull
            << QStringList{"Was done 40% of convertion",
                           "Cannot finish writing the output file \"/d/out.txt\": Input/output error.\n"
                           "The output file \"/d/out.txt\" holds 10000 of 25000 bytes, but they may not have "
                           "reached the disk."};
    }

    void messages()
    {
        QFETCH(int, outcome);
        QFETCH(int, failure);
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QFETCH(bool, interrupted);
        QFETCH(qulonglong, written);
        QFETCH(qulonglong, length);
        QFETCH(QStringList, messages);
        ruconv::ConvertResult result;
        result.outcome = static_cast<ruconv::JobOutcome>(outcome);
        result.failure = static_cast<ruconv::JobFailure>(failure);
        result.file = file.toStdString();
        result.reason = reason.toStdString();
        result.interrupted = interrupted;
        result.bytesWritten = written;
        result.length = length;
        // The output path is the same for every row, which is why the expected texts name
        // "/d/out.txt" even where the file column holds the input.
        QCOMPARE(ToList(JobMessages(result, "/d/out.txt")), messages);
    }
};

// Supplies main() for this test class. The moc include after it is needed because a class with
// Q_OBJECT is defined in a source file, not a header.
QTEST_MAIN(JobDisplayTest)
#include "job_display_test.moc"
