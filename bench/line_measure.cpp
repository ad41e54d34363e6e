// How long find, the filter and save take over a million lines of 64 and of 1400 bytes, and
// what reading each line's severity costs the receive thread, without the window: a program
// that prints figures, run by hand after a change to LineFinder, LineFilter, the severity
// reader or saveLines (build/bench/line_measure: about a minute, 1.4 GB of memory at its peak
// and a temporary file of as much). It checks only that the work was done: every line
// searched, the same matches in slices as at once, the file saved. bench/ingest --pressure
// measures the same work through the window.
#include "line_filter.h"
#include "line_finder.h"
#include "line_save.h"
#include "line_severity.h"
#include "line_text.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// ripgrep counting the pattern in file: its count, wall and CPU milliseconds; count -1 when rg
// is not installed or failed.
struct RgRun {
    long long count = -1;
    double wallMs = 0;
    double cpuMs = 0;
};
RgRun runRg(const QString &rg, const QString &pattern, bool matchCase, const QString &file)
{
    RgRun run;
    int out[2];
    if (rg.isEmpty() || pipe(out) != 0)
        return run;
    const QByteArray program = rg.toLocal8Bit(), what = pattern.toUtf8(), name = file.toLocal8Bit();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(program.constData(), "rg", "-c", matchCase ? "-s" : "-i", "-e", what.constData(),
              name.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char buffer[64] = {};
    const ssize_t got = pid > 0 ? read(out[0], buffer, sizeof buffer - 1) : -1;
    close(out[0]);
    int status = 0;
    rusage usage{};
    // rg prints nothing and exits with 1 when no line matches.
    if (pid <= 0 || wait4(pid, &status, 0, &usage) != pid || got < 0 || !WIFEXITED(status) ||
        WEXITSTATUS(status) > 1)
        return run;
    run.wallMs = secondsSince(start) * 1e3;
    run.cpuMs = (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
    run.count = std::atoll(buffer);
    return run;
}

// The filter over every line at once, beside QRegularExpression matched on each shown line
// (how the filter matched before it used PCRE2 on the bytes) and beside ripgrep counting in
// the same lines saved as plain text. CPU times are the thread's and rg's own, so that they
// compare on a busy machine too.
bool measureFilter(const LineStore::Snapshot &snapshot, std::size_t length)
{
    QTemporaryDir dir;
    SaveJob job;
    job.fileName = dir.filePath(QStringLiteral("lines.txt"));
    job.format = SaveFormat::PlainText;
    job.lines = snapshot.lines;
    job.count = snapshot.count;
    const QString rg = QStandardPaths::findExecutable(QStringLiteral("rg"));
    if (!rg.isEmpty() && saveLines(job).status != SaveResult::Status::Saved)
        return false;
    const struct {
        const char *what;
        QString pattern;
        bool regex;
        bool matchCase;
    } filters[] = {
        {"plain text", QStringLiteral("overheat"), false, false},
        {"character class", QStringLiteral("[w-z][a-c]"), true, true},
        {"word and digits", QStringLiteral("sensor-\\d+ warn"), true, false},
        {"character class, some", QStringLiteral("[0-9]\\.5 [A-Z]"), true, true},
        {"degree sign", QString::fromUtf8("1\\.5 \xc2\xb0"), true, true},
    };
    for (const auto &f : filters) {
        FilterCriteria criteria;
        criteria.include = f.pattern;
        criteria.regex = f.regex;
        criteria.matchCase = f.matchCase;
        LineFilter filter;
        filter.setCriteria(criteria);
        filter.setLines(snapshot);
        const auto start = std::chrono::steady_clock::now();
        const double cpu0 = threadCpuMs();
        if (!filter.step(kLines))
            return false;
        const double cpu = threadCpuMs() - cpu0, wall = secondsSince(start) * 1e3;
        std::printf("filter, %zu lines of %zu bytes, %-22s %8zu shown: %7.1f ms (CPU %7.1f ms)",
                    kLines, length, f.what, filter.shownCount(), wall, cpu);
        if (f.regex) {
            const QRegularExpression qt(f.pattern, f.matchCase
                                                       ? QRegularExpression::NoPatternOption
                                                       : QRegularExpression::CaseInsensitiveOption);
            std::size_t count = 0;
            const double qt0 = threadCpuMs();
            for (std::size_t i = 0; i < snapshot.count; ++i)
                count += qt.match(decodeLine(snapshot.lines->text(i))).hasMatch();
            std::printf("; QRegularExpression on shown lines: %zu, CPU %.1f ms", count,
                        threadCpuMs() - qt0);
            if (count != filter.shownCount()) {
                std::printf("\nfilter, %s: %zu shown, QRegularExpression %zu\n", f.what,
                            filter.shownCount(), count);
                return false;
            }
        }
        const RgRun r = runRg(rg, f.regex ? f.pattern : QRegularExpression::escape(f.pattern),
                              f.matchCase, job.fileName);
        if (r.count >= 0)
            std::printf("; rg -c: %lld in %.1f ms (CPU %.1f ms)", r.count, r.wallMs, r.cpuMs);
        std::printf("\n");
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
                    "  Times reading severities, and find, the filter and save over %zu lines of "
                    "64 and of 1400 bytes.\n",
                    kLines);
        return std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ? 0 : 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!measureSeverity())
        return 1;
    for (const std::size_t length : {64, 1400}) {
        const auto store = logLines(length);
        const LineStore::Snapshot snapshot = store->snapshot();
        if (!measureFind(snapshot, length) || !measureFilter(snapshot, length) ||
            !measureSave(snapshot, length))
            return 1;
    }
    return 0;
}
