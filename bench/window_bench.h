#pragma once

#include "measure.h"
#include "options.h"
#include "run_result.h"
#include "sender.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <cstdint>
#include <memory>
#include <utility>
#include <string_view>
#include <vector>

class TForm1;

namespace ingest
{

class BareLoop;

// The window under test: the real TForm1 with its view, model, store, receive thread and cycle
// field, driven the way a user and a sender would, and every figure the benchmark takes of it.
// Each flood at the window is paired with one at the bare loop (bare_loop.h).
class WindowBench
{
public:
    // Opens the window on the offscreen platform and listens on a port the system picks.
    WindowBench(const Options &options, Sender &sender);
    ~WindowBench();
    WindowBench(const WindowBench &) = delete;
    WindowBench &operator=(const WindowBench &) = delete;

    bool listening() const { return m_port > 0; }

    void idleCpu();

    void memoryPerLine();

    // Delay from the send stamp to the line being the selected newest row of the view, for
    // every line of 3 s at `rate` datagrams per second.
    struct Delay {
        std::uint32_t rate = 0;
        std::size_t held = 0;
        double p50 = 0, p99 = 0;
    };
    Delay latency(std::uint32_t rate, const char *label);

    // How fast the sender goes on its own: datagrams of `size` bytes as fast as it can into a
    // socket that nobody reads, median of the runs, in datagrams per second.
    double senderCeiling(std::size_t size);

    // What one view update costs on the GUI thread, with an empty list and with many lines.
    void frameCost();
    // What painting a screen of rows costs, by the kind of line on it: plain text, combining
    // marks piled on one letter.
    void paintCost();

    // Loss at one rate with the cycle field's text as typed: each setting's run is paired
    // with a run at Cycle 0 right before or after it. Lines the cycle cleared cannot be
    // counted afterwards, so a run counts what was stored: the cycle times the clears, plus
    // the lines left.
    struct CyclePoint {
        QString text;
        RunResult program;
        double gapToZero = 0; // median over the pairs of this loss minus Cycle 0's, in points
    };

    std::vector<CyclePoint> cycleTable(std::uint32_t rate, const std::vector<QString> &texts);
    // Loss at `rate` with a filter on (plain text, a character class), each paired with a run
    // without a filter; the point's text names the filter ("" for the pair of two runs
    // without one, which shows the noise).
    std::vector<CyclePoint> filterTable(std::uint32_t rate);

    // Loss at one rate of 64-byte datagrams with every line recorded to a file in folder (on
    // the local disk), each run paired with one without recording right before or after it.
    struct RecordingPoint {
        RunResult off, on;
        double gap = 0;                // median over the pairs of on's loss minus off's
        std::int64_t largestLagMs = 0; // the recorder's, over all runs
        std::uint64_t notWritten = 0;  // over all runs
        std::uint64_t fileBytes = 0;   // of the median run
    };
    RecordingPoint recordingTable(std::uint32_t rate, const QString &folder);

    // Rounds of many 1400-byte lines appended by a thread of their own (as the receive thread
    // appends them), shown, then cleared: the process's size after each Clear.
    std::vector<long> clearRounds(std::size_t lines, int rounds);

    // The time a key typed into the list takes to be answered (the key's events and the
    // repaint that follows), with `lines` lines of `length` bytes held.
    double keyAnswer(std::size_t lines, std::size_t length);

    // Find and save over `lines` lines of `length` bytes held: the time to the full count of a
    // search typed into the find strip and the longest the event loop waited meanwhile, and
    // the time a save of every line takes, plain and tab-separated.
    struct WorkCost {
        double findMs = 0;
        double findLongestStallMs = 0;
        std::size_t matches = 0;
        double savePlainMs = 0;
        double saveTabsMs = 0;
        double saveJsonMs = 0;
        double saveLongestStallMs = 0;
        // A filter typed into the filter strip over the same lines: plain text and a
        // character-class pattern, the time to the full count and the longest wait of the event
        // loop; ripgrep's count of the same pattern in the same lines in a file (negative when
        // ripgrep is not installed).
        struct FilterCost {
            const char *what = "";
            QString pattern;
            bool regex = false;
            double ms = 0;
            double longestStallMs = 0;
            std::size_t shown = 0;
            double rgMs = -1;
            long long rgCount = -1;
        };
        std::vector<FilterCost> filters;
    };
    WorkCost findAndSave(std::size_t lines, std::size_t length);
    void measureFilters(
        WorkCost &cost, const QString &fileName,
        const std::function<double(const std::function<bool()> &, double &)> &runUntil);

