/*
 * Runs the real TForm1 window through timed scenarios and prints one table or line per scenario:
 * idle CPU, memory per line, update and paint cost, delivery delay, loss under floods, the cost of
 * the cycle field, recording and filters, and the cost of Clear, key typing, Find, Save, Filter,
 * Collapse Repeats and Select All. Every flood goes through flood(), which wraps one run of the
 * sender in CPU, page-fault and kernel drop counters and then calls a drain callback until the
 * receiver has caught up. runProgram, runCycle and runReference differ only in how they reset
 * state first and how they count what arrived. The table methods pair each measured run with a
 * control run, alternate which of the two goes first, and keep the median. All floods draw their
 * sequence numbers from nextSeq, so the lines of one flood can be told apart from leftovers of
 * earlier ones.
 */
#include "window_bench.h"

#include "bare_loop.h"
#include "filter_bar.h"
#include "find_bar.h"
#include "line_filter_controller.h"
#include "line_delegate.h"
#include "line_feed.h"
#include "line_find_controller.h"
#include "line_highlights.h"
#include "line_pane.h"
#include "line_recording.h"
#include "line_severity.h"
#include "line_saver.h"
#include "line_selection.h"
#include "line_model.h"
#include "line_store.h"
#include "message_box.h"
#include "receiver.h"
#include "tform1.h"
#include "udp_support.h"

#include <numedit/tnumedit.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace ingest
{

namespace
{

// The kernel's counters for the receiving socket at port; nothing counted when there is none.
UdpSocketCounters counters(int port)
{
    // value_or spares callers an optional check. A socket that cannot be found reads as
    // default-constructed counters, and both drainProgram's queuedBytes test and flood's drop
    // difference use that value as it is.
    return udpSocketCounters(port).value_or(UdpSocketCounters());
}

} // namespace

WindowBench::WindowBench(const Options &options, Sender &sender)
    : m_options(options), m_sender(sender)
{
    tk::setRecordMessageBoxes(true); // an error box must not stall an unattended run
    m_form = std::make_unique<TForm1>();
    m_form->resize(583, 416);
    m_form->show();
    // Gives the event loop 200 ms with the newly shown window before any of its controls are
    // changed.
    spinFor(200);
    // Port 0 lets the kernel pick a free port. boundPort, read after Listen is ticked, returns the
    // real port, and every program flood is sent there.
    m_form->nePort()->setText(QStringLiteral("0"));
    m_form->cbListen()->setChecked(true);
    m_port = m_form->boundPort();
    // Each change of the list's current row goes to newestShown, which keeps it only while
    // latency() is measuring. This is the only way the bench learns when a row was shown.
    QObject::connect(m_form->lb1()->selectionModel(), &QItemSelectionModel::currentChanged,
                     [this](const QModelIndex &current) { newestShown(current.row()); });
}

WindowBench::~WindowBench()
{
    // Stops listening before the window closes, the reverse of the constructor's order.
    m_form->cbListen()->setChecked(false);
    m_form->close();
}

void WindowBench::idleCpu()
{
    // Lets the event loop settle for 300 ms first, so that work left from startup does not fall
    // inside the measured window.
    spinFor(300);
    rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    const std::uint64_t t0 = monoNs();
    spinFor(3000);
    getrusage(RUSAGE_SELF, &after);
    const double wall = double(monoNs() - t0) / 1e9;
    const auto secs = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec * 1e-6; };
    // CPU time is user time plus system time, both taken from getrusage around a 3 s spin of the
    // event loop. For example, 0.03 s of CPU over 3.0 s of wall time gives 1 % of one core.
    const double cpu =
        secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
    m_idlePercent = 100.0 * cpu / wall;
    // The wakeup count is the sum of voluntary and involuntary context switches during the spin.
    std::printf("Idle while listening: %.2f %% of one core over %.1f s (%ld wakeups)\n",
                m_idlePercent, wall,
                (after.ru_nvcsw - before.ru_nvcsw) + (after.ru_nivcsw - before.ru_nivcsw));
    // bareWaitingShare is scaled by 100 here, so it is printed in the same unit as m_idlePercent.
    // This gives a baseline on the same machine.
    m_bareWaitingPercent = 100.0 * bareWaitingShare(3000);
    std::printf("  on this machine a bare thread that only waits on a socket in 50 ms steps takes "
                "%.2f %%\n",
                m_bareWaitingPercent);
}

void WindowBench::memoryPerLine()
{
    // Returns freed heap to the system first, so the RSS difference measured below reflects only
    // the generation built in this block.
    malloc_trim(0);
    const long rssBefore = rssKiB();
    std::size_t allocated = 0;
    {
        LineGeneration generation;
        std::string text(64, 'm');
        LineDetails details{1700000000000, 0x7f000001, 40000};
        // Each line changes one byte: the position cycles through 0–63 and the letter through a–z.
        // Later lines therefore differ from earlier ones, and nothing can be shared between them.
        for (std::size_t i = 0; i < 1000000; ++i) {
            text[i % 64] = char('a' + i % 26);
            generation.append(text, details);
        }
        allocated = generation.allocatedBytes();
        const long rssAfter = rssKiB();
        // Allocated bytes divided by a million lines; for example, 80,000,000 bytes reads as 80.0
        // bytes per line.
        m_bytesPerLine = double(allocated) / 1e6;
        // RSS is counted in KiB, so the difference is multiplied by 1024 and divided by the
        // million lines to give bytes per line.
        std::printf("Memory per stored 64-byte line at 1,000,000 lines: %.1f bytes allocated "
                    "(text 64 + length 2 + index; of which time/address/port 14), RSS %+.1f "
                    "bytes\n",
                    m_bytesPerLine, double(rssAfter - rssBefore) * 1024.0 / 1e6);
    }
    {
        // The same lines, each with the severity a syslog header gives kept beside it.
        LineGeneration generation;
        std::string text(64, 'm');
        LineDetails details{1700000000000, 0x7f000001, 40000};
        // The only difference from the block above is a severity packed into the details.
        // Comparing the two allocations shows what keeping a severity costs.
        details.severity = LineSeverity{SeverityKind::Syslog, SeverityLevel::Error}.bits();
        for (std::size_t i = 0; i < 1000000; ++i) {
            text[i % 64] = char('a' + i % 26);
            generation.append(text, details);
        }
        std::printf("  the same lines, each with a severity kept: %.1f bytes allocated\n",
                    double(generation.allocatedBytes()) / 1e6);
    }
}

