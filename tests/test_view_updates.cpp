// The view's updates while lines stream in: fewer of them under a flood, each one ending with
// the newest line selected, and a line that comes alone shown by the call that reports it.
#include "line_feed.h"
#include "monitor_fixture.h"

#include <QListView>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace
{

using ViewUpdates = MonitorFixture;

const LineDetails kDetails{1700000000000, 0x7f000001, 40000};

TEST_F(ViewUpdates, UnderAStreamEveryUpdateEndsWithTheNewestLineSelected)
{
    const int port = listen();
    // Checked after each update has run to its end (queued behind it).
    int updates = 0;
    int misplaced = 0;
    int slowest = 0;
    const auto check = [&] {
        ++updates;
        const int rows = form->lines()->rowCount();
        misplaced += rows > 0 && form->lb1()->currentIndex().row() != rows - 1;
        slowest = std::max(slowest, form->lineFeed()->intervalMs());
    };
    QObject::connect(form->lines(), &QAbstractItemModel::rowsInserted, form.get(), check,
                     Qt::QueuedConnection);

    constexpr int kLines = 20000;
    std::atomic<bool> done{false};
    std::thread stream([&] {
        DatagramSender sender(port);
        // Bursts of 200 every 4 ms, about 50,000 lines a second for 0.4 s.
        for (int i = 0; i < kLines; ++i) {
            sender.send("stream " + std::to_string(i));
            if (i % 200 == 199)
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        done = true;
    });
    // The kernel may drop some of them: wait until the stream has ended and the rows stay.
    int settled = -1;
    const bool stopped = QTest::qWaitFor(
        [&] {
            const int rows = form->lines()->rowCount();
            const bool still = done && rows == settled;
            settled = rows;
            return still;
        },
        20000);
    stream.join();
    ASSERT_TRUE(stopped);
    QTest::qWait(100); // lines still on their way to the view, and the last check
    const int rows = form->lines()->rowCount();
    ASSERT_GT(rows, 0);

    EXPECT_EQ(misplaced, 0) << "of " << updates << " updates, " << rows << " rows";
    EXPECT_EQ(form->lb1()->currentIndex().row(), rows - 1);
    EXPECT_GE(updates, 2) << "the view showed the stream only at its end";
    EXPECT_LT(updates, rows) << "one update per line: the view did not batch them";
    EXPECT_LE(slowest, ViewPacer::kFloodMs);

    // Once the stream is over, one more line is shown, selected, and the pace is back to the
    // frame.
    sendDatagram(port, "after the stream");
    ASSERT_TRUE(waitForRows(rows + 1));
    EXPECT_EQ(line(rows), QStringLiteral("after the stream"));
    EXPECT_EQ(form->lb1()->currentIndex().row(), rows);
    EXPECT_EQ(form->lineFeed()->intervalMs(), ViewPacer::kFrameMs);
}

TEST_F(ViewUpdates, ALineAfterAQuietSpellIsShownByTheCallThatReportsIt)
{
    ReceiverShared &shared = form->receiver();
    const auto quietSpell = [&] { QTest::qWait(form->lineFeed()->intervalMs() + 5); };

    // Many lines at once, then more right behind them: a flood to the view.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(shared.lines().appendLine("first burst", kDetails));
    quietSpell();
    form->lineFeed()->linesArrived();
    ASSERT_EQ(form->lines()->rowCount(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(shared.lines().appendLine("second burst", kDetails));
    form->lineFeed()->linesArrived();
    ASSERT_TRUE(waitForRows(2000));

    // A line after a pause longer than that wait: no timer, no event loop in between.
    quietSpell();
    ASSERT_TRUE(shared.lines().appendLine("alone", kDetails));
    form->lineFeed()->linesArrived();
    ASSERT_EQ(form->lines()->rowCount(), 2001);
    EXPECT_EQ(form->lb1()->currentIndex().row(), 2000);
    EXPECT_EQ(line(2000), QStringLiteral("alone"));
    EXPECT_EQ(form->lineFeed()->intervalMs(), ViewPacer::kFrameMs);

    // A line right behind it is shown by the update that follows.
    ASSERT_TRUE(shared.lines().appendLine("close behind", kDetails));
    form->lineFeed()->linesArrived();
    ASSERT_TRUE(waitForRows(2002));
    EXPECT_EQ(form->lb1()->currentIndex().row(), 2001);
}

} // namespace
