/*
 * Reads the command line into Options, keeping each default a flag leaves alone and returning -1
 * when the benchmark should go on. Flags are taken left to right, so a later flag overrides an
 * earlier one that set the same field. Numeric values are raised to a floor instead of rejected.
 * Anything unrecognised stops the run after the usage text is printed.
 */
#include "options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace ingest
{

namespace
{

// Splits a comma-separated list, reading "max" as 0, the rate that means as fast as possible:
// "10000,max" gives {10000, 0}. std::stoul throws on an item that is not a number.
std::vector<std::uint32_t> parseRates(const char *text)
{
    std::vector<std::uint32_t> rates;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        rates.push_back(item == "max" ? 0u : std::uint32_t(std::stoul(item)));
    return rates;
}

void usage()
{
    std::printf(
        "Usage: ingest [--duration MS] [--runs N] [--rates 10000,50000,max] "
        "[--held LINES] [--no-large] [--cycle-rate N] [--pressure] [--recording] [--collapse] "
        "[--paint] [--snapshot PNG] [--quick]\n"
        "  --duration MS  length of one flood (default 1000)\n"
        "  --runs N       floods per point, the median is shown (default 3)\n"
        "  --rates LIST   offered datagrams per second; max: as fast as possible\n"
        "                 (default 10000,20000,50000,100000,200000,max)\n"
        "  --held LINES   lines in the list for the second 64-byte table (default "
        "1000000)\n"
        "  --no-large     skip the 1400-byte table\n"
        "  --cycle-rate N rate of the table by cycle text (default 100000)\n"
        "  --pressure     only a key with a million long lines, Clear rounds and the "
        "table by cycle text\n"
        "  --recording    only the table with recording on and off at the cycle rate\n"
        "  --collapse     only Collapse Repeats over a million lines\n"
        "  --paint        only the paint of a screen of rows by kind of line\n"
        "  --snapshot PNG save a picture of the window after the last table\n"
        "  --quick        one run per point, rates 10000,100000,max, no 1400-byte table\n");
}

} // namespace

int parseOptions(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A value flag that is the last argument has nothing to read, so it falls through to the
        // usage text and exit code 2.
        const bool hasValue = i + 1 < argc;
        // atoi gives 0 for text, so "--duration x" ends up at the 100 ms floor, as does any
        // duration below it.
        if (arg == "--duration" && hasValue)
            options.durationMs = std::max(100, std::atoi(argv[++i]));
        else if (arg == "--runs" && hasValue)
            options.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--rates" && hasValue)
            options.rates = parseRates(argv[++i]);
        else if (arg == "--held" && hasValue)
            options.held = std::size_t(std::max(1LL, std::atoll(argv[++i])));
        else if (arg == "--cycle-rate" && hasValue)
            options.cycleRate = std::uint32_t(std::max(1000L, std::atol(argv[++i])));
        else if (arg == "--snapshot" && hasValue)
            options.snapshot = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--pressure")
            options.pressureOnly = true;
        else if (arg == "--recording")
            options.recordingOnly = true;
        else if (arg == "--collapse")
            options.collapseOnly = true;
        else if (arg == "--paint")
            options.paintOnly = true;
        else if (arg == "--no-large")
            options.large = false;
        else if (arg == "--quick") {
            // These take effect where --quick stands: "--quick --runs 5" runs 5 times, but "--runs
            // 5 --quick" runs once.
            options.runs = 1;
            options.rates = {10000, 100000, 0};
            options.large = false;
        } else {
            usage();
            // Only --help and -h count as a successful stop; any other unknown argument exits with
            // 2.
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }
    // Every argument was read, so main goes on to measure.
    return -1;
}

} // namespace ingest
