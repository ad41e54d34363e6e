// Listening in both address families, the counts below the cycle field, the kernel's receive
// time, and the command line's settings of the fields. Real UDP over 127.0.0.1 and ::1 only.
#include "command_line.h"
#include "line_filter_controller.h"
#include "monitor_fixture.h"

#include <QAccessible>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

namespace
{

// Whether this machine sends over IPv6 loopback at all (a system started without IPv6 has no
// ::1).
bool ipv6Loopback()
{
    SocketDescriptor probe = bindUdpSocket(0, AF_INET6, true);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_addr = in6addr_loopback;
    return probe.isValid() &&
           ::connect(probe.get(), reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
}

class Listening : public MonitorFixture
{
protected:
    QString details(int row) const
    {
        return form->lines()->data(form->lines()->index(row), Qt::ToolTipRole).toString();
    }

    // Opens the error box of a datagram too long for a line, then holds the receive thread
    // (which that box no longer does) until releaseReceiveThread().
    QMessageBox *holdReceiveThread(int port)
    {
        tk::setRecordMessageBoxes(false);
        sendDatagram(port, std::string(1700, 'z'));
        QMessageBox *box = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                const auto open = tk::openMessageBoxes();
                box = open.empty() ? nullptr : open.front();
                return box != nullptr;
            },
            5000);
        form->receiver().holdForTesting(true);
        if (!QTest::qWaitFor([&] { return form->receiver().heldNow(); }, 5000))
            return nullptr;
        return box;
    }

    void releaseReceiveThread() { form->receiver().holdForTesting(false); }

    void TearDown() override
    {
        if (form)
            releaseReceiveThread();
        MonitorFixture::TearDown();
    }

    // The numbers the labels show now, as they read on screen ("Received\n1,234").
    static std::uint64_t shownCount(const QLabel *label)
    {
        QString digits = label->text().section(QLatin1Char('\n'), 1);
        digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        return digits.toULongLong();
    }
};

TEST_F(Listening, SendersOfBothFamiliesArriveInOrderWithTheirAddresses)
{
    if (!ipv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    const int port = listen();
    const int first = sendDatagramOnce(port, "over IPv4", "127.0.0.1");
    const int second = sendDatagramOnce(port, "over IPv6", "::1");
    const int third = sendDatagramOnce(port, "IPv4 again", "127.0.0.1");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    ASSERT_GT(third, 0);
    ASSERT_TRUE(waitForRows(3));
    EXPECT_EQ(line(0), QStringLiteral("over IPv4"));
    EXPECT_EQ(line(1), QStringLiteral("over IPv6"));
    EXPECT_EQ(line(2), QStringLiteral("IPv4 again"));
    // IPv4 senders never show as ::ffff:127.0.0.1.
    EXPECT_TRUE(details(0).endsWith(QStringLiteral(" from 127.0.0.1:%1").arg(first)))
        << details(0).toStdString();
    EXPECT_TRUE(details(1).endsWith(QStringLiteral(" from [::1]:%1").arg(second)))
        << details(1).toStdString();
    EXPECT_TRUE(details(2).endsWith(QStringLiteral(" from 127.0.0.1:%1").arg(third)))
        << details(2).toStdString();
    EXPECT_TRUE(tk::takeRecordedBoxes().empty());
    // One socket for both, as the kernel lists it.
    EXPECT_TRUE(udpSocketCounters(port, "/proc/net/udp6").has_value());
    EXPECT_FALSE(udpSocketCounters(port, "/proc/net/udp").has_value());
}

TEST_F(Listening, WithoutIPv6ItListensOnIPv4Silently)
{
    form->setIpv6Unavailable(true);
    const int port = listen();
    EXPECT_TRUE(tk::takeRecordedBoxes().empty());
    EXPECT_TRUE(udpSocketCounters(port, "/proc/net/udp").has_value());
    EXPECT_FALSE(udpSocketCounters(port, "/proc/net/udp6").has_value());
    const int sender = sendDatagramOnce(port, "fallback");
    ASSERT_GT(sender, 0);
    ASSERT_TRUE(waitForRows(1));
    EXPECT_EQ(line(0), QStringLiteral("fallback"));
    EXPECT_TRUE(details(0).endsWith(QStringLiteral(" from 127.0.0.1:%1").arg(sender)));
    EXPECT_EQ(form->lblListening()->text(), QStringLiteral("Listening on\n%1").arg(port));
}

// Another program holding the port in either family keeps us off it, with the same message.
TEST_F(Listening, APortHeldInEitherFamilyIsInUse)
{
    const struct {
        const char *what;
        int family;
        bool v6Only;
    } holders[] = {
        {"an IPv4 socket", AF_INET, false},
        {"an IPv6 socket that takes IPv4 too", AF_INET6, false},
        {"an IPv6-only socket", AF_INET6, true},
    };
    for (const auto &holder : holders) {
        SCOPED_TRACE(holder.what);
        SocketDescriptor held = bindUdpSocket(0, holder.family, holder.v6Only);
        if (!held.isValid() && holder.family == AF_INET6)
            continue; // no IPv6 here
        ASSERT_TRUE(held.isValid());
        form->nePort()->setText(QString::number(localPort(held)));
        form->cbListen()->setChecked(true);
        const auto boxes = tk::takeRecordedBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("bind failed: %1").arg(EADDRINUSE));
        EXPECT_EQ(form->boundPort(), 0);
        EXPECT_EQ(form->lblListening()->text(), QStringLiteral("Not listening"));
        form->cbListen()->setChecked(false);
        ASSERT_TRUE(waitUntilStopped());
    }
}