    // Collapse Repeats ticked with `lines` lines of `length` bytes held, in runs of `repeat`
    // equal lines (1: no two neighbours alike): the time to the full count, the longest wait
    // of the event loop meanwhile, the rows and the bytes the rows take.
    struct CollapseCost {
        std::size_t repeat = 1;
        double ms = 0;
        double cpuMs = 0; // the GUI thread's processor time
        double longestStallMs = 0;
        double longestCpuMs = 0; // of the GUI thread in the longest turn by that measure
        std::size_t rows = 0;
        std::size_t runs = 0;
        double bytesPerRow = 0;
        double bytesPerLine = 0;
    };
    CollapseCost collapseRepeats(std::size_t lines, std::size_t length, std::size_t repeat);

    // Ctrl+A and Ctrl+C typed into the list with `lines` lines of `length` bytes held: the
    // time each key takes to be answered (its events and the repaint), and the time the
    // copied text takes to be made when it is pasted (read from the clipboard).
    struct SelectCost {
        double selectAllMs = 0;
        double copyMs = 0;
        double pasteMs = 0;
        double pastedMegabytes = 0;
    };
    SelectCost selectAllAndCopy(std::size_t lines, std::size_t length);

    struct Point {
        std::uint32_t rate;
        RunResult program, reference;
        std::vector<double> lateMs;
        // Medians over the pairs of runs made one after the other, so that a change in the
        // machine's other load falls on both sides of a comparison.
        double lossGap = 0;         // program's loss minus the bare loop's, in points
        double throughputRatio = 0; // program's received per second over the bare loop's
    };

    // With rate 0 ("max") in the rates, the sender's ceiling is measured first and each max
    // row says whether the sender or the receiver set the limit.
    std::vector<Point> table(std::size_t size, std::size_t held);

    void snapshot(const QString &path);

    double idlePercent() const { return m_idlePercent; }
    double bareWaitingPercent() const { return m_bareWaitingPercent; }
    double bytesPerLine() const { return m_bytesPerLine; }
    void setLatencyHeld(std::size_t held) { m_latencyHeld = held; }

private:
    std::uint64_t nextSeq(std::uint64_t span);

    static RunResult median(std::vector<RunResult> runs, std::uint32_t rate);
    // The GUI thread's share: the median of the runs without the lateness probe, if any.
    static double guiShare(const std::vector<RunResult> &runs);

    // Appends lines straight into the store, without the cycle rule and without telling the
    // window: the caller shows them when it wants.
    // Lines of length bytes in runs of `repeat` equal lines, starting with header when one is
    // given, each with the severity its header gives, as the receive thread stores it.
    void appendDirect(std::size_t lines, std::size_t length = 64, std::size_t repeat = 1,
                      std::string_view header = {});
    // After a Clear, lines of length appended directly and shown in the list.
    void showFreshLines(std::size_t lines, std::size_t length);

    // One view update on the GUI thread, in ms: linesArrived() (the model's and the view's
    // update), then the layout and paint that follow in the event loop.
    std::pair<double, double> timeOneUpdate();

    // An empty list, or exactly `held` lines in it, shown by the view.
    void prepare(std::size_t held);

    std::size_t storeCount();

    // Until the socket is empty, the store has stopped growing and the view shows it all.
    void drainProgram();

    // One flood at a port, measured alike for the window and the bare loop: the sender's
    // report, the CPU of the GUI thread and of the rest, page faults, the socket's drops.
    // With probe, the 10 ms lateness timer runs on the GUI thread; both runs of a pair have it
    // or not, so both share the machine alike. drain() returns once the receiver has taken
    // everything.
    template <typename Drain>
    RunResult flood(int port, std::uint32_t rate, std::size_t size, bool probe,
                    std::uint64_t &firstSeq, Drain drain);

    RunResult runProgram(std::uint32_t rate, std::size_t size, std::size_t held, bool probe);

    RunResult runCycle(std::uint32_t rate, const QString &cycleText);

    RunResult runReference(BareLoop &loop, std::uint32_t rate, std::size_t size, bool probe);

    void newestShown(int row);
    // The delays of the rows recorded by newestShown(), read from the store after the flood.
    void collectDelays();

    const Options &m_options;
    Sender &m_sender;
    std::unique_ptr<TForm1> m_form;
    int m_port = 0;
    std::uint64_t m_seq = 1;
    LatenessProbe m_lateness;
    bool m_measureDelay = false;
    // (newest row, ns) at each change of the selected row while a delay is measured; the lines
    // are read afterwards, so the measurement adds nothing to the GUI thread's work.
    std::vector<std::pair<int, std::uint64_t>> m_shownAt;
    int m_firstDelayRow = 0;
    std::vector<double> m_delaysMs;
    std::size_t m_latencyHeld = 0;
    double m_idlePercent = 0;
    double m_bareWaitingPercent = 0;
    double m_bytesPerLine = 0;
};

} // namespace ingest
