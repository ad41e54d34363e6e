// Recording while receiving: real UDP over 127.0.0.1 into the window's receiver, the recorder
// thread writing every line stored, the menu, the marker, the command line and write errors.
#include "command_line.h"
#include "line_recording.h"
#include "monitor_fixture.h"
#include "small_file_system.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <sys/mount.h>

namespace
{

using namespace std::chrono_literals;

QByteArray contents(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string numbered(int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "L%07d", i);
    return text;
}

class Recording : public MonitorFixture
{
protected:
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    // Sends count numbered lines, a few at a time, each batch taken by the receive thread
    // before the next: the socket's queue never overflows, so every line arrives.
    void sendNumbered(int port, int count)
    {
        ReceivedLines &lines = form->receiver().lines();
        const std::uint64_t before = lines.storedCount();
        DatagramSender sender(port);
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(sender.send(numbered(i)));
            if (i % 100 == 99 || i + 1 == count) {
                const auto end = std::chrono::steady_clock::now() + 30s;
                while (lines.storedCount() - before < std::uint64_t(i + 1) &&
                       std::chrono::steady_clock::now() < end) {
                    // The window takes its snapshots meanwhile, as it does when shown.
                    QCoreApplication::processEvents();
                    std::this_thread::sleep_for(100us);
                }
                ASSERT_EQ(lines.storedCount() - before, std::uint64_t(i + 1));
            }
        }
        ASSERT_EQ(lines.droppedCount(), 0u);
    }

    // The numbers of the rows of files read oldest first; fails on a row that is not whole.
    static std::vector<int> numbersIn(const std::vector<QByteArray> &files)
    {
        std::vector<int> numbers;
        for (const QByteArray &data : files) {
            if (data.isEmpty())
                continue;
            EXPECT_TRUE(data.endsWith('\n')) << "a row split between files";
            for (const QByteArray &row : data.split('\n')) {
                if (row.isEmpty())
                    continue;
                EXPECT_TRUE(row.size() == 8 && row.startsWith('L')) << row.toStdString();
                numbers.push_back(row.mid(1).toInt());
            }
        }
        return numbers;
    }
};

// 100,000 lines with the cycle at 1,000: the list holds the last cycle's lines, the file all of
// them in order (the cycle reuses the memory of lines nobody saw; the recorder got its copy).
TEST_F(Recording, EveryLineReachesTheFileWithAShortCycle)
{
    const int port = listen();
    form->neCycle()->setText(QStringLiteral("1000"));
    const QString name = path(QStringLiteral("all.txt"));
    ASSERT_EQ(form->recording()->start(name), QString());
    const int total = 100000;
    sendNumbered(port, total);
    form->recording()->stop();
    EXPECT_TRUE(tk::takeRecordedBoxes().empty());
    const std::vector<int> numbers = numbersIn({contents(name)});
    ASSERT_EQ(numbers.size(), std::size_t(total));
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(numbers[std::size_t(i)], i) << "out of order or missing";
    ASSERT_TRUE(waitForRows(1000 - 1 + 1, 5000) || form->lines()->rowCount() <= 1000);
    EXPECT_LE(form->lines()->rowCount(), 1000);
}

// Rotation at a small size while lines arrive: no line lost or split, at most N files.
TEST_F(Recording, RotationLosesAndSplitsNoLine)
{
    const int port = listen();
    RecordOptions options;
    options.rotateBytes = 16 * 1024;
    options.keepFiles = 4;
    form->recording()->setOptions(options);
    const QString name = path(QStringLiteral("small.txt"));
    ASSERT_EQ(form->recording()->start(name), QString());
    const int total = 20000; // 180 KB: many rotations
    sendNumbered(port, total);
    form->recording()->stop();
    EXPECT_LE(QDir(dir.path()).entryList(QDir::Files).size(), 4);
    std::vector<QByteArray> files;
    for (int n = 3; n >= 1; --n)
        files.push_back(contents(RecordFile::rotatedName(name, n)));
    files.push_back(contents(name));
    for (const QByteArray &file : files)
        EXPECT_LE(file.size(), 16 * 1024);
    const std::vector<int> numbers = numbersIn(files);
    ASSERT_GT(numbers.size(), 3u * (16 * 1024 / 9) - 10);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], total - int(numbers.size()) + int(i));
}