WindowBench::Delay WindowBench::latency(std::uint32_t rate, const char *label)
{
    // Clears the list and refills it to m_latencyHeld rows, so the delay is measured against a
    // list of a known size.
    prepare(m_latencyHeld);
    m_delaysMs.clear();
    m_shownAt.clear();
    // Rows below this index were present before the flood. collectDelays starts reading from here.
    m_firstDelayRow = m_form->lines()->rowCount();
    m_measureDelay = true;
    // Three seconds' worth of lines, matching the 3000 ms duration in the order. For example,
    // 20,000/s sends 60,000 lines, and nextSeq reserves that span.
    const std::uint32_t count = rate * 3;
    SendOrder order{std::uint32_t(m_port), rate, 64, 3000, nextSeq(count)};
    const SendReport report = m_sender.flood(order);
    // The delay flag stays on until the program has drained, so rows shown after the sender stops
    // still record their times.
    drainProgram();
    m_measureDelay = false;
    collectDelays();
    // p50 and p99 go into the returned Delay. The maximum, percentile 1.0, is only printed.
    const Delay d{rate, m_latencyHeld, percentile(m_delaysMs, 0.5), percentile(m_delaysMs, 0.99)};
    std::printf("Send to shown as selected newest row, %uk/s, 64 bytes, %s: p50 %.2f ms, p99 "
                "%.2f ms, max %.2f ms (%zu of %llu lines; load %s)\n",
                rate / 1000, label, d.p50, d.p99, percentile(m_delaysMs, 1.0), m_delaysMs.size(),
                static_cast<unsigned long long>(report.sent), loadAverage().c_str());
    return d;
}

double WindowBench::senderCeiling(std::size_t size)
{
    // A socket that is bound but never read, so the rate reached is limited by the sender and the
    // kernel alone. table() compares its "max" runs against this ceiling.
    const SocketDescriptor sink = bindUdpSocket();
    const int port = localPort(sink);
    std::vector<double> rates;
    for (int run = 0; run < m_options.runs; ++run) {
        // Rate 0 sends as fast as possible, as in the table's "max" rows. The large sequence span
        // covers however many lines that turns out to be.
        SendOrder order{std::uint32_t(port), 0, std::uint32_t(size),
                        std::uint32_t(m_options.durationMs), nextSeq(100000000ull)};
        const SendReport report = m_sender.flood(order);
        // Runs that report no elapsed time are left out, which avoids a division by zero.
        if (report.elapsedNs)
            rates.push_back(double(report.sent) * 1e9 / double(report.elapsedNs));
    }
    return percentile(rates, 0.5);
}

std::pair<double, double> WindowBench::timeOneUpdate()
{
    // Splits one update in two: the direct call to linesArrived, then the event processing that
    // follows it, where layout and paint run. Both times are returned in milliseconds.
    const std::uint64_t t0 = monoNs();
    m_form->lineFeed()->linesArrived();
    const std::uint64_t t1 = monoNs();
    QCoreApplication::processEvents();
    const std::uint64_t t2 = monoNs();
    return {double(t1 - t0) / 1e6, double(t2 - t1) / 1e6};
}

void WindowBench::frameCost()
{
    // The median of nine updates of 100 new lines: the model's and view's update, then
    // the layout and paint that follow in the event loop.
    const auto frames = [this](std::size_t length, std::string_view header = {}) {
        std::vector<double> update, paint;
        for (int i = 0; i < 9; ++i) {
            // Repeat 1 changes the varying byte on every line. The header, when one is given,
            // starts each line.
            appendDirect(100, length, 1, header);
            // Past the view's wait between updates, so linesArrived() shows at once.
            spinFor(m_form->lineFeed()->intervalMs() + 4);
            const auto [updateMs, paintMs] = timeOneUpdate();
            update.push_back(updateMs);
            paint.push_back(paintMs);
        }
        return std::pair{percentile(update, 0.5), percentile(paint, 0.5)};
    };
    std::printf("GUI thread per view update of 100 new lines (median of 9):\n");
    // Clear before each length, so that both measure a list of only a few hundred lines.
    for (const std::size_t length : {64, 1400}) {
        m_form->btnClear()->click();
        spinFor(50);
        const auto f = frames(length);
        std::printf("  %4zu-byte lines, list of a few hundred lines: %.2f ms update + %.2f ms "
                    "paint\n",
                    length, f.first, f.second);
    }
    // Syslog lines as logger sends them, drawn as they arrived and then by their severity with
    // the header tidied (set on the delegate: the options file is not the bench's to change).
    auto *delegate = qobject_cast<LineDelegate *>(m_form->lb1()->itemDelegate());
    // The first pass measures with both delegate options off and the second with both on; each
    // pass starts from a cleared list.
    for (const bool drawn : {false, true}) {
        delegate->setColourBySeverity(drawn);
        delegate->setTidyHeaders(drawn);
        m_form->btnClear()->click();
        spinFor(50);
        // The header is copied to the start of every line, and appendDirect pads it with letters
        // up to 120 bytes.
        const auto f = frames(120, "<11>1 2026-12-13T12:36:03.087513+00:00 vm root - - "
                                   "[timeQuality tzKnown=\"1\" isSynced=\"0\"] ");
        std::printf("   120-byte syslog lines, %-34s: %.2f ms update + %.2f ms paint\n",
                    drawn ? "Colour by Severity and Tidy on" : "both severity options off",
                    f.first, f.second);
    }
    // Restores both delegate options, so later scenarios draw lines plainly.
    delegate->setColourBySeverity(false);
    delegate->setTidyHeaders(false);
    m_form->btnClear()->click();
    spinFor(50);
    // RSS is taken before the held lines are added and after the one update that shows them. The
    // difference divided by held gives the window's memory per line across store, model and view.
    malloc_trim(0);
    const long rssBefore = rssKiB();
    // All held lines go into the store before any update, so the next timeOneUpdate handles them
    // in a single update. That is the "arriving in one update" figure.
    appendDirect(m_options.held, 64);
    spinFor(m_form->lineFeed()->intervalMs() + 4);
    const auto [updateMs, paintMs] = timeOneUpdate();
    const long rssAfter = rssKiB();
    // These frames run with the full list still in place, which gives the large-list row of the
    // table.
    const auto f = frames(64);
    std::printf("    64-byte lines, list of %zu lines: %.2f ms update + %.2f ms paint\n",
                m_options.held, f.first, f.second);
    std::printf("  %zu lines arriving in one update: %.1f ms update + %.1f ms paint\n",
                m_options.held, updateMs, paintMs);
    std::printf("Window's memory for %zu 64-byte lines (store, model and view): RSS %+.1f "
                "bytes per line\n",
                m_options.held, double(rssAfter - rssBefore) * 1024.0 / double(m_options.held));
}

