/*
 * Reads the clocks and process figures the benchmark reports from Linux: the monotonic and
 * per-thread CPU clocks, /proc load and resident size, and getrusage page faults. It also runs the
 * Qt event loop from straight-line bench code, either until a condition holds or for a fixed time.
 * LatenessProbe and bareWaitingShare turn those clocks into two figures: the GUI timer's lateness,
 * and the cost of a bare poll loop. The event-loop helpers and the probe use QEventLoop and
 * QTimer, so they run on a thread with a Qt event loop.
 */
#include "measure.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <fstream>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ingest
{

std::uint64_t monoNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec);
}

double cpuSeconds(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // The nearest rank by rounding: for 5 values, p 0.99 gives index 0.99 * 4 + 0.5 = 4.46, so 4
    // (the largest), and p 0.5 gives 2.5, so 2 (the middle one).
    return v[std::size_t(p * double(v.size() - 1) + 0.5)];
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

long minorFaults()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

long rssKiB()
{
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    // The second field of statm is resident pages; with 4096-byte pages, 1000 pages give 4000 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        // The 2 ms tick polls done(). The result comes from done() once more, so a timeout in the
        // same moment the work finished still returns true.
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    tick.start();
    if (!done())
        loop.exec();
    return done();
}

void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

LatenessProbe::LatenessProbe()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        const std::uint64_t now = monoNs();
        // The first tick only records its time; each later tick records how far it came past 10
        // ms, and early ticks count 0. A gap of 13.4 ms gives 3.4.
        if (m_last)
            m_samples.push_back(std::max(0.0, double(now - m_last) / 1e6 - 10.0));
        m_last = now;
    });
}

void LatenessProbe::start()
{
    m_samples.clear();
    m_last = 0;
    m_timer.start();
}

std::vector<double> LatenessProbe::stop()
{
    m_timer.stop();
    return std::move(m_samples);
}

double bareWaitingShare(int ms)
{
    double share = 0;
    std::thread waiter([&] {
        const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
        pollfd watch{fd, POLLIN, 0};
        const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const std::uint64_t t0 = monoNs();
        while (monoNs() - t0 < std::uint64_t(ms) * 1000000u)
            ::poll(&watch, 1, 50);
        // Thread CPU time over wall time while polling a socket that never receives data; 2 ms of
        // CPU in 1000 ms gives 0.002.
        share = (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0) * 1e9 / double(monoNs() - t0);
        ::close(fd);
    });
    waiter.join();
    return share;
}

} // namespace ingest