// The system's drops, refusals and datagrams too long for a line are marked in the file where
// they happened, also a gap that "Clear" forgets in the list.
TEST_F(Recording, GapsAndRefusalsAreMarkedWhereTheyHappened)
{
    ReceivedLines &lines = form->receiver().lines();
    const QString name = path(QStringLiteral("gaps.txt"));
    ASSERT_EQ(form->recording()->start(name), QString());
    LineDetails details;
    details.arrivalMs = 1714572187123;
    lines.storeLine("first", details);
    lines.noteSystemDrops(5);
    lines.storeLine("after five dropped", details);
    lines.setFailAllocations(true);
    lines.clearLines(); // the store's memory goes: the next lines need new memory
    lines.storeLine("refused", details);
    lines.storeLine("refused too", details);
    lines.setFailAllocations(false);
    lines.storeLine("stored again", details);
    lines.datagramTooLong();
    lines.noteSystemDrops(12); // the socket's counter: 7 more
    lines.clearLines();
    lines.storeLine("after Clear", details);
    form->recording()->stop();
    tk::takeRecordedBoxes(); // the refusal's own box
    EXPECT_EQ(contents(name).toStdString(),
              "first\n"
              "### vestrel: 5 datagrams dropped by the system here\n"
              "after five dropped\n"
              "### vestrel: 2 lines refused here (the list was full or memory ran out)\n"
              "stored again\n"
              "### vestrel: 1 datagrams too long for a line here\n"
              "### vestrel: 7 datagrams dropped by the system here\n"
              "after Clear\n");
}

// The menu offers "Record to File…" until recording, then "Stop Recording"; the marker shows
// the file's name and size while it records; the suffix picks the kind.
TEST_F(Recording, MenuStartsAndStopsAndTheMarkerShowsTheFile)
{
    const int port = listen();
    EXPECT_TRUE(form->recording()->startAction()->isVisible());
    EXPECT_FALSE(form->recording()->stopAction()->isVisible());
    EXPECT_FALSE(form->recording()->marker()->isVisible());
    const QString name = path(QStringLiteral("menu.tsv"));
    form->recording()->setDialogHook([&](QFileDialog *dialog) {
        dialog->selectFile(name);
        QTimer::singleShot(0, dialog, &QDialog::accept);
    });
    form->recording()->startAction()->trigger();
    ASSERT_TRUE(form->recording()->isRecording());
    EXPECT_FALSE(form->recording()->startAction()->isVisible());
    EXPECT_TRUE(form->recording()->stopAction()->isVisible());
    sendDatagram(port, "recorded <b>line</b>");
    ASSERT_TRUE(waitForRows(1));
    QLabel *marker = form->recording()->marker();
    EXPECT_TRUE(marker->isVisible());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return marker->text().contains(QStringLiteral("menu.tsv")) &&
                     !marker->text().contains(QStringLiteral(" 0 bytes")); },
        5000))
        << marker->text().toStdString();
    EXPECT_EQ(marker->textFormat(), Qt::PlainText);
    form->recording()->stopAction()->trigger();
    EXPECT_FALSE(form->recording()->isRecording());
    EXPECT_FALSE(marker->isVisible());
    EXPECT_TRUE(form->recording()->startAction()->isVisible());
    const QList<QByteArray> rows = contents(name).split('\n');
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows[0], "time\tsender\tline");
    EXPECT_TRUE(rows[1].endsWith("\trecorded <b>line</b>")) << rows[1].toStdString();
    EXPECT_TRUE(tk::takeRecordedBoxes().empty());
}

// A write error stops recording with one "Error" box naming the file and the reason; the list
// goes on receiving.
TEST_F(Recording, FileRemovedWhileRecordingShowsOneBoxAndTheListGoesOn)
{
    const int port = listen();
    const QString name = path(QStringLiteral("removed.txt"));
    ASSERT_EQ(form->recording()->start(name), QString());
    sendDatagram(port, "one");
    ASSERT_TRUE(waitForRows(1));
    ASSERT_TRUE(QFile::remove(name));
    for (int i = 0; i < 3; ++i)
        sendDatagram(port, "more");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->recording()->isRecording(); }, 10000));
    const auto boxes = tk::takeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("removed.txt"))) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("removed while recording")));
    EXPECT_FALSE(form->recording()->marker()->isVisible());
    sendDatagram(port, "after");
    EXPECT_TRUE(QTest::qWaitFor([&] { return line(form->lines()->rowCount() - 1) == "after"; },
                                5000));
    EXPECT_EQ(form->lines()->rowCount(), 5);
    EXPECT_TRUE(tk::takeRecordedBoxes().empty());
}