void WindowBench::paintCost()
{
    std::string bomb = "a"; // one letter and 799 combining acute accents: 1,599 bytes
    // Each of these loops stops before the next piece would take the string past 1600 bytes. The
    // number added in each test is the length in bytes of that piece.
    while (bomb.size() + 2 <= 1600)
        bomb += "\xcc\x81";
    std::string accented; // real text: a letter with two marks, many times
    while (accented.size() + 5 <= 1600)
        accented += "e\xcc\x81\xcc\xa3";
    std::string sixes; // as many marks as stay text on each letter
    while (sixes.size() + 13 <= 1600)
        sixes += "o\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85\xcc\x86";
    // ESP-IDF's log lines, as "Show as Colours" keeps them and as they read without codes.
    const std::string espText = "E (123456) wifi: connection to access point lost, reason 201";
    const std::string espColoured = "\x1b[0;31m" + espText + "\x1b[0m";
    std::string manyColours; // a colour change every few characters, 1600 bytes
    // The code number cycles through 200 values starting at 16, so neighbouring words get
    // different codes. The 20 leaves room for the longest piece.
    for (int i = 0; manyColours.size() + 20 <= 1600; ++i)
        manyColours += "\x1b[38;5;" + std::to_string(16 + i % 200) + "mword ";
    std::string manyPlain;
    for (int i = 0; manyPlain.size() + 5 <= 1600 - 11 * 80; ++i)
        manyPlain += "word ";
    const struct {
        const char *name;
        std::string text;
        bool highlighted = false; // with "Highlight Lines" on and the ready rules
    } kinds[] = {
        {"ESP-IDF lines without codes", espText},
        {"ESP-IDF lines, ready highlight rules on", espText, true},
        {"ESP-IDF lines, codes kept and drawn", espColoured},
        {"1600 bytes, a colour every word", manyColours},
        {"1600-byte ASCII lines", std::string(1600, 'x')},
        {"64-byte ASCII lines", std::string(64, 'x')},
        {"a letter and 799 combining marks", bomb},
        {"letters with two marks each, 1600 bytes", accented},
        {"letters with six marks each, 1600 bytes", sixes},
    };
    QListView *view = m_form->lb1();
    const LineDetails details{1700000000000, 0x7f000001, 40000};
    std::printf("GUI thread per paint of a screen of rows (median of 9 repaints of the list):\n");
    for (const auto &kind : kinds) {
        // The Highlight Lines action is set for each kind, so only the kind that asks for
        // highlighting is measured with the rules on.
        m_form->highlights()->onAction()->setChecked(kind.highlighted);
        m_form->btnClear()->click();
        spinFor(50);
        // 200 lines is more than one screen. They go straight into the store, an update is asked
        // for, and the wait runs past the feed's interval so the list is laid out and painted
        // before timing starts.
        for (int i = 0; i < 200; ++i)
            m_form->receiver().lines().appendLine(kind.text, details);
        m_form->lineFeed()->linesArrived();
        spinFor(m_form->lineFeed()->intervalMs() + 50);
        std::vector<double> paint;
        for (int i = 0; i < 9; ++i) {
            const std::uint64_t t0 = monoNs();
            // repaint() paints immediately instead of scheduling, so the time around it is one
            // full paint of the visible rows.
            view->viewport()->repaint();
            paint.push_back(double(monoNs() - t0) / 1e6);
        }
        // Rows shown is the viewport height divided by the first row's height, rounded up. For
        // example, 400 px with 18 px rows gives 23. max(1, …) keeps the division away from zero.
        const int rowHeight = std::max(1, view->sizeHintForRow(0));
        std::printf("  %-42s %7.2f ms (%d rows shown)\n", kind.name, percentile(paint, 0.5),
                    (view->viewport()->height() + rowHeight - 1) / rowHeight);
    }
    m_form->highlights()->onAction()->setChecked(false);
}

std::vector<WindowBench::CyclePoint> WindowBench::cycleTable(std::uint32_t rate,
                                                             const std::vector<QString> &texts)
{
    std::printf("\n64-byte datagrams at %uk/s by the cycle field's text, median of %d runs of "
                "%.1f s, each paired with a run at Cycle 0\n",
                rate / 1000, m_options.runs, m_options.durationMs / 1000.0);
    std::printf("%-24s | %9s %9s %7s %7s %5s %5s | %12s\n", "cycle text", "sent/s", "program/s",
                "loss%", "kdrop", "gui%", "rx%", "d pp cycle 0");
    std::vector<CyclePoint> points;
    for (const QString &text : texts) {
        std::vector<RunResult> runs;
        std::vector<double> gaps;
        // Odd runs do the Cycle 0 control first and even runs do it after, so neither side always
        // follows the other. Each pair gives one loss gap in percentage points.
        for (int run = 0; run < m_options.runs; ++run) {
            RunResult zero, mine;
            if (run % 2)
                zero = runCycle(rate, QStringLiteral("0"));
            mine = runCycle(rate, text);
            if (run % 2 == 0)
                zero = runCycle(rate, QStringLiteral("0"));
            gaps.push_back(mine.lossPercent() - zero.lossPercent());
            runs.push_back(mine);
        }
        // Keeps the median of the measured runs, ordered by loss since the rate is fixed, and the
        // median of the paired gaps.
        CyclePoint p{text, median(runs, rate), percentile(gaps, 0.5)};
        // Long texts are shortened. For example, a 30-character text prints as its first 12
        // characters followed by "... (30 chars)".
        QString shown = text.size() > 20
                            ? text.left(12) + QStringLiteral("... (%1 chars)").arg(text.size())
                            : text;
        std::printf("%-24s | %9.0f %9.0f %7.2f %7llu %5.0f %5.0f | %+12.2f\n",
                    ("\"" + shown + "\"").toUtf8().constData(), p.program.sentPerSecond(),
                    p.program.receivedPerSecond(), p.program.lossPercent(),
                    static_cast<unsigned long long>(p.program.socketDrops), 100 * p.program.guiCpu,
                    100 * p.program.restCpu, p.gapToZero);
        std::fflush(stdout);
        points.push_back(std::move(p));
    }
    // runCycle leaves the last text in the cycle field, so it is reset to 0 for the scenarios that
    // follow.
    m_form->neCycle()->setText(QStringLiteral("0"));
    return points;
}