// The receive thread held while a burst overruns the socket's buffer: every
// datagram the kernel dropped is counted, with the one too long for a line, and the count is
// red. The lines that fitted the buffer arrive, and arrive with the time they came, not the
// time the box was closed.
TEST_F(Listening, DropsAreCountedAsTheKernelCountsThemAndLinesKeepTheirTime)
{
    const int port = listen();
    sendDatagram(port, "before");
    ASSERT_TRUE(waitForRows(1));
    EXPECT_EQ(form->lblDropped()->text(), QStringLiteral("Dropped\n0"));
    const QColor normal = form->lblDropped()->palette().color(QPalette::WindowText);

    QMessageBox *box = holdReceiveThread(port);
    ASSERT_NE(box, nullptr);
    const qint64 sent = QDateTime::currentMSecsSinceEpoch();
    {
        DatagramSender sender(port);
        for (int i = 0; i < 3000; ++i) // the default buffer holds a few hundred of these
            ASSERT_TRUE(sender.send("burst " + std::to_string(i)));
    }
    const qint64 sentAll = QDateTime::currentMSecsSinceEpoch();
    const std::uint64_t kernelDrops = udpSocketCounters(port).value_or(UdpSocketCounters()).drops;
    ASSERT_GT(kernelDrops, 0u) << "the burst did not overrun the buffer";
    QTest::qWait(400);
    const qint64 released = QDateTime::currentMSecsSinceEpoch();
    box->close();
    releaseReceiveThread();
    tk::setRecordMessageBoxes(true);

    // The kernel reports its count with the next datagram it queues.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return udpSocketCounters(port).value_or(UdpSocketCounters()).queuedBytes == 0; },
        5000));
    sendDatagram(port, "after");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return line(form->lines()->rowCount() - 1) == "after"; }, 5000));
    const int rows = form->lines()->rowCount();
    EXPECT_EQ(std::uint64_t(rows - 2 + kernelDrops), 3000u); // "before" and "after" aside
    EXPECT_EQ(form->receiver().lines().droppedCount(), kernelDrops + 1); // the long one counts too
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return shownCount(form->lblDropped()) == kernelDrops + 1 &&
                   shownCount(form->lblReceived()) == std::uint64_t(rows);
        },
        2000))
        << form->lblDropped()->text().toStdString() << " / "
        << form->lblReceived()->text().toStdString();
    const QColor red = form->lblDropped()->palette().color(QPalette::WindowText);
    EXPECT_EQ(red, QColor(Qt::red));
    EXPECT_NE(red, normal);
    EXPECT_TRUE(
        form->lblDropped()->accessibleName().startsWith(QStringLiteral("Datagrams dropped: ")));

    // Queued while the thread was held: timed when they came (kernel stamps in ms, truncated).
    const LineDetails queued = form->lines()->lineDetails(1);
    EXPECT_GE(queued.arrivalMs, sent - 1);
    EXPECT_LE(queued.arrivalMs, sentAll);
    EXPECT_LT(queued.arrivalMs, released);

    // A new socket counts its own drops; lines stay counted until "Clear".
    form->cbListen()->setChecked(false);
    ASSERT_TRUE(waitUntilStopped());
    listen();
    EXPECT_EQ(form->lblDropped()->text(), QStringLiteral("Dropped\n0"));
    EXPECT_EQ(form->lblDropped()->palette().color(QPalette::WindowText), normal);
    EXPECT_EQ(shownCount(form->lblReceived()), std::uint64_t(rows));
}