// A small file system fills up while recording: one "Error" box with the system's reason, no
// more recording, the list goes on. Needs the right to mount (root, as in the CI container).
TEST_F(Recording, FullDiskShowsOneBoxAndTheListGoesOn)
{
    const QString mountPoint = path(QStringLiteral("small"));
    const SmallFileSystem small(mountPoint, "1m");
    if (!small.isMounted())
        GTEST_SKIP() << "cannot mount a small file system here: " << small.error();

    const int port = listen();
    form->neCycle()->setText(QStringLiteral("1000"));
    ASSERT_EQ(form->recording()->start(mountPoint + QStringLiteral("/full.txt")), QString());
    ReceivedLines &lines = form->receiver().lines();
    const std::string pad(200, 'f');
    LineDetails details;
    const auto end = std::chrono::steady_clock::now() + 60s;
    for (int i = 0; form->recording()->isRecording() && std::chrono::steady_clock::now() < end;
         ++i) {
        lines.storeLine(std::to_string(i) + pad, details);
        if (i % 1000 == 999)
            QCoreApplication::processEvents();
    }
    ASSERT_FALSE(form->recording()->isRecording());
    const auto boxes = tk::takeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("full.txt"))) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("No space left on device")))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(contents(mountPoint + QStringLiteral("/full.txt")).endsWith('\n'));
    sendDatagram(port, "after");
    EXPECT_TRUE(QTest::qWaitFor([&] { return line(form->lines()->rowCount() - 1) == "after"; },
                                5000));
    EXPECT_TRUE(tk::takeRecordedBoxes().empty());
}

// A name whose folder is a file: from the dialog one box; from the command line the message.
TEST_F(Recording, AFolderThatIsAFileIsSaid)
{
    QFile plain(path(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString name = path(QStringLiteral("plain/rec.txt"));
    form->recording()->setDialogHook([&](QFileDialog *dialog) {
        dialog->selectFile(name);
        QTimer::singleShot(0, dialog, &QDialog::accept);
    });
    form->recording()->startAction()->trigger();
    EXPECT_FALSE(form->recording()->isRecording());
    const auto boxes = tk::takeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Not a directory")))
        << boxes[0].text.toStdString();

    CommandLineOptions options;
    options.record = name;
    EXPECT_TRUE(applyCommandLine(*form, options).startsWith(QStringLiteral("--record: Could not "
                                                                           "record to")));
    EXPECT_FALSE(form->recording()->isRecording());
}

// --record with its rotation options; values out of range are refused.
TEST_F(Recording, CommandLineRecordsWithItsOptions)
{
    CommandLineOptions options;
    options.record = path(QStringLiteral("cmd.jsonl"));
    options.recordMegabytes = QStringLiteral("5");
    options.recordKeep = QStringLiteral("3");
    options.recordDaily = true;
    ASSERT_EQ(applyCommandLine(*form, options), QString());
    ASSERT_TRUE(form->recording()->isRecording());
    const RecordOptions &set = form->recording()->options();
    EXPECT_EQ(set.rotateBytes, 5u * 1024 * 1024);
    EXPECT_EQ(set.keepFiles, 3);
    EXPECT_TRUE(set.rotateDaily);
    sendDatagram(listen(), "json");
    ASSERT_TRUE(waitForRows(1));
    form->recording()->stop();
    EXPECT_TRUE(contents(*options.record).startsWith("{\"time\":\""));

    for (const auto &[size, keep] : {std::pair{"x", "3"}, std::pair{"5", "0"}}) {
        CommandLineOptions bad;
        bad.recordMegabytes = QLatin1String(size);
        bad.recordKeep = QLatin1String(keep);
        EXPECT_FALSE(applyCommandLine(*form, bad).isEmpty()) << size << " " << keep;
    }
}

} // namespace