WindowBench::RecordingPoint WindowBench::recordingTable(std::uint32_t rate, const QString &folder)
{
    std::printf("\n64-byte datagrams at %uk/s recorded to a plain text file on the local disk "
                "(%s), median of %d runs of %.1f s, each paired with a run without recording\n",
                rate / 1000, folder.toUtf8().constData(), m_options.runs,
                m_options.durationMs / 1000.0);
    std::printf("%-9s | %9s %9s %7s %7s %5s %5s | %8s %10s %11s\n", "recording", "sent/s",
                "program/s", "loss%", "kdrop", "gui%", "rx%", "d pp off", "file MB/s",
                "not written");
    RecordingPoint p;
    std::vector<RunResult> offs, ons;
    std::vector<double> gaps;
    std::vector<std::uint64_t> bytes;
    LineRecording *recording = m_form->recording();
    const auto recorded = [&](int run) {
        // Any file left from an earlier run under the same name is removed first, so the size read
        // afterwards is this run's alone.
        const QString name = folder + QStringLiteral("/ingest-%1.txt").arg(run);
        QFile::remove(name);
        // An error from start() is printed, but the run goes ahead and counts as a recorded run.
        const QString error = recording->start(name);
        if (!error.isEmpty())
            std::printf("  %s\n", error.toUtf8().constData());
        RunResult r = runCycle(rate, QStringLiteral("0"));
        // The status is read before stop(). The largest lag is kept as a maximum over runs, and
        // the unwritten count is summed over runs.
        const RecorderStatus status = recording->status();
        recording->stop();
        p.largestLagMs = std::max(p.largestLagMs, status.largestLagMs);
        p.notWritten += status.notWritten;
        bytes.push_back(QFileInfo(name).size());
        QFile::remove(name);
        return r;
    };
    for (int run = 0; run < m_options.runs; ++run) {
        RunResult off, on;
        if (run % 2)
            off = runCycle(rate, QStringLiteral("0"));
        on = recorded(run);
        if (run % 2 == 0)
            off = runCycle(rate, QStringLiteral("0"));
        gaps.push_back(on.lossPercent() - off.lossPercent());
        offs.push_back(off);
        ons.push_back(on);
    }
    p.off = median(offs, rate);
    p.on = median(ons, rate);
    p.gap = percentile(gaps, 0.5);
    // Median file size: the upper of the two middle values when the count is even, and 0 when no
    // run was made.
    std::sort(bytes.begin(), bytes.end());
    p.fileBytes = bytes.empty() ? 0 : bytes[bytes.size() / 2];
    // Prints the off row, then the on row. Only the on row carries the gap, the file rate and the
    // unwritten count.
    for (const auto &[name, r] : {std::pair{"off", &p.off}, std::pair{"on", &p.on}}) {
        const bool on = r == &p.on;
        std::printf("%-9s | %9.0f %9.0f %7.2f %7llu %5.0f %5.0f | ", name, r->sentPerSecond(),
                    r->receivedPerSecond(), r->lossPercent(),
                    static_cast<unsigned long long>(r->socketDrops), 100 * r->guiCpu,
                    100 * r->restCpu);
        if (on)
            std::printf("%+8.2f %10.2f %11llu\n", p.gap,
                        double(p.fileBytes) / 1e6 / (m_options.durationMs / 1000.0),
                        static_cast<unsigned long long>(p.notWritten));
        else
            std::printf("%8s %10s %11s\n", "", "", "");
    }
    std::printf("  the recorder's largest lag (a line's wait in memory until written): %lld ms\n",
                static_cast<long long>(p.largestLagMs));
    std::fflush(stdout);
    return p;
}

std::vector<WindowBench::CyclePoint> WindowBench::filterTable(std::uint32_t rate)
{
    std::printf("\n64-byte datagrams at %uk/s with a filter on, median of %d runs of %.1f s, "
                "each paired with a run without a filter\n",
                rate / 1000, m_options.runs, m_options.durationMs / 1000.0);
    std::printf("%-24s | %9s %9s %7s %7s %5s %5s | %12s\n", "filter", "sent/s", "program/s",
                "loss%", "kdrop", "gui%", "rx%", "d pp no filter");
    FilterBar *bar = m_form->pane()->filterBar();
    // Opens the filter, sets the criteria, emits criteriaChanged so the filter applies at once,
    // then closes the bar again.
    const auto setFilter = [&](const QString &pattern, bool regex) {
        m_form->filter()->open();
        bar->setCriteria(pattern, {}, regex, true);
        Q_EMIT bar->criteriaChanged();
        m_form->filter()->close();
    };
    const struct {
        QString pattern;
        bool regex;
    } filters[] = {{QString(), false},
                   {QStringLiteral("xyz"), false},
                   {QStringLiteral("[w-z][a-c]"), true}};
    std::vector<CyclePoint> points;
    for (const auto &filter : filters) {
        std::vector<RunResult> runs;
        std::vector<double> gaps;
        for (int run = 0; run < m_options.runs; ++run) {
            RunResult off, on;
            if (run % 2) {
                setFilter({}, false);
                off = runCycle(rate, QStringLiteral("0"));
            }
            // Pairing as in cycleTable, except that the filter is switched before each side of the
            // pair.
            setFilter(filter.pattern, filter.regex);
            on = runCycle(rate, QStringLiteral("0"));
            if (run % 2 == 0) {
                setFilter({}, false);
                off = runCycle(rate, QStringLiteral("0"));
            }
            gaps.push_back(on.lossPercent() - off.lossPercent());
            runs.push_back(on);
        }
        // Removes the filter after each pattern, so the next pattern's control run and later
        // scenarios see every line.
        setFilter({}, false);
        CyclePoint p{filter.pattern, median(runs, rate), percentile(gaps, 0.5)};
        const QString name = filter.pattern.isEmpty()
                                 ? QStringLiteral("none")
                                 : QStringLiteral("%1 \"%2\"")
                                       .arg(filter.regex ? QStringLiteral("regex")
                                                         : QStringLiteral("plain"),
                                            filter.pattern);
        std::printf("%-24s | %9.0f %9.0f %7.2f %7llu %5.0f %5.0f | %+12.2f\n",
                    name.toUtf8().constData(), p.program.sentPerSecond(),
                    p.program.receivedPerSecond(), p.program.lossPercent(),
                    static_cast<unsigned long long>(p.program.socketDrops), 100 * p.program.guiCpu,
                    100 * p.program.restCpu, p.gapToZero);
        std::fflush(stdout);
        points.push_back(std::move(p));
    }
    return points;
}

std::vector<long> WindowBench::clearRounds(std::size_t lines, int rounds)
{
    m_form->btnClear()->click();
    spinFor(100);
    malloc_trim(0);
    // Baseline RSS from an empty list with freed heap returned to the system.
    const long start = rssKiB();
    std::printf("\nRSS over %d rounds of %zu lines of 1400 bytes, each shown and then "
                "cleared: at start %.1f MB\n",
                rounds, lines, start / 1024.0);
    std::vector<long> after;
    for (int round = 1; round <= rounds; ++round) {
        // Stores the lines from a thread other than the GUI thread while the GUI thread keeps its
        // event loop turning below.
        std::thread writer([&] {
            std::string text(1400, 'r');
            const LineDetails details{1700000000000, 0x7f000001, 40000};
            ReceiverShared &shared = m_form->receiver();
            for (std::size_t i = 0; i < lines; ++i) {
                text[i % 1400] = char('a' + i % 26);
                shared.lines().storeLine(text, details);
            }
        });
        // Waits up to 60 s for the list to show at least as many rows as were stored, then joins
        // the writer. The second wait then asks for exactly that count.
        spinUntil([&] { return std::size_t(m_form->lines()->rowCount()) >= lines; }, 60000);
        writer.join();
        spinUntil([&] { return std::size_t(m_form->lines()->rowCount()) == lines; }, 10000);
        const long full = rssKiB();
        const std::uint64_t t0 = monoNs();
        m_form->btnClear()->click();
        // Clear runs inside click(), so this time is the full cost of Clear on the GUI thread.
        const double clearMs = double(monoNs() - t0) / 1e6;
        // Allows 200 ms after Clear before RSS is read, so each entry of the returned vector is
        // the memory left after one round.
        spinFor(200);
        after.push_back(rssKiB());
        std::printf("  round %d: %.1f MB with the lines, %.1f MB after Clear (Clear took %.1f "
                    "ms on the GUI thread)\n",
                    round, full / 1024.0, after.back() / 1024.0, clearMs);
    }
    return after;
}

