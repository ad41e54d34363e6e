// How long find and save take over a million lines of 64 and of 1400 bytes, and what reading
// each line's severity costs the receive thread, without the window: a program that prints figures,
// run by hand after a change to LineFinder or saveLines (build/bench/line_measure: about half a
// minute, 1.4 GB of memory at its peak and a temporary file of as much). It checks only that the
// work was done: every line searched, the same matches in slices as at once, the file saved.
// bench/ingest --pressure measures the same work through the window.
#include "line_finder.h"
#include "line_save.h"
#include "line_severity.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr std::size_t kLines = 1000000;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Log lines of one length: one in a thousand is a warning, one in ten has a degree sign.
std::unique_ptr<LineStore> logLines(std::size_t length)
{
    auto store = std::make_unique<LineStore>();
    std::string filler;
    while (filler.size() < length)
        filler += " lorem ipsum dolor sit amet, consectetur adipiscing elit";
    for (std::size_t i = 0; i < kLines; ++i) {
        std::string line = "2024-05-01 12:00:00.123 sensor-" + std::to_string(i % 97) +
                           (i % 1000 == 7 ? " WARNING overheat"
                            : i % 10 == 3 ? " 21.5 \xc2\xb0"
                                            "C"
                                          : " INFO temperature 21.5 C");
        line += filler;
        line.resize(length);
        LineDetails details{1714564987123 + std::int64_t(i / 200), 0xC0A80114, 5000};
        store->append(line, details);
    }
    return store;
}

// Each search twice: at once, and in slices of 8 ms as the window runs it between frames.
bool measureFind(const LineStore::Snapshot &snapshot, std::size_t length)
{
    const struct {
        const char *what;
        QString text;
        Qt::CaseSensitivity sensitivity;
    } searches[] = {
        {"ASCII with case", QStringLiteral("overheat"), Qt::CaseSensitive},
        {"ASCII without case", QStringLiteral("OVERHEAT"), Qt::CaseInsensitive},
        {"ASCII absent", QStringLiteral("no such text"), Qt::CaseInsensitive},
        {"with a degree sign",
         QString::fromUtf8("\xc2\xb0"
                           "C"),
         Qt::CaseSensitive},
        {"a degree sign alone", QString::fromUtf8("\xc2\xb0"), Qt::CaseInsensitive},
    };
    for (const auto &search : searches) {
        LineFinder finder;
        finder.setText(search.text, search.sensitivity);
        finder.setLines(snapshot);
        auto start = std::chrono::steady_clock::now();
        if (!finder.step(kLines)) {
            std::printf("find, %s: not every line searched in one step\n", search.what);
            return false;
        }
        const double whole = secondsSince(start);

        LineFinder framed;
        framed.setText(search.text, search.sensitivity);
        framed.setLines(snapshot);
        int frames = 0;
        start = std::chrono::steady_clock::now();
        for (bool done = false; !done; ++frames)
            done =
                framed.stepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(8));
        const double inFrames = secondsSince(start);
        if (framed.matches() != finder.matches()) {
            std::printf("find, %s: %zu matches in slices, %zu at once\n", search.what,
                        framed.matchCount(), finder.matchCount());
            return false;
        }
        std::printf("find, %zu lines of %zu bytes, %-20s %8zu matches: %7.1f ms at once, "
                    "%7.1f ms in %d slices of 8 ms\n",
                    kLines, length, search.what, finder.matchCount(), whole * 1e3, inFrames * 1e3,
                    frames);
    }
    return true;
}

bool measureSave(const LineStore::Snapshot &snapshot, std::size_t length)
{
    QTemporaryDir dir;
    for (const SaveFormat format : {SaveFormat::TabSeparated, SaveFormat::PlainText}) {
        SaveJob job;
        job.fileName = dir.filePath(QStringLiteral("lines"));
        job.format = format;
        job.lines = snapshot.lines;
        job.count = snapshot.count;
        const auto start = std::chrono::steady_clock::now();
        const SaveResult result = saveLines(job);
        const double seconds = secondsSince(start);
        if (result.status != SaveResult::Status::Saved) {
            std::printf("save failed: %s\n", qPrintable(result.error));
            return false;
        }
        std::printf("save, %zu lines of %zu bytes, %-14s %6.0f MB: %7.1f ms\n", kLines, length,
                    format == SaveFormat::PlainText ? "plain text" : "tab-separated",
                    QFileInfo(job.fileName).size() / 1e6, seconds * 1e3);
    }
    return true;
}

// What the receive thread spends reading a line's severity when it stores it, by the kind of
// line, and what a stored line with a severity costs in memory beside one without.
bool measureSeverity()
{
    const struct {
        const char *what;
        std::string line;
        bool known;
    } kinds[] = {
        {"plain text", "2024-05-01 12:00:00.123 sensor-12 INFO temperature 21.5 C lorem ipsum",
         false},
        {"bench datagram", "00000000000f4240000001a2b3c4d5e6abcdefghijklmnopqrstuvwxyzabcdefgh",
         false},
        {"starts like a level", "E (abc) not a device log line, but it starts like one", false},
        {"RFC 5424 (logger)",
         "<13>1 2026-12-13T12:36:03.087513+00:00 vm root - - [timeQuality tzKnown=\"1\" "
         "isSynced=\"0\"] hello",
         true},
        {"RFC 3164", "<131>Dec 13 12:00:00 host app[12]: the message of the line", true},
        {"ESP-IDF coloured", "\x1B[0;31mE (123) wifi: connection failed, retrying\x1B[0m", true},
        {"netconsole", "6,1234,5678901,-;netconsole: network logging started", true},
    };
    constexpr int kRounds = 5;
    for (const auto &kind : kinds) {
        // The lines to read differ by their last byte, so no call is folded away.
        std::vector<std::string> lines(1024, kind.line);
        for (std::size_t i = 0; i < lines.size(); ++i)
            lines[i].back() = char('a' + i % 26);
        double best = 1e9;
        unsigned sum = 0;
        for (int round = 0; round < kRounds; ++round) {
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < kLines; ++i)
                sum += lineSeverity(lines[i % lines.size()]).bits();
            best = std::min(best, secondsSince(start));
        }
        if ((sum != 0) != kind.known) {
            std::printf("severity, %s: read as %s\n", kind.what, sum ? "known" : "none");
            return false;
        }
        const double ns = best / kLines * 1e9;
        std::printf("severity, %-20s: %6.1f ns a line, %5.3f %% of a core at 100k lines/s\n",
                    kind.what, ns, ns * 1e5 / 1e9 * 100);
    }
    for (const bool levelled : {false, true}) {
        LineGeneration lines;
        const std::string line(64, 'x');
        LineDetails details;
        details.severity =
            levelled ? LineSeverity{SeverityKind::Syslog, SeverityLevel::Error}.bits() : 0;
        for (std::size_t i = 0; i < kLines; ++i)
            lines.append(line, details);
        std::printf("memory, %zu lines of 64 bytes %-18s: %.2f bytes a line\n", kLines,
                    levelled ? "with a severity" : "without a severity",
                    double(lines.allocatedBytes()) / kLines);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        std::printf("Usage: line_measure\n"
                    "  Times reading severities, and find and save over %zu lines of 64 and of "
                    "1400 bytes.\n",
                    kLines);
        return std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ? 0 : 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!measureSeverity())
        return 1;
    for (const std::size_t length : {64, 1400}) {
        const auto store = logLines(length);
        const LineStore::Snapshot snapshot = store->snapshot();
        if (!measureFind(snapshot, length) || !measureSave(snapshot, length))
            return 1;
    }
    return 0;
}
