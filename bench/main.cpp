// How many datagrams the real window takes in, compared with a bare receive loop of the same
// shape, at offered rates from 10k/s to "as fast as possible", and what that costs the GUI
// thread and memory. See README.md for what it measures and how to read the figures.
//
// sender.*       the process that sends the floods, and the datagrams' text
// bare_loop.*    the reference: one datagram per wait, without the window
// window_bench.* the window under test and every figure taken of it
// report.*       the goals the figures are held against
// measure.*      clocks, process figures and the event loop
#include "application.h"
#include "measure.h"
#include "options.h"
#include "report.h"
#include "sender.h"
#include "window_bench.h"

#include <QDir>

#include <cstdio>
#include <fstream>
#include <thread>

int main(int argc, char **argv)
{
    using namespace ingest;
    Options options;
    if (const int exitCode = parseOptions(argc, argv, options); exitCode >= 0)
        return exitCode;
    setvbuf(stdout, nullptr, _IOLBF, 0);

    // Fork before Qt starts any thread.
    Sender sender = startSender();
    if (sender.pid < 0)
        return 1;

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    tk::Application app(qtArgc, argv);

    long rmem = 0;
    std::ifstream("/proc/sys/net/core/rmem_default") >> rmem;
    std::printf("ingest: Vestrel's window against a bare receive loop; UDP to 127.0.0.1 from a "
                "separate sender process\n");
    std::printf("%u cores, net.core.rmem_default %ld bytes, load average at start: %s\n",
                std::thread::hardware_concurrency(), rmem, loadAverage().c_str());

    {
        WindowBench bench(options, sender);
        if (!bench.listening()) {
            std::printf("The window could not listen\n");
            sender.stop();
            return 1;
        }
        std::printf("\n");
        // Recorded files go to the working folder: the local disk, not a memory file system.
        const QString recordFolder = QDir::currentPath();
        if (options.recordingOnly) {
            const auto recording = bench.recordingTable(options.cycleRate, recordFolder);
            std::printf("\nGoals\n");
            printRecordingGoal(options, recording);
            std::printf("Load average at the end: %s\n", loadAverage().c_str());
            sender.stop();
            return 0;
        }
        if (options.collapseOnly) {
            const auto collapse = collapseCosts(bench);
            std::printf("\nGoals\n");
            printCollapseGoal(collapse);
            std::printf("Load average at the end: %s\n", loadAverage().c_str());
            sender.stop();
            return 0;
        }
        if (options.paintOnly) {
            bench.paintCost();
            sender.stop();
            return 0;
        }
        if (options.pressureOnly) {
            const Pressure pressure = underPressure(bench, options);
            std::printf("\nGoals\n");
            pressure.print(options);
            std::printf("Load average at the end: %s\n", loadAverage().c_str());
            sender.stop();
            return 0;
        }
        bench.idleCpu();
        bench.memoryPerLine();
        std::vector<WindowBench::Delay> delays;
        for (const std::uint32_t rate : {1000u, 50000u})
            delays.push_back(bench.latency(rate, "empty list"));
        const auto empty = bench.table(64, 0);
        std::vector<WindowBench::Point> large;
        if (options.large)
            large = bench.table(1400, 0);
        std::printf("\n");
        bench.frameCost();
        bench.paintCost();
        const Pressure pressure = underPressure(bench, options);
        std::printf("\n");
        bench.setLatencyHeld(options.held);
        const std::string holding = "list holding " + std::to_string(options.held) + " lines";
        for (const std::uint32_t rate : {1000u, 50000u})
            delays.push_back(bench.latency(rate, holding.c_str()));
        const auto held = bench.table(64, options.held);
        if (!options.snapshot.isEmpty())
            bench.snapshot(options.snapshot);
        const auto recording = bench.recordingTable(options.cycleRate, recordFolder);

        std::printf("\nGoals\n");
        printGoals(options, bench, empty, large, held, delays, pressure);
        printRecordingGoal(options, recording);
        std::printf("Load average at the end: %s\n", loadAverage().c_str());
    }
    sender.stop();
    return 0;
}