// A burst that overruns the socket's buffer while the receive thread is held, and nothing
// after it: once the queue has run dry the Dropped count reaches the kernel's without a further
// datagram, and the gap is marked after the last line received before the drops. The next line
// carries it as the gap before it, and nothing is counted twice.
TEST_F(Listening, DropsShowWithoutAFurtherDatagramAndMarkTheGap)
{
    const int port = listen();
    sendDatagram(port, "before");
    ASSERT_TRUE(waitForRows(1));
    form->receiver().holdForTesting(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->receiver().heldNow(); }, 5000));
    const int burst = 3000;
    {
        DatagramSender sender(port);
        for (int i = 0; i < burst; ++i) // the default buffer holds a few hundred of these
            ASSERT_TRUE(sender.send("burst " + std::to_string(i)));
    }
    const std::uint64_t kernelDrops = udpSocketCounters(port).value().drops;
    ASSERT_GT(kernelDrops, 0u) << "the burst did not overrun the buffer";
    releaseReceiveThread();

    const int rows = 1 + burst - int(kernelDrops);
    ASSERT_TRUE(waitForRows(rows)) << form->lines()->rowCount() << " rows";
    QElapsedTimer sinceTaken;
    sinceTaken.start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return form->receiver().lines().droppedCount() == kernelDrops &&
                   shownCount(form->lblDropped()) == kernelDrops;
        },
        3000))
        << form->lblDropped()->text().toStdString() << ", kernel " << kernelDrops;
    std::printf("Dropped matched the kernel's count %lld ms after the last line showed\n",
                static_cast<long long>(sinceTaken.elapsed()));
    LineModel *model = form->lines();
    const auto lost = [&](int row, int role) {
        return model->data(model->index(row), role).toULongLong();
    };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return lost(rows - 1, LineModel::LostAfterRole) > 0; }, 2000));
    EXPECT_EQ(lost(rows - 1, LineModel::LostAfterRole), kernelDrops);
    EXPECT_EQ(line(rows - 1),
              QStringLiteral("burst %1").arg(rows - 2)); // the queued ones came first
    for (int row = 0; row < rows; ++row)
        ASSERT_EQ(lost(row, LineModel::LostBeforeRole), 0u) << "row " << row;

    sendDatagram(port, "after");
    ASSERT_TRUE(waitForRows(rows + 1));
    EXPECT_EQ(lost(rows, LineModel::LostBeforeRole), kernelDrops);
    EXPECT_EQ(lost(rows - 1, LineModel::LostAfterRole), 0u);
    EXPECT_EQ(lost(rows, LineModel::LostAfterRole), 0u);
    EXPECT_TRUE(details(rows).contains(QStringLiteral("datagrams lost before this line")))
        << details(rows).toStdString();
    EXPECT_EQ(form->receiver().lines().droppedCount(), kernelDrops);

    // "Clear" takes the gap with the lines.
    QTest::mouseClick(form->btnClear(), Qt::LeftButton);
    sendDatagram(port, "fresh");
    ASSERT_TRUE(waitForRows(1));
    EXPECT_EQ(lost(0, LineModel::LostBeforeRole), 0u);
}

// Lines received count from the last "Clear"; the cycle rule empties the list but not the
// count. Refused lines count with the dropped ones.
TEST_F(Listening, ReceivedCountsSinceClearAndRefusedCountAsDropped)
{
    const int port = listen();
    for (const char *text : {"a", "b", "c"})
        sendDatagram(port, text);
    ASSERT_TRUE(waitForRows(3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownCount(form->lblReceived()) == 3; }, 2000));
    QTest::mouseClick(form->btnClear(), Qt::LeftButton);
    EXPECT_EQ(form->lblReceived()->text(), QStringLiteral("Received\n0"));
    EXPECT_EQ(form->lblReceived()->accessibleName(), QStringLiteral("Lines received: 0"));

    form->neCycle()->setText(QStringLiteral("2"));
    for (const char *text : {"1", "2", "3"})
        sendDatagram(port, text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownCount(form->lblReceived()) == 3; }, 2000));
    EXPECT_EQ(form->lines()->rowCount(), 1);

    // No room at all: the next line needs memory it may not take.
    QTest::mouseClick(form->btnClear(), Qt::LeftButton);
    form->receiver().lines().setHeldBytesLimit(0);
    sendDatagram(port, "refused");
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownCount(form->lblDropped()) == 1; }, 2000))
        << form->lblDropped()->text().toStdString();
    EXPECT_EQ(shownCount(form->lblReceived()), 0u);
    EXPECT_EQ(form->lines()->rowCount(), 0);
    const auto boxes = tk::takeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Unable to insert a line"));
}

