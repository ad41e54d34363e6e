#include "line_feed.h"

#include "line_model.h"

#include <ctime>
#include <malloc.h>
#include <utility>

namespace
{

// Freeing this much makes the GUI thread trim malloc's heaps (a few ms at most).
constexpr std::size_t kTrimAfterBytes = 16 * 1024 * 1024;

// The calling thread's CPU time so far, in ms.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

LineFeed::LineFeed(SnapshotSource source, LineModel *model, QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_model(model)
{
    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] { update(); });
    m_sinceShown.start();
}

void LineFeed::linesArrived()
{
    if (m_frameTimer.isActive())
        return;
    const qint64 since = m_sinceShown.elapsed();
    const int interval = m_pacer.intervalMs();
    if (since >= interval)
        update();
    else
        m_frameTimer.start(int(interval - since));
}

void LineFeed::update()
{
    m_frameTimer.stop();
    const double sinceMs = double(m_sinceShown.nsecsElapsed()) / 1e6;
    m_sinceShown.restart();
    // The work since the last update: mostly that update's layout and paint.
    const double busyAtStart = threadCpuMs();
    const double busyMs = busyAtStart - std::exchange(m_busyAtShown, busyAtStart);
    LineStore::Snapshot snapshot = m_source();
    const std::size_t freed = snapshot.retiredBytes;
    const int added = m_model->apply(snapshot);
    m_pacer.updated(std::size_t(added), sinceMs, busyMs);
    Q_EMIT updated(added);
    // Cleared lines are freed here, outside the lock (full blocks go back to the reserve or to
    // the system). Their index pages are malloc's: trimming hands the room they leave back to
    // the system too, so memory drops after every "Clear", not only the first.
    snapshot = {};
    if (freed >= kTrimAfterBytes)
        malloc_trim(0);
}
