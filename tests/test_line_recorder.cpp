/*
 * Tests a file recorder that writes received lines to disk in three formats and a threaded
 * recorder that queues lines for a writing thread. RecordFile is used directly: it is built from
 * RecordOptions, then open, writeLine or writeMark, flush and close are called in that order, and
 * error() gives the reason after a false return. LineRecorder::start returns null and fills an
 * error string when it cannot record. Otherwise lines are pushed from the test thread, status()
 * and hasFailed() are polled, and stop() returns the final error. Each test reads the written
 * files back with contents and keptFiles and compares rows, counts and order.
 */
#include "line_recorder.h"
#include "small_file_system.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>

namespace
{

// Returns an empty array when the file cannot be opened. A rotated name that was never written
// therefore reads as empty, which keptFiles and the full-disk test rely on.
QByteArray contents(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fixed address and port, so the sender column in each format is a known text. Only the arrival
// time varies, and the daily-rotation test sets it through the parameter.
LineDetails sender(std::int64_t ms = 1714572187123)
{
    LineDetails d;
    d.arrivalMs = ms;
    d.address = 0xC0A80114; // 192.168.1.20
    d.port = 5000;
    return d;
}

class RecordFileTest : public ::testing::Test
{
protected:
    // A new temporary folder for each test, removed with the fixture, so file names never collide
    // between tests.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

// What each kind writes for a line, a line after a gap, and each mark.
struct KindCase {
    // Also becomes the test-name suffix through the naming lambda of the instantiation below.
    const char *name;
    SaveFormat format;
    // Rows as written, the time's text replaced by "T" (it depends on the time zone).
    const char *expected;
};

class RecordKinds : public RecordFileTest, public ::testing::WithParamInterface<KindCase>
{
};

TEST_P(RecordKinds, LinesAndMarksInEachKind)
{
    const KindCase &c = GetParam();
    RecordOptions options;
    options.fileName = path(QStringLiteral("rec"));
    options.format = c.format;
    RecordFile file(options);
    ASSERT_TRUE(file.open()) << file.error().toStdString();
    LineDetails d = sender();
    EXPECT_TRUE(file.writeLine("first \"one\"", d));
    // The second line carries seven lost datagrams. Every kind below expects the dropped mark to
    // be written before that line, not after it.
    d.lostBefore = 7;
    EXPECT_TRUE(file.writeLine("after a gap", d));
    EXPECT_TRUE(file.writeMark(RecordMark::Refused, 3, d.arrivalMs));
    EXPECT_TRUE(file.writeMark(RecordMark::TooLong, 1, d.arrivalMs));
    EXPECT_TRUE(file.writeMark(RecordMark::NotWritten, 5, d.arrivalMs));
    ASSERT_TRUE(file.close()) << file.error().toStdString();
    QString text = QString::fromUtf8(contents(options.fileName));
    // Replaces each ISO date-time, with optional fraction and a zone offset or Z, by a single T.
    // The expected texts then match in any local zone.
    text.replace(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT[0-9:.]+[-+Z][0-9:]*")),
                 QStringLiteral("T"));
    EXPECT_EQ(text.toStdString(), std::string(c.expected));
}

// Expected output in each kind: the quote in the first line is doubled inside a quoted tab field
// and escaped in JSON. Mark rows have an empty sender field in tab-separated output, and in JSON
// they carry a mark name and a count instead of sender, port and line.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RecordKinds,
    ::testing::Values(
        KindCase{"plain", SaveFormat::PlainText,
                 "first \"one\"\n"
                 "### vestrel: 7 datagrams dropped by the system here\n"
                 "after a gap\n"
                 "### vestrel: 3 lines refused here (the list was full or memory ran out)\n"
                 "### vestrel: 1 datagrams too long for a line here\n"
                 "### vestrel: 5 lines not written here (recording fell behind)\n"},
        KindCase{"tsv", SaveFormat::TabSeparated,
                 "time\tsender\tline\n"
                 "T\t192.168.1.20:5000\t\"first \"\"one\"\"\"\n"
                 "T\t\t### vestrel: 7 datagrams dropped by the system here\n"
                 "T\t192.168.1.20:5000\tafter a gap\n"
                 "T\t\t### vestrel: 3 lines refused here (the list was full or memory ran out)\n"
                 "T\t\t### vestrel: 1 datagrams too long for a line here\n"
                 "T\t\t### vestrel: 5 lines not written here (recording fell behind)\n"},
        KindCase{"jsonl", SaveFormat::JsonLines,
                 "{\"time\":\"T\",\"sender\":\"192.168.1.20\",\"port\":5000,"
                 "\"line\":\"first \\\"one\\\"\"}\n"
                 "{\"time\":\"T\",\"mark\":\"dropped\",\"count\":7}\n"
                 "{\"time\":\"T\",\"sender\":\"192.168.1.20\",\"port\":5000,"
                 "\"line\":\"after a gap\"}\n"
                 "{\"time\":\"T\",\"mark\":\"refused\",\"count\":3}\n"
                 "{\"time\":\"T\",\"mark\":\"too_long\",\"count\":1}\n"
                 "{\"time\":\"T\",\"mark\":\"not_written\",\"count\":5}\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// A file recorded to again is appended to, and a tab-separated one gets no second header.
TEST_F(RecordFileTest, RecordingAgainAppends)
{
    RecordOptions options;
    options.fileName = path(QStringLiteral("again.tsv"));
    options.format = SaveFormat::TabSeparated;
    // Two separate RecordFile objects, each opened and closed on the same name. The second must
    // find the existing header and not write another.
    for (const char *line : {"one", "two"}) {
        RecordFile file(options);
        ASSERT_TRUE(file.open());
        EXPECT_TRUE(file.writeLine(line, sender()));
        EXPECT_TRUE(file.close());
    }
    const QList<QByteArray> rows = contents(options.fileName).split('\n');
    // Three rows plus the empty piece that split leaves after the final line feed.
    ASSERT_EQ(rows.size(), 4); // header, two rows, the empty rest after the last line feed
    EXPECT_EQ(rows[0], "time\tsender\tline");
    EXPECT_TRUE(rows[1].endsWith("\tone"));
    EXPECT_TRUE(rows[2].endsWith("\ttwo"));
}

// Reads the kept files oldest first: "name.<n>" ... "name.1", "name".
std::vector<QByteArray> keptFiles(const QString &name, int most)
{
    // Counts down from the highest number, so the oldest rotated file comes first. Missing numbers
    // are skipped, but the current file is always appended, even when it is empty.
    std::vector<QByteArray> files;
    for (int n = most; n >= 1; --n)
        if (QFile::exists(RecordFile::rotatedName(name, n)))
            files.push_back(contents(RecordFile::rotatedName(name, n)));
    files.push_back(contents(name));
    return files;
}

// Rotation by size, for several limits and numbers of files kept: no file beyond its limit,
// no row split between two files, at most N files, and the newest lines all there in order.
TEST_F(RecordFileTest, RotationBySizeKeepsWholeLinesAndAtMostNFiles)
{
    struct Case {
        std::uint64_t limit;
        int keep;
        SaveFormat format;
    };
    // Mixes small and large limits, one to ten kept files and all three formats. Header and JSON
    // overhead make each row's size differ between cases.
    for (const Case c : {Case{1000, 3, SaveFormat::PlainText}, Case{4096, 1, SaveFormat::PlainText},
                         Case{777, 5, SaveFormat::TabSeparated},
                         Case{2000, 10, SaveFormat::JsonLines}}) {
        QTemporaryDir where;
        RecordOptions options;
        options.fileName = where.filePath(QStringLiteral("rot"));
        options.format = c.format;
        options.rotateBytes = c.limit;
        options.keepFiles = c.keep;
        RecordFile file(options);
        ASSERT_TRUE(file.open());
        // In plain text, 3000 rows of "line N" come to 28,890 bytes: 10×7 + 90×8 + 900×9 +
        // 2000×10. That is far beyond limit times keep in the smaller cases, so old files must be
        // dropped.
        const int total = 3000;
        for (int i = 0; i < total; ++i)
            ASSERT_TRUE(file.writeLine("line " + std::to_string(i), sender())) << i;
        ASSERT_TRUE(file.close());
        // The folder is fresh for each case, so every file in it belongs to this recording.
        const int present = int(QDir(where.path()).entryList(QDir::Files).size());
        EXPECT_LE(present, c.keep) << c.limit;
        // Stays at -1 until the first row is read, so the oldest kept line may be any number. From
        // then on, each row must be the previous one plus one across file boundaries.
        int expected = -1;
        // Reads two names beyond the kept count, so a file left behind past the limit would also
        // be size-checked and would break the order.
        for (const QByteArray &data : keptFiles(options.fileName, c.keep + 2)) {
            EXPECT_LE(std::uint64_t(data.size()), c.limit);
            ASSERT_TRUE(data.endsWith('\n')) << "a row split between files";
            QList<QByteArray> rows = data.split('\n');
            // Drops the empty piece after the last line feed, which the check above guarantees.
            rows.removeLast();
            if (c.format == SaveFormat::TabSeparated) {
                ASSERT_FALSE(rows.isEmpty());
                EXPECT_EQ(rows.takeFirst(), "time\tsender\tline"); // every file has its header
            }
            for (const QByteArray &row : rows) {
                // Finds the number in every kind. In JSON the first match is inside the line
                // value, because the key "line" is followed by a quote, not a space.
                const qsizetype at = row.indexOf("line ");
                ASSERT_GE(at, 0) << row.toStdString();
                // Cutting at the first quote strips the closing quote of the JSON string. In the
                // other kinds there is no quote and the whole rest is taken.
                const int n = row.mid(at + 5).split('"').first().toInt();
                if (expected >= 0) {
                    EXPECT_EQ(n, expected) << "lines missing or out of order";
                }
                expected = n + 1;
            }
        }
        EXPECT_EQ(expected, total) << "the newest line is last";
    }
}

// A line longer than the limit goes whole into a file of its own.
TEST_F(RecordFileTest, LineLongerThanTheLimitIsNotSplit)
{
    RecordOptions options;
    options.fileName = path(QStringLiteral("long"));
    // "a\n" is 2 bytes. Adding the 29-byte long line would exceed 10, so a new file starts. That
    // file is then already over the limit, so "b" starts another. This gives three files: .2, .1
    // and the current one.
    options.rotateBytes = 10;
    options.keepFiles = 3;
    RecordFile file(options);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.writeLine("a", sender()));
    ASSERT_TRUE(file.writeLine("a line longer than ten bytes", sender()));
    ASSERT_TRUE(file.writeLine("b", sender()));
    ASSERT_TRUE(file.close());
    EXPECT_EQ(contents(RecordFile::rotatedName(options.fileName, 2)), "a\n");
    EXPECT_EQ(contents(RecordFile::rotatedName(options.fileName, 1)),
              "a line longer than ten bytes\n");
    EXPECT_EQ(contents(options.fileName), "b\n");
}

TEST_F(RecordFileTest, DailyRotationStartsAFileOnANewDay)
{
    RecordOptions options;
    options.fileName = path(QStringLiteral("daily"));
    // No size limit here, so only the change of day can start a new file.
    options.rotateBytes = 0;
    options.rotateDaily = true;
    RecordFile file(options);
    ASSERT_TRUE(file.open());
    // Local time, so the day boundary is crossed in the zone the recorder uses. 500 ms later is
    // still the same day, and two seconds later is the next.
    const QDateTime evening(QDate(2024, 5, 1), QTime(23, 59, 59));
    ASSERT_TRUE(file.writeLine("evening", sender(evening.toMSecsSinceEpoch())));
    ASSERT_TRUE(file.writeLine("still", sender(evening.toMSecsSinceEpoch() + 500)));
    ASSERT_TRUE(file.writeLine("morning", sender(evening.addSecs(2).toMSecsSinceEpoch())));
    ASSERT_TRUE(file.close());
    // The day is taken from each line's arrival time, not from the clock when it is written.
    EXPECT_EQ(contents(RecordFile::rotatedName(options.fileName, 1)), "evening\nstill\n");
    EXPECT_EQ(contents(options.fileName), "morning\n");
}

// Names that cannot be recorded to: said with the name and the system's reason.
TEST_F(RecordFileTest, NamesThatCannotBeRecordedToSayWhy)
{
    QFile plain(path(QStringLiteral("afile")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Three bad names are built from these: a path under a plain file, the folder itself, and a
    // path under a folder that does not exist.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("afolder")));
    struct Case {
        QString name;
        const char *reason;
    };
    for (const Case &c : {Case{path(QStringLiteral("afile/rec.txt")), "Not a directory"},
                          Case{path(QStringLiteral("afolder")), "it is a folder"},
                          Case{path(QStringLiteral("none/rec.txt")), "No such file"}}) {
        RecordOptions options;
        options.fileName = c.name;
        QString error;
        // Each case must give no recorder and an error naming the file with native separators and
        // the reason. Two of the reasons are the system's messages; the folder case has the
        // recorder's own wording.
        EXPECT_EQ(LineRecorder::start(options, error), nullptr);
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(c.name))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
}

TEST_F(RecordFileTest, FileRemovedWhileRecordingStopsWithItsName)
{
    RecordOptions options;
    options.fileName = path(QStringLiteral("gone.txt"));
    RecordFile file(options);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.writeLine("before", sender()));
    // Flushing first puts "before" on disk, so the next write is the first to meet the removed
    // file.
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(QFile::remove(options.fileName));
    EXPECT_TRUE(file.writeLine("after", sender())); // buffered
    // The buffered line only fails at flush, and the error names the file and its removal.
    EXPECT_FALSE(file.flush());
    EXPECT_TRUE(file.error().contains(QStringLiteral("gone.txt")));
    EXPECT_TRUE(file.error().contains(QStringLiteral("removed")));
    // Once failed, the file stays failed: later writes and close also return false.
    EXPECT_FALSE(file.writeLine("more", sender()));
    EXPECT_FALSE(file.close());
}

// A small file system fills up: the recorder stops with the system's reason, and every line
// in the file is whole and in order. Needs the right to mount (root, as in the CI container).
TEST_F(RecordFileTest, FullDiskStopsWithTheReasonAndKeepsWholeLines)
{
    const QString mountPoint = path(QStringLiteral("small"));
    const SmallFileSystem small(mountPoint, "1m");
    // Skipped rather than failed where mounting is not allowed.
    if (!small.isMounted())
        GTEST_SKIP() << "cannot mount a small file system here: " << small.error();

    RecordOptions options;
    options.fileName = mountPoint + QStringLiteral("/rec.txt");
    // Ten files of 300 KiB would exceed the 1 MiB file system, so the disk fills before rotation
    // starts deleting old files.
    options.rotateBytes = 300 * 1024;
    options.keepFiles = 10;
    QString error;
    auto recorder = LineRecorder::start(options, error);
    ASSERT_NE(recorder, nullptr) << error.toStdString();
    const std::string pad(40, 'x');
    // Bounds the loop if the recorder never fails. The assertion after it then reports the
    // failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int pushed = 0;
    while (!recorder->hasFailed() && std::chrono::steady_clock::now() < deadline) {
        // Batches of 1000 with a short pause let the writing thread run. pushed numbers every line
        // across batches, so gaps can be found later.
        for (int i = 0; i < 1000; ++i, ++pushed)
            recorder->pushLine(std::to_string(pushed) + " " + pad, sender());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(recorder->hasFailed());
    const RecorderStatus status = recorder->status();
    EXPECT_TRUE(status.error.contains(QStringLiteral("rec.txt"))) << status.error.toStdString();
    EXPECT_TRUE(status.error.contains(QStringLiteral("No space left"))) << status.error.toStdString();
    // stop reports the same error that status held.
    EXPECT_EQ(recorder->stop(), status.error);
    int expected = -1;
    // Twelve names are more than the ten kept, so every file the recorder could have made is read.
    for (const QByteArray &data : keptFiles(options.fileName, 12)) {
        if (data.isEmpty())
            continue;
        EXPECT_TRUE(data.endsWith('\n')) << "a line cut short was left";
        QList<QByteArray> rows = data.split('\n');
        rows.removeLast();
        for (const QByteArray &row : rows) {
            const int n = row.split(' ').first().toInt();
            EXPECT_TRUE(row.endsWith(pad.c_str())) << row.toStdString();
            if (expected >= 0) {
                EXPECT_EQ(n, expected);
            }
            expected = n + 1;
        }
    }
    // More than a thousand lines reached the disk, whole and in order, before the space ran out.
    EXPECT_GT(expected, 1000);
}

// The writing thread held: the queue fills, the lines it cannot take are counted and marked
// where they were missing, and the lines before and after are all written.
TEST_F(RecordFileTest, FullQueueCountsAndMarksWhatItCouldNotTake)
{
    RecordOptions options;
    options.fileName = path(QStringLiteral("behind.txt"));
    QString error;
    int news = 0;
    // The callback counts how often the recorder tells of lines not written; the test expects one
    // call for the whole run.
    auto recorder = LineRecorder::start(options, error, [&] { ++news; }, 4096);
    ASSERT_NE(recorder, nullptr);
    recorder->holdForTesting(true);
    // Gives the held writer time to take any first batch, so the later count of taken lines is not
    // off by what it took before the hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // past a batch taken at once
    int pushed = 0;
    // Pushes until ten lines are refused. Everything before those ten was accepted, so taken =
    // pushed − 10; for example, 4106 pushed means 4096 taken.
    while (recorder->status().notWritten < 10)
        recorder->pushLine("line " + std::to_string(pushed++), sender());
    const int taken = pushed - 10;
    recorder->holdForTesting(false);
    // Room again after the writer took the queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits until all taken lines are written, with a 30-second bound. The "after" line is pushed
    // only then, so it is accepted rather than counted as not written.
    while (recorder->status().linesWritten < std::uint64_t(taken) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    recorder->pushLine("after", sender());
    EXPECT_TRUE(recorder->stop().isEmpty());
    EXPECT_EQ(news, 1); // said once
    QList<QByteArray> rows = contents(options.fileName).split('\n');
    rows.removeLast();
    // The taken lines, one mark for the ten missing, and "after".
    ASSERT_EQ(rows.size(), taken + 2);
    for (int i = 0; i < taken; ++i)
        EXPECT_EQ(rows[i], "line " + QByteArray::number(i));
    EXPECT_EQ(rows[taken], "### vestrel: 10 lines not written here (recording fell behind)");
    EXPECT_EQ(rows[taken + 1], "after");
    EXPECT_EQ(recorder->status().notWritten, 10u);
}

// Runs of refusals make one mark; lines pushed after stop are not recorded.
TEST_F(RecordFileTest, RefusalsInARowMakeOneMark)
{
    RecordOptions options;
    options.fileName = path(QStringLiteral("refused.txt"));
    QString error;
    auto recorder = LineRecorder::start(options, error);
    ASSERT_NE(recorder, nullptr);
    // The writer is held, so every push below queues before anything is written. The mark grouping
    // then depends only on push order.
    recorder->holdForTesting(true);
    recorder->pushLine("a", sender());
    // Four refusals in a row give one mark with count 4. The refusal after "b" is separated by a
    // line, so it gives its own mark with count 1.
    for (int i = 0; i < 4; ++i)
        recorder->pushMark(RecordMark::Refused, 1, 0);
    recorder->pushLine("b", sender());
    recorder->pushMark(RecordMark::Refused, 1, 0);
    EXPECT_TRUE(recorder->stop().isEmpty());
    // Pushed after stop; the expected contents show it is not recorded.
    recorder->pushLine("after stop", sender());
    EXPECT_EQ(contents(options.fileName),
              "a\n### vestrel: 4 lines refused here (the list was full or memory ran out)\n"
              "b\n### vestrel: 1 lines refused here (the list was full or memory ran out)\n");
}

} // namespace