// Port 0 lets the system choose: the panel says which port it chose, also to screen readers.
TEST_F(Listening, TheBoundPortIsShownAndNamed)
{
    QLabel *where = form->lblListening();
    EXPECT_EQ(where->text(), QStringLiteral("Not listening"));
    const int port = listen();
    EXPECT_EQ(where->text(), QStringLiteral("Listening on\n%1").arg(port));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(where);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name),
              QStringLiteral("Listening on port %1").arg(port));
    form->cbListen()->setChecked(false);
    ASSERT_TRUE(waitUntilStopped());
    EXPECT_TRUE(QTest::qWaitFor([&] { return where->text() == "Not listening"; }, 2000));

    // Every count is named and described, and sits below the cycle field inside the panel.
    for (QLabel *count : {form->lblReceived(), form->lblDropped(), where}) {
        const std::string name = count->objectName().toStdString();
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(count);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << name;
        EXPECT_FALSE(a->text(QAccessible::Description).isEmpty()) << name;
        EXPECT_GT(count->y(), form->neCycle()->geometry().bottom()) << name;
        EXPECT_LE(count->geometry().right(), count->parentWidget()->width()) << name;
        EXPECT_EQ(count->textFormat(), Qt::PlainText) << name;
    }
}

// Values given on the command line go through the fields' own rules, as typed and then left.
TEST_F(Listening, CommandLineValuesAreTakenAsTyped)
{
    const struct {
        const char *what;
        std::optional<QString> port, cycle;
        const char *error; // the start of the message, empty when none
        const char *portShown, *cycleShown;
    } rows[] = {
        {"nothing given", {}, {}, "", "20010", "0"},
        {"plain numbers", QStringLiteral("4000"), QStringLiteral("100"), "", "4000", "100"},
        {"a calculation", QStringLiteral("5*4"), QStringLiteral("10+5"), "", "20", "15"},
        {"spaces around", QStringLiteral(" 7 "), {}, "", "7", "0"},
        {"an empty port", QStringLiteral(""), {}, "", "", "0"},
        {"a fraction is cut to an integer", {}, QStringLiteral("2.5"), "", "20010", "2"},
        {"letters", QStringLiteral("abc"), {}, "--port: 'abc'", "", ""},
        {"a calculation cut short", {}, QStringLiteral("5*"), "--cycle: '5*'", "", ""},
        {"two separators", QStringLiteral("1.2.3"), {}, "--port: '1.2.3'", "", ""},
        {"a hexadecimal number", {}, QStringLiteral("0x10"), "--cycle: '0x10'", "", ""},
        {"an exponent", QStringLiteral("1e3"), {}, "--port: '1e3'", "", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        TForm1 window;
        CommandLineOptions options;
        options.port = row.port;
        options.cycle = row.cycle;
        const QString error = applyCommandLine(window, options);
        if (*row.error) {
            EXPECT_TRUE(error.startsWith(QLatin1String(row.error))) << error.toStdString();
        }
        EXPECT_EQ(error.isEmpty(), *row.error == '\0') << error.toStdString();
        EXPECT_FALSE(error.contains(QLatin1Char('\n')));
        if (error.isEmpty()) {
            EXPECT_EQ(window.nePort()->text(), QLatin1String(row.portShown));
            EXPECT_EQ(window.neCycle()->text(), QLatin1String(row.cycleShown));
        }
        EXPECT_TRUE(tk::takeRecordedBoxes().empty());
    }
}

// --long-datagrams and --collapse-repeats tick their options as if chosen in the menu: on for
// this run and the next; without them the options stay as they were.
TEST_F(Listening, CommandLineLongDatagramsTicksTheOption)
{
    {
        TForm1 window;
        EXPECT_TRUE(applyCommandLine(window, {}).isEmpty());
        EXPECT_FALSE(window.longDatagramsAction()->isChecked());
        EXPECT_FALSE(window.filter()->collapseAction()->isChecked());
        CommandLineOptions options;
        options.longDatagrams = true;
        options.collapseRepeats = true;
        EXPECT_TRUE(applyCommandLine(window, options).isEmpty());
        EXPECT_TRUE(window.longDatagramsAction()->isChecked());
        EXPECT_TRUE(window.receiver().lines().lineFormat().longDatagrams);
        EXPECT_TRUE(window.filter()->collapseAction()->isChecked());
        EXPECT_TRUE(window.filter()->filter().collapsesRepeats());
    }
    TForm1 next;
    EXPECT_TRUE(applyCommandLine(next, {}).isEmpty());
    EXPECT_TRUE(next.longDatagramsAction()->isChecked());
    EXPECT_TRUE(next.filter()->collapseAction()->isChecked());
}

} // namespace