double WindowBench::keyAnswer(std::size_t lines, std::size_t length)
{
    showFreshLines(lines, length);
    QListView *list = m_form->lb1();
    list->setFocus(Qt::OtherFocusReason);
    // Starts from the middle row, so the type-ahead search triggered by each key has lines on both
    // sides of the current row.
    list->setCurrentIndex(m_form->lines()->index(int(lines / 2)));
    spinFor(50);
    std::vector<double> times;
    for (const char letter : std::string("abcxyz")) {
        const QString text(QLatin1Char{letter});
        // Qt's letter key codes are consecutive, so 'x' gives Qt::Key_A + 23, which is Qt::Key_X.
        const int key = Qt::Key_A + (letter - 'a');
        const std::uint64_t t0 = monoNs();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(list, &press);
        QApplication::sendEvent(list, &release);
        // The time covers press, release and the events they queue.
        QCoreApplication::processEvents();
        times.push_back(double(monoNs() - t0) / 1e6);
        spinFor(20);
    }
    // Returns the slowest of the six keys; Pressure keeps it as keyMs.
    const double worst = percentile(times, 1.0);
    std::printf("Key typed into the list, %zu lines of %zu bytes held: median %.2f ms, "
                "slowest %.2f ms (6 keys)\n",
                lines, length, percentile(times, 0.5), worst);
    m_form->btnClear()->click();
    spinFor(100);
    return worst;
}

void WindowBench::showFreshLines(std::size_t lines, std::size_t length)
{
    m_form->btnClear()->click();
    spinFor(50);
    appendDirect(lines, length);
    m_form->lineFeed()->linesArrived();
    // Waits up to 20 s for the list to show exactly the requested number of lines.
    spinUntil([&] { return std::size_t(m_form->lines()->rowCount()) == lines; }, 20000);
}

WindowBench::WorkCost WindowBench::findAndSave(std::size_t lines, std::size_t length)
{
    WorkCost cost;
    showFreshLines(lines, length);
    spinFor(50);

    // The event loop's turns, timed one by one until done: the longest is what the window's
    // user waits at worst for an answer to a key or a repaint.
    const auto runUntil = [](const std::function<bool()> &done, double &longestMs) {
        const std::uint64_t start = monoNs();
        while (!done() && monoNs() - start < 60'000'000'000ull) {
            const std::uint64_t t0 = monoNs();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longestMs = std::max(longestMs, double(monoNs() - t0) / 1e6);
        }
        return double(monoNs() - start) / 1e6;
    };

    m_form->find()->open();
    const std::uint64_t t0 = monoNs();
    m_form->pane()->findBar()->textBox()->setText(QStringLiteral("xyz"));
    // Setting the text runs the first slice of the search, so its time is added to the total and
    // also counts toward the longest stall.
    double typed = double(monoNs() - t0) / 1e6; // the first slice runs as the text changes
    cost.findMs =
        typed + runUntil([&] { return m_form->find()->finder().isComplete(); }, cost.findLongestStallMs);
    cost.findLongestStallMs = std::max(cost.findLongestStallMs, typed);
    cost.matches = m_form->find()->finder().matchCount();
    m_form->find()->close();
    std::printf("Find typed with %zu lines of %zu bytes held: full count (%zu matches) after "
                "%.0f ms, the event loop waited %.1f ms at most\n",
                lines, length, cost.matches, cost.findMs, cost.findLongestStallMs);

    // The temporary directory and anything left in it are removed when dir goes out of scope at
    // the end of the method.
    QTemporaryDir dir;
    measureFilters(cost, dir.filePath(QStringLiteral("lines-for-rg.txt")), runUntil);

    // Each entry holds a reference into cost, so the loop writes each save's time straight into
    // its own field.
    const struct {
        SaveFormat format;
        const char *name;
        double &ms;
    } kinds[] = {{SaveFormat::PlainText, "plain text", cost.savePlainMs},
                 {SaveFormat::TabSeparated, "tab-separated", cost.saveTabsMs},
                 {SaveFormat::JsonLines, "JSON Lines", cost.saveJsonMs}};
    for (const auto &kind : kinds) {
        const QString name = dir.filePath(QStringLiteral("lines.txt"));
        const std::uint64_t s0 = monoNs();
        m_form->saver()->save(name, kind.format, false);
        // A save's time is the call itself plus the event-loop turns until the saver is no longer
        // busy. All three formats share one longest stall.
        kind.ms = double(monoNs() - s0) / 1e6 +
                  runUntil([&] { return !m_form->saver()->isBusy(); }, cost.saveLongestStallMs);
        const double megabytes = double(QFileInfo(name).size()) / 1e6;
        std::printf("Save of %zu lines of %zu bytes, %s: %.0f ms, %.1f MB\n", lines, length,
                    kind.name, kind.ms, megabytes);
        QFile::remove(name);
    }
    std::printf("  the event loop waited %.1f ms at most while saving\n", cost.saveLongestStallMs);
    // Boxes were recorded instead of shown since the constructor; any raised during Find or Save
    // are printed here.
    for (const auto &box : tk::takeRecordedBoxes())
        std::printf("  box: %s\n", qPrintable(box.text));
    m_form->btnClear()->click();
    spinFor(100);
    return cost;
}

void WindowBench::measureFilters(
    WorkCost &cost, const QString &fileName,
    const std::function<double(const std::function<bool()> &, double &)> &runUntil)
{
    // The same lines in a file, for ripgrep.
    const QString rg = QStandardPaths::findExecutable(QStringLiteral("rg"));
    // The file is written only when rg is found, because only rg reads it.
    if (!rg.isEmpty()) {
        SaveJob job;
        job.fileName = fileName;
        job.lines = m_form->lines()->shownLines();
        job.count = std::size_t(m_form->lines()->rowCount());
        saveLines(job);
    }
    cost.filters = {{"plain text", QStringLiteral("xyz"), false},
                    {"character class", QStringLiteral("[w-z][a-c]"), true}};
    FilterBar *bar = m_form->pane()->filterBar();
    for (WorkCost::FilterCost &filter : cost.filters) {
        m_form->filter()->open();
        // Sets the regex flag with an empty pattern and waits 30 ms first, so that typing the
        // pattern is the only step timed.
        bar->setCriteria({}, {}, filter.regex, true);
        spinFor(30);
        const std::uint64_t t0 = monoNs();
        bar->includeBox()->setText(filter.pattern); // the first slice runs as the text changes
        const double typed = double(monoNs() - t0) / 1e6;
        filter.ms = typed + runUntil([&] { return m_form->filter()->filter().isComplete(); },
                                     filter.longestStallMs);
        filter.longestStallMs = std::max(filter.longestStallMs, typed);
        filter.shown = std::size_t(m_form->lines()->rowCount());
        if (!rg.isEmpty()) {
            QProcess process;
            const std::uint64_t r0 = monoNs();
            // rg -c prints the number of matching lines, which is read back as rgCount.
            process.start(rg, {QStringLiteral("-c"), filter.pattern, fileName});
            process.waitForFinished(60000);
            filter.rgMs = double(monoNs() - r0) / 1e6;
            filter.rgCount = process.readAllStandardOutput().trimmed().toLongLong();
        }
        std::printf("Filter typed with %zu lines held, %s \"%s\": full count (%zu shown) after "
                    "%.0f ms, the event loop waited %.1f ms at most",
                    std::size_t(m_form->lines()->lineCount()), filter.what,
                    qPrintable(filter.pattern), filter.shown, filter.ms, filter.longestStallMs);
        if (filter.rgMs >= 0)
            std::printf("; rg -c: %lld in %.0f ms (x%.2f)\n", filter.rgCount, filter.rgMs,
                        filter.ms / filter.rgMs);
        else
            std::printf("; rg not installed\n");
        // Empties the include box before closing, so the next filter and later scenarios start
        // unfiltered.
        bar->includeBox()->clear();
        m_form->filter()->close();
        spinFor(30);
    }
    QFile::remove(fileName);
}

