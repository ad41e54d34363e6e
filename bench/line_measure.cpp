// How long find and save take over a million lines of 64 and of 1400 bytes, without the
// window: a program that prints figures, run by hand after a change to LineFinder or saveLines
// (build/bench/line_measure: about half a minute, 1.4 GB of memory at its peak and a temporary
// file of as much). It checks only that the work was done: every line searched, the same
// matches in slices as at once, the file saved. bench/ingest --pressure measures the same work
// through the window.
#include "line_finder.h"
#include "line_save.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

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

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        std::printf("Usage: line_measure\n"
                    "  Times find and save over %zu lines of 64 and of 1400 bytes.\n",
                    kLines);
        return std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ? 0 : 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    for (const std::size_t length : {64, 1400}) {
        const auto store = logLines(length);
        const LineStore::Snapshot snapshot = store->snapshot();
        if (!measureFind(snapshot, length) || !measureSave(snapshot, length))
            return 1;
    }
    return 0;
}
