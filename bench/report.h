#pragma once

#include "options.h"
#include "window_bench.h"

#include <vector>

namespace ingest
{

// The figures under pressure: a key typed with a million long lines held, memory after
// rounds of many lines and Clear, and loss by the cycle field's text.
struct Pressure {
    double keyMs = 0;
    WindowBench::WorkCost work;
    WindowBench::SelectCost selection;
    std::vector<long> cleared; // KiB after each Clear
    std::vector<WindowBench::CyclePoint> cycles;
    std::vector<WindowBench::CyclePoint> filters; // loss with a filter on, by filter
    std::vector<WindowBench::CollapseCost> collapse; // Collapse Repeats, by run length

    // Its lines of the goals.
    void print(const Options &options) const;
};

Pressure underPressure(WindowBench &bench, const Options &options);

// Collapse Repeats over a million lines of 64 bytes: no repeats, and runs of ten.
std::vector<WindowBench::CollapseCost> collapseCosts(WindowBench &bench);
// Their lines of the goals.
void printCollapseGoal(const std::vector<WindowBench::CollapseCost> &collapse);

// The goals of a full run, each with its figure and whether it was met.
void printGoals(const Options &options, const WindowBench &bench,
                const std::vector<WindowBench::Point> &empty,
                const std::vector<WindowBench::Point> &large,
                const std::vector<WindowBench::Point> &held,
                const std::vector<WindowBench::Delay> &delays, const Pressure &pressure);

// The goal of recording: loss within 0.5 pp of recording off, nothing left unwritten, and
// the recorder's lag.
void printRecordingGoal(const Options &options, const WindowBench::RecordingPoint &recording);

} // namespace ingest