WindowBench::CollapseCost WindowBench::collapseRepeats(std::size_t lines, std::size_t length,
                                                       std::size_t repeat)
{
    CollapseCost cost;
    cost.repeat = repeat;
    m_form->btnClear()->click();
    spinFor(50);
    // With repeat set, each run of repeat consecutive lines is identical, which gives Collapse
    // Repeats runs of that length to merge.
    appendDirect(lines, length, repeat);
    m_form->lineFeed()->linesArrived();
    spinUntil([&] { return std::size_t(m_form->lines()->rowCount()) == lines; }, 20000);
    spinFor(50);

    QAction *collapse = m_form->filter()->collapseAction();
    const LineFilter &filter = m_form->filter()->filter();
    // Each turn of the event loop timed by the clock and by the GUI thread's processor time:
    // on a loaded machine the clock also counts the time other programs had the core.
    const auto turn = [&](const std::function<void()> &work) {
        // Times each turn by wall clock and by the GUI thread's CPU clock, and keeps the longest
        // of each.
        const std::uint64_t t0 = monoNs();
        const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        work();
        cost.longestStallMs = std::max(cost.longestStallMs, double(monoNs() - t0) / 1e6);
        cost.longestCpuMs =
            std::max(cost.longestCpuMs, (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0) * 1e3);
    };
    const std::uint64_t start = monoNs();
    const double cpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    // Ticking the action runs the first slice, so that step is timed as a turn of its own.
    turn([&] { collapse->setChecked(true); }); // the first slice runs as the option is ticked
    while (!filter.isComplete() && monoNs() - start < 60'000'000'000ull)
        turn([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
    cost.ms = double(monoNs() - start) / 1e6;
    cost.cpuMs = (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart) * 1e3;
    cost.rows = std::size_t(m_form->lines()->rowCount());
    cost.runs = filter.rows()->runCount();
    // Memory of the collapsed rows, per row shown and per line held. For example, 4,000,000 bytes
    // over 100,000 rows and a million lines gives 40 bytes a row and 4 a line.
    const double bytes = double(filter.rows()->bytesUsed());
    cost.bytesPerRow = cost.rows ? bytes / double(cost.rows) : 0;
    cost.bytesPerLine = bytes / double(lines);
    std::printf("Collapse Repeats ticked with %zu lines of %zu bytes held in runs of %zu: full "
                "count (%zu rows, %zu of them runs) after %.0f ms (%.0f ms of the GUI thread), "
                "the event loop waited %.1f ms at most (%.1f ms of the GUI thread); %.2f bytes "
                "a row, %.2f a line\n",
                lines, length, repeat, cost.rows, cost.runs, cost.ms, cost.cpuMs,
                cost.longestStallMs, cost.longestCpuMs, cost.bytesPerRow, cost.bytesPerLine);
    // Unticks Collapse Repeats before Clear, so later scenarios see every line.
    collapse->setChecked(false);
    m_form->btnClear()->click();
    spinFor(100);
    return cost;
}

WindowBench::SelectCost WindowBench::selectAllAndCopy(std::size_t lines, std::size_t length)
{
    SelectCost cost;
    showFreshLines(lines, length);
    QListView *list = m_form->lb1();
    list->setFocus(Qt::OtherFocusReason);
    spinFor(50);
    // Each key is sent as a press and a release, and the time includes the events they queue.
    const auto key = [&](int code, Qt::KeyboardModifiers modifiers) {
        const std::uint64_t t0 = monoNs();
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers);
        QApplication::sendEvent(list, &press);
        QApplication::sendEvent(list, &release);
        QCoreApplication::processEvents();
        return double(monoNs() - t0) / 1e6;
    };
    cost.selectAllMs = key(Qt::Key_A, Qt::ControlModifier);
    // Selected rows are counted from the selection model only when the pane holds a range;
    // otherwise the printed count is 0.
    const std::size_t selected = m_form->pane()->isRangeHeld()
                                     ? rowCount(selectedRowRuns(list->selectionModel()))
                                     : 0;
    cost.copyMs = key(Qt::Key_C, Qt::ControlModifier);
    const std::uint64_t p0 = monoNs();
    // The time taken here to read the clipboard text is printed as the cost of making the text
    // when pasted.
    const QString pasted = QGuiApplication::clipboard()->text();
    cost.pasteMs = double(monoNs() - p0) / 1e6;
    cost.pastedMegabytes = double(pasted.toUtf8().size()) / 1e6;
    std::printf("Ctrl+A with %zu lines of %zu bytes held: %.1f ms (%zu lines selected); Ctrl+C: "
                "%.1f ms; the text made when pasted: %.0f ms, %.1f MB\n",
                lines, length, cost.selectAllMs, selected, cost.copyMs, cost.pasteMs,
                cost.pastedMegabytes);
    // Empties the clipboard and sends Escape, so no large text or selection carries over to the
    // next scenario.
    QGuiApplication::clipboard()->clear();
    key(Qt::Key_Escape, Qt::NoModifier);
    m_form->btnClear()->click();
    spinFor(100);
    return cost;
}

std::vector<WindowBench::Point> WindowBench::table(std::size_t size, std::size_t held)
{
    std::printf("\n%zu-byte datagrams, %s, median of %d runs of %.1f s "
                "(kdrop: the kernel's drop count for the receiving socket)\n",
                size,
                held ? ("list holding " + std::to_string(held) + " lines").c_str() : "empty list",
                m_options.runs, m_options.durationMs / 1000.0);
    std::printf("%8s | %9s %9s %7s %7s %6s %5s %5s %6s | %9s %7s %7s %5s %6s | %6s %5s | %s\n",
                "offered", "sent/s", "program/s", "loss%", "kdrop", "order", "gui%", "rx%", "pf/s",
                "bare/s", "loss%", "kdrop", "rx%", "pf/s", "d pp", "p/b",
                "GUI timer late p50/p99/max ms");
    std::vector<Point> points;
    // A rate of 0 in the options means "as fast as possible"; only then is the sender's ceiling
    // measured, once for this size.
    const bool toMax =
        std::find(m_options.rates.begin(), m_options.rates.end(), 0u) != m_options.rates.end();
    const double ceiling = toMax ? senderCeiling(size) : 0;
    // The bare loop holds held lines too, so the reference starts from the same list size as the
    // program.
    auto reference = std::make_unique<BareLoop>(held);
    for (const std::uint32_t rate : m_options.rates) {
        std::vector<RunResult> programRuns, referenceRuns;
        std::vector<double> late;
        for (int run = 0; run < m_options.runs; ++run) {
            // Pairs alternate which side goes first, so neither always follows the other, and
            // whether the lateness probe runs: its 100 wakeups a second cost the GUI thread 1-4
            // % of a core on this kind of machine, so the GUI share is taken without it.
            const bool probe = run % 2 == 0;
            // The reference run goes first on odd runs and the program run on even runs. Both runs
            // of a pair share the same probe setting.
            if (run % 2)
                referenceRuns.push_back(runReference(*reference, rate, size, probe));
            programRuns.push_back(runProgram(rate, size, held, probe));
            // Lateness samples from all program runs are pooled, so the printed percentiles cover
            // every run, not just the median run.
            late.insert(late.end(), programRuns.back().lateMs.begin(),
                        programRuns.back().lateMs.end());
            if (run % 2 == 0)
                referenceRuns.push_back(runReference(*reference, rate, size, probe));
        }
        std::vector<double> gaps, ratios;
        // Gaps and ratios pair runs by index. A ratio is skipped when the reference received
        // nothing, to avoid dividing by zero.
        for (std::size_t i = 0; i < programRuns.size(); ++i) {
            gaps.push_back(programRuns[i].lossPercent() - referenceRuns[i].lossPercent());
            if (referenceRuns[i].received)
                ratios.push_back(programRuns[i].receivedPerSecond() /
                                 referenceRuns[i].receivedPerSecond());
        }
        Point p{rate, median(programRuns, rate), median(referenceRuns, rate),
                late, percentile(gaps, 0.5),     percentile(ratios, 0.5)};
        // The order check uses every program run, not only the median one: one out-of-order run
        // marks the row WRONG.
        for (const RunResult &r : programRuns)
            p.program.inOrder = p.program.inOrder && r.inOrder;
        // The GUI share is taken from runs without the probe when there are any, replacing the
        // median run's value.
        p.program.guiCpu = guiShare(programRuns);
        char offered[16];
        // Rates print in thousands. For example, 20000 prints as "20k".
        if (rate)
            std::snprintf(offered, sizeof offered, "%uk", rate / 1000);
        else
            std::snprintf(offered, sizeof offered, "max");
        std::printf(
            "%8s | %9.0f %9.0f %7.2f %7llu %6s %5.0f %5.0f %6.0f | %9.0f %7.2f %7llu %5.0f "
            "%6.0f | %+6.2f %5.2f | %.1f / %.1f / %.1f\n",
            offered, p.program.sentPerSecond(), p.program.receivedPerSecond(),
            p.program.lossPercent(), static_cast<unsigned long long>(p.program.socketDrops),
            p.program.inOrder ? "ok" : "WRONG", 100 * p.program.guiCpu, 100 * p.program.restCpu,
            p.program.faultsPerSecond, p.reference.receivedPerSecond(), p.reference.lossPercent(),
            static_cast<unsigned long long>(p.reference.socketDrops), 100 * p.reference.restCpu,
            p.reference.faultsPerSecond, p.lossGap, p.throughputRatio, percentile(late, 0.5),
            percentile(late, 0.99), percentile(late, 1.0));
        if (!rate) {
            // Loss means the receiver could not keep up; without it, whatever the sender
            // managed was the limit.
            const auto limit = [ceiling](const RunResult &r) {
                char text[96];
                std::snprintf(text, sizeof text, "sent %.2f of it, limit: %s",
                              ceiling > 0 ? r.sentPerSecond() / ceiling : 0.0,
                              r.lossPercent() > 1 ? "the receiver" : "the sender");
                return std::string(text);
            };
            std::printf("%8s   the sender alone into a socket nobody reads: %.0f/s; program %s; "
                        "bare loop %s\n",
                        "", ceiling, limit(p.program).c_str(), limit(p.reference).c_str());
        }
        std::fflush(stdout);
        points.push_back(std::move(p));
    }
    return points;
}

void WindowBench::snapshot(const QString &path)
{
    // Gives pending paints 100 ms, then grabs the window into an image saved at path. Qt picks the
    // image format from the file suffix.
    spinFor(100);
    m_form->grab().save(path);
}

std::uint64_t WindowBench::nextSeq(std::uint64_t span)
{
    // Returns the start of a range and moves past it plus a gap of a billion. For example,
    // starting at 0 with a span of 60,000 returns 0, and the next range starts at 1,000,060,000.
    // Ranges never overlap, so tally's range test rejects lines from other floods.
    const std::uint64_t first = m_seq;
    m_seq += span + 1000000000u;
    return first;
}

RunResult WindowBench::median(std::vector<RunResult> runs, std::uint32_t rate)
{
    // At a fixed rate the loss decides; as fast as possible, the throughput.
    std::sort(runs.begin(), runs.end(), [rate](const RunResult &a, const RunResult &b) {
        // At a fixed rate, runs are ordered by loss; at rate 0, by throughput. The element at
        // size/2 is the upper middle for an even count: with four runs, index 2.
        return rate ? a.lossPercent() < b.lossPercent()
                    : a.receivedPerSecond() < b.receivedPerSecond();
    });
    return runs[runs.size() / 2];
}

double WindowBench::guiShare(const std::vector<RunResult> &runs)
{
    std::vector<double> unprobed, all;
    for (const RunResult &r : runs) {
        all.push_back(r.guiCpu);
        if (!r.probed)
            unprobed.push_back(r.guiCpu);
    }
    // Falls back to all runs when every run had the probe on.
    return percentile(unprobed.empty() ? all : unprobed, 0.5);
}

void WindowBench::appendDirect(std::size_t lines, std::size_t length, std::size_t repeat,
                               std::string_view header)
{
    // The text starts with the header and is padded with 'p' to the requested length, always
    // keeping at least one byte after the header.
    std::string text(header);
    text.resize(std::max(length, header.size() + 1), 'p');
    LineDetails details{1700000000000, 0x7f000001, 40000};
    // The severity is worked out once, from the first text, and is shared by every line.
    details.severity = lineSeverity(text).bits();
    ReceiverShared &shared = m_form->receiver();
    const std::size_t body = text.size() - header.size();
    for (std::size_t i = 0; i < lines; ++i) {
        const std::size_t n = i / repeat;
        text[header.size() + n % body] = char('a' + n % 26);
        shared.lines().appendLine(text, details);
    }
}

void WindowBench::prepare(std::size_t held)
{
    // Clear comes first; when held is 0, the wait below only confirms that the list is empty.
    m_form->btnClear()->click();
    if (held) {
        appendDirect(held);
        m_form->lineFeed()->linesArrived();
    }
    // Waits up to 10 s for exactly held rows, then 30 ms more.
    spinUntil([&] { return std::size_t(m_form->lines()->rowCount()) == held; }, 10000);
    spinFor(30);
}

void WindowBench::drainProgram()
{
    std::size_t last = storeCount();
    QElapsedTimer stable;
    stable.start();
    // Done once the store has not grown for over 60 ms, the kernel holds no queued bytes for the
    // port, and the list shows every stored line. Gives up after 5 s.
    spinUntil(
        [&] {
            const std::size_t now = storeCount();
            if (now != last) {
                last = now;
                stable.restart();
            }
            return stable.elapsed() > 60 && counters(m_port).queuedBytes == 0 &&
                   std::size_t(m_form->lines()->rowCount()) == now;
        },
        5000);
}

template <typename Drain>
RunResult WindowBench::flood(int port, std::uint32_t rate, std::size_t size, bool probe,
                             std::uint64_t &firstSeq, Drain drain)
{
    RunResult r;
    const UdpSocketCounters before = counters(port);
    SendOrder order{std::uint32_t(port), rate, std::uint32_t(size),
                    std::uint32_t(m_options.durationMs), 0};
    // Reserves ten seconds' worth of sequence numbers at the given rate, or a hundred million when
    // sending as fast as possible.
    order.firstSeq = nextSeq(rate ? rate * 10ull : 100000000ull);
    firstSeq = order.firstSeq;
    // Thread CPU time here is the calling GUI thread's. restCpu is the process total minus that,
    // so it covers the receive thread and the rest.
    const double gui0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double all0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const long faults0 = minorFaults();
    // The lateness probe runs only while the sender runs, so its samples cover the flood alone.
    if (probe)
        m_lateness.start();
    const SendReport report = m_sender.flood(order);
    if (probe)
        r.lateMs = m_lateness.stop();
    // All counters are read before drain(), so the time spent waiting for the receiver to catch up
    // is not counted as load.
    const long faults = minorFaults() - faults0;
    const double gui = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - gui0;
    const double all = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - all0;
    drain();
    r.sent = report.sent;
    r.seconds = double(report.elapsedNs) / 1e9;
    r.faultsPerSecond = double(faults) / r.seconds;
    // CPU and fault counts are divided by the sender's own elapsed time, giving a share of one
    // core and a rate per second.
    r.guiCpu = gui / r.seconds;
    r.probed = probe;
    r.restCpu = (all - gui) / r.seconds;
    // Drops are the kernel's count after the drain minus before the flood.
    r.socketDrops = counters(port).drops - before.drops;
    return r;
}

RunResult WindowBench::runProgram(std::uint32_t rate, std::size_t size, std::size_t held,
                                  bool probe)
{
    prepare(held);
    // Lines already stored after prepare() are skipped by starting the tally at this index.
    const std::size_t base = storeCount();
    std::uint64_t firstSeq = 0;
    RunResult r = flood(m_port, rate, size, probe, firstSeq, [&] { drainProgram(); });
    const LineStore::Snapshot snapshot = m_form->receiver().lines().snapshot();
    // Counts only lines whose sequence lies in this flood's range, and checks their order.
    if (snapshot.lines)
        tally(r, firstSeq, base, snapshot.count,
              [&](std::size_t i) { return snapshot.lines->text(i); });
    return r;
}

RunResult WindowBench::runCycle(std::uint32_t rate, const QString &cycleText)
{
    // Calls QLineEdit's setText directly, so the text goes in exactly as given.
    m_form->neCycle()->QLineEdit::setText(cycleText); // as typed: not formatted
    prepare(0);
    const auto look = [this] { return m_form->receiver().lines().snapshot(); };
    const LineStore::Snapshot before = look();
    std::uint64_t firstSeq = 0;
    RunResult r = flood(m_port, rate, 64, true, firstSeq, [&] { drainProgram(); });
    const LineStore::Snapshot after = look();
    const double cycle = m_form->receiver().lines().cycleValue();
    // Lines removed by cycling are estimated as the cycle value times the clears during the flood.
    // For example, a cycle of 1000 with 3 clears adds 3000 to the change in count. A cycle value
    // below 1 adds nothing.
    const std::uint64_t cleared =
        cycle >= 1 ? std::uint64_t(cycle) * (after.clears - before.clears) : 0;
    // Here received is not checked against sequence numbers, and inOrder keeps its default.
    r.received = cleared + after.count - before.count;
    return r;
}

RunResult WindowBench::runReference(BareLoop &loop, std::uint32_t rate, std::size_t size,
                                    bool probe)
{
    // Trims the bare loop before the run and counts from its current size, so only this flood's
    // lines are tallied.
    loop.trim();
    const std::size_t base = loop.count();
    std::uint64_t firstSeq = 0;
    RunResult r = flood(loop.port(), rate, size, probe, firstSeq, [&] {
        // Until the socket is empty and the loop has stopped growing.
        std::size_t last = loop.count();
        QElapsedTimer stable;
        stable.start();
        spinUntil(
            [&] {
                const std::size_t now = loop.count();
                if (now != last) {
                    last = now;
                    stable.restart();
                }
                // Like drainProgram, except that there is no list to wait for.
                return stable.elapsed() > 60 && counters(loop.port()).queuedBytes == 0;
            },
            5000);
    });
    tally(r, firstSeq, base, loop.count(), [&](std::size_t i) { return loop.line(i); });
    return r;
}

void WindowBench::newestShown(int row)
{
    // An invalid current index gives row -1, which is ignored. Times are kept only while latency()
    // measures.
    if (m_measureDelay && row >= 0)
        m_shownAt.emplace_back(row, monoNs());
}

void WindowBench::collectDelays()
{
    // For each recorded jump of the current row, every row from the last one handled up to that
    // row is given the jump's time. Rows passed over by a jump still get a delay.
    int next = m_firstDelayRow;
    for (const auto &[row, at] : m_shownAt) {
        for (; next <= row; ++next) {
            const QByteArray text = m_form->lines()->lineText(next).toLatin1();
            std::uint64_t seq, stamp;
            // Rows whose text does not parse as a datagram get no delay. For the rest, the stamp
            // from the text is subtracted from the time the row was seen.
            if (parseDatagram(std::string_view(text.constData(), std::size_t(text.size())), seq,
                              stamp))
                m_delaysMs.push_back(double(at - stamp) / 1e6);
        }
    }
    // Cleared here, so the next latency run starts with no recorded rows.
    m_shownAt.clear();
}

std::size_t WindowBench::storeCount()
{
    return m_form->receiver().lines().lineCount();
}

} // namespace ingest
