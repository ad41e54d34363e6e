/*
 * Holds the benchmark's figures against their goals and prints one line per goal, ending in "met"
 * or "NOT met". underPressure runs the window's pressure measurements one after another and
 * gathers them into a Pressure; its print then checks each against a threshold. printGoals does
 * the same for the tables of floods by rate, printing only the tables that have points, and then
 * adds the pressure figures, memory per line and idle cost. Small helpers pick the worst point of
 * a table. A rate of 0 throughout stands for the sender's maximum.
 */
#include "report.h"

#include "measure.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace ingest
{

namespace
{

// Loss within 0.5 points of the bare loop's at every rate up to 100k/s.
double worstLossGap(const std::vector<WindowBench::Point> &points)
{
    // Rate 0 is the maximum rate and is left out of this goal. Starting at 0 means gaps below zero
    // report as 0: gaps 0.2, -0.1 and 0.7 at 10k, 50k and 200k/s give 0.2, since 200k/s is above
    // the limit.
    double worst = 0;
    for (const auto &p : points)
        if (p.rate && p.rate <= 100000)
            worst = std::max(worst, p.lossGap);
    return worst;
}

// The point at the sender's maximum, or null when --rates had no "max".
const WindowBench::Point *maxPoint(const std::vector<WindowBench::Point> &points)
{
    for (const auto &p : points)
        if (!p.rate)
            return &p;
    return nullptr;
}

// The flood where the GUI thread took the largest share of a core, and that share.
std::pair<std::uint32_t, double> busiestGui(const std::vector<WindowBench::Point> &points)
{
    // Starting at -1 makes the first point always count; printGoals only passes tables that have
    // points.
    std::pair<std::uint32_t, double> worst{0, -1};
    for (const auto &p : points)
        if (p.program.guiCpu > worst.second)
            worst = {p.rate, p.program.guiCpu};
    return worst;
}

// The flood with the latest GUI timer at the 99th percentile, and that lateness.
std::pair<std::uint32_t, double> latestTimer(const std::vector<WindowBench::Point> &points)
{
    std::pair<std::uint32_t, double> worst{0, -1};
    for (const auto &p : points)
        if (percentile(p.lateMs, 0.99) > worst.second)
            worst = {p.rate, percentile(p.lateMs, 0.99)};
    return worst;
}

std::string rateText(std::uint32_t rate)
{
    // Whole thousands by integer division: 50000 gives "50k/s", 12500 gives "12k/s", and 0 gives
    // "max".
    return rate ? std::to_string(rate / 1000) + "k/s" : std::string("max");
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT met";
}

} // namespace

void Pressure::print(const Options &options) const
{
    double cycleGap = 0;
    // The "0" row runs Cycle 0 against Cycle 0: it shows the noise, and is no case of the goal.
    for (const auto &c : cycles)
        if (c.text != QLatin1String("0"))
            cycleGap = std::max(cycleGap, c.gapToZero);
    std::printf("  loss at %uk/s with Cycle 1, 5000 and unreadable texts within 0.5 pp of "
                "Cycle 0: worst %+.2f pp, %s\n",
                options.cycleRate / 1000, cycleGap, verdict(cycleGap <= 0.5));
    double filterGap = 0;
    // The first row runs without a filter against without: the noise, no case of the goal.
    for (const auto &f : filters)
        if (!f.text.isEmpty())
            filterGap = std::max(filterGap, f.gapToZero);
    std::printf("  loss at %uk/s with a filter on within 0.5 pp of none: worst %+.2f pp, %s\n",
                options.cycleRate / 1000, filterGap, verdict(filterGap <= 0.5));
    // Each Clear's RSS in KiB is compared with the first one's, and a lower RSS counts as 0. For
    // 120000, 121500 and 119000 KiB the spread is 1500 KiB, printed as +1.5 MB against a goal of
    // 8192 KiB. With no rounds the loop never runs and the spread stays 0.
    long spread = 0;
    for (const long kib : cleared)
        spread = std::max(spread, kib - cleared.front());
    std::printf("  RSS after each Clear within 8 MB of the first: %+.1f MB at most, %s\n",
                spread / 1024.0, verdict(spread <= 8 * 1024));
    std::printf("  a key typed with 1000000 lines of 1400 bytes answered within 100 ms: %.2f "
                "ms, %s\n",
                keyMs, verdict(keyMs <= 100));
    std::printf("  find over 1000000 lines: full count after %.0f ms, the window answered "
                "within %.1f ms meanwhile; save of 1000000 lines: %.0f ms plain, %.0f ms "
                "tab-separated, %.0f ms JSON Lines, the window answered within %.1f ms "
                "meanwhile\n",
                work.findMs, work.findLongestStallMs, work.savePlainMs, work.saveTabsMs,
                work.saveJsonMs, work.saveLongestStallMs);
    for (const auto &filter : work.filters) {
        // Within half a second, and within twice ripgrep's count where it is installed.
        const bool met = filter.ms <= 500 && (filter.rgMs < 0 || filter.ms <= 2 * filter.rgMs) &&
                         filter.longestStallMs <= 20;
        std::printf("  filter over 1000000 lines, %s: full count after %.0f ms (rg -c: %s), the "
                    "window answered within %.1f ms meanwhile (goal 500 ms, 2 x rg, 20 ms): %s\n",
                    filter.what, filter.ms,
                    filter.rgMs < 0 ? "not installed"
                                    : qPrintable(QStringLiteral("%1 ms").arg(filter.rgMs, 0, 'f', 0)),
                    filter.longestStallMs, verdict(met));
    }
    // The slower of the two keys decides the verdict; the paste time is printed but held against
    // no goal.
    const double keys = std::max(selection.selectAllMs, selection.copyMs);
    std::printf("  Ctrl+A and Ctrl+C over 1000000 lines answered within 100 ms: %.1f ms and "
                "%.1f ms, %s (the text is made when pasted: %.0f ms)\n",
                selection.selectAllMs, selection.copyMs, verdict(keys <= 100),
                selection.pasteMs);
    printCollapseGoal(collapse);
}

std::vector<WindowBench::CollapseCost> collapseCosts(WindowBench &bench)
{
    // Runs of 1 and runs of 10 repeated lines, each over a million lines of 64 bytes.
    return {bench.collapseRepeats(1000000, 64, 1), bench.collapseRepeats(1000000, 64, 10)};
}

void printCollapseGoal(const std::vector<WindowBench::CollapseCost> &collapse)
{
    for (const auto &c : collapse) {
        // The window answers within 20 ms; the rows cost 4 bytes each, a run 12 more (42 runs
        // to a 512-byte block), and the last chunk's and block's spare room a little.
        const double rows = double(std::max<std::size_t>(c.rows, 1));
        const double budget =
            4.0 + 512.0 / 42.0 * double(c.runs) / rows + (65536.0 + 1024.0) / rows;
        const bool met = c.longestStallMs <= 20 && c.bytesPerRow <= budget;
        std::printf("  Collapse Repeats over 1000000 lines in runs of %zu: full count (%zu rows) "
                    "after %.0f ms, the window answered within %.1f ms meanwhile (%.1f ms of "
                    "processor time), %.2f bytes a row (goal 20 ms, 4 bytes a row and a few a "
                    "run): %s\n",
                    c.repeat, c.rows, c.ms, c.longestStallMs, c.longestCpuMs, c.bytesPerRow,
                    verdict(met));
    }
}

Pressure underPressure(WindowBench &bench, const Options &options)
{
    Pressure p;
    // Each measurement runs to its end before the next starts, in this order, on the same window.
    p.keyMs = bench.keyAnswer(1000000, 1400);
    p.work = bench.findAndSave(1000000, 64);
    p.selection = bench.selectAllAndCopy(1000000, 64);
    p.collapse = collapseCosts(bench);
    // Three rounds of 300000 lines, each leaving one RSS figure after its Clear.
    p.cleared = bench.clearRounds(300000, 3);
    p.filters = bench.filterTable(options.cycleRate);
    // "0" is the baseline the other rows' gaps are taken against; the last text is 400 sevens
    // followed by x.
    p.cycles = bench.cycleTable(options.cycleRate,
                                {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("5000"),
                                 QStringLiteral("5*"), QString(400, QLatin1Char('7')) + 'x'});
    return p;
}

void printRecordingGoal(const Options &options, const WindowBench::RecordingPoint &recording)
{
    std::printf("  loss at %uk/s with recording on within 0.5 pp of recording off: %+.2f pp, "
                "%s; lines not written %llu, the recorder's largest lag %lld ms\n",
                options.cycleRate / 1000, recording.gap, verdict(recording.gap <= 0.5),
                static_cast<unsigned long long>(recording.notWritten),
                static_cast<long long>(recording.largestLagMs));
}

void printGoals(const Options &options, const WindowBench &bench,
                const std::vector<WindowBench::Point> &empty,
                const std::vector<WindowBench::Point> &large,
                const std::vector<WindowBench::Point> &held,
                const std::vector<WindowBench::Delay> &delays, const Pressure &pressure)
{
    const std::string holding = "holding " + std::to_string(options.held) + " lines";
    struct Table {
        std::string name;
        // A reference into the caller's vectors, which outlive tables because it exists only
        // during this call.
        const std::vector<WindowBench::Point> &points;
    };
    const std::vector<Table> tables{{"64-byte empty list", empty},
                                    {"1400-byte empty list", large},
                                    {"64-byte " + holding, held}};
    // Prints one goal across the tables. A table without points, such as the 1400-byte one under
    // --no-large, is skipped, and the "; " separator only starts after the first table printed.
    const auto each = [&](const char *goal, auto figure) {
        std::printf("  %s:", goal);
        const char *separator = " ";
        for (const Table &t : tables) {
            if (t.points.empty())
                continue;
            std::printf("%s%s %s", separator, t.name.c_str(), figure(t.points).c_str());
            separator = "; ";
        }
        std::printf("\n");
    };
    // Formats into 128 bytes; snprintf cuts any longer text to fit.
    const auto text = [](const char *format, auto... values) {
        char out[128];
        std::snprintf(out, sizeof out, format, values...);
        return std::string(out);
    };

    each("loss up to 100k/s within 0.5 pp of the bare loop's", [&](const auto &points) {
        const double gap = worstLossGap(points);
        return text("worst %+.2f pp, %s", gap, verdict(gap <= 0.5));
    });
    each("at the sender's maximum, at least 1.0x the bare loop's lines per second",
         [&](const auto &points) {
             const WindowBench::Point *p = maxPoint(points);
             return p ? text("%.2f, %s", p->throughputRatio, verdict(p->throughputRatio >= 1.0))
                      : std::string("not measured (no max rate)");
         });
    each("at the sender's maximum, loss at most the bare loop's + 1 pp", [&](const auto &points) {
        const WindowBench::Point *p = maxPoint(points);
        return p ? text("%+.2f pp, %s", p->lossGap, verdict(p->lossGap <= 1.0))
                 : std::string("not measured (no max rate)");
    });
    each("GUI thread at most 5 % of a core during any flood", [&](const auto &points) {
        // The share is a fraction of one core, so the 5 % goal is 0.05.
        const auto [rate, share] = busiestGui(points);
        return text("%.1f %% at %s, %s", 100 * share, rateText(rate).c_str(),
                    verdict(share <= 0.05));
    });
    each("GUI timer lateness p99 under 50 ms during any flood", [&](const auto &points) {
        const auto [rate, late] = latestTimer(points);
        return text("%.1f ms at %s, %s", late, rateText(rate).c_str(), verdict(late < 50));
    });
    std::printf("  send to shown p99 under 100 ms:");
    const char *separator = " ";
    for (const WindowBench::Delay &d : delays) {
        // d.held chooses which list the delay was measured with; the rate prints in thousands.
        std::printf("%s%uk/s %s %.1f ms, %s", separator, d.rate / 1000,
                    d.held ? holding.c_str() : "empty list", d.p99, verdict(d.p99 < 100));
        separator = "; ";
    }
    std::printf("\n");

    // 14 bytes are taken off the measured bytes per line, and the rest is held against the 80-byte
    // goal: 90.0 gives 76.0, which is met.
    const double textAndIndex = bench.bytesPerLine() - 14;
    std::printf("  at most 80 bytes per 64-byte line for text and index (+16 for time and "
                "sender): %.1f + 14, %s\n",
                textAndIndex, verdict(textAndIndex <= 80));
    pressure.print(options);
    // The bare waiting thread's share is printed for comparison only; the idle percent alone
    // decides the verdict.
    std::printf("  idle listening below 1%% of one core: %.2f %% (a bare thread waiting in 50 ms "
                "steps: %.2f %%), %s\n",
                bench.idlePercent(), bench.bareWaitingPercent(), verdict(bench.idlePercent() < 1));
}

} // namespace ingest
