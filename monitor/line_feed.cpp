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
}

void LineFeed::linesArrived()
{
    m_pace.request(m_pacer.intervalMs());
}

void LineFeed::update()
{
    m_pace.runNow();
}

void LineFeed::show()
{
    const double sinceMs = m_pace.gapMs();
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
