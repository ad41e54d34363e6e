#pragma once

#include <cstddef>

// How long the list view waits from one update to the next while lines keep arriving. A
// person can follow a few dozen lines a second; beyond that every update only shows a new
// screenful nobody reads, and at 60 updates a second painting long lines took a quarter of a
// core, which on two cores is taken from the receive thread. So while lines come faster than
// that, updates are spaced so that the GUI thread's work (its CPU time from one update to the
// next, painting included) stays near kBusyShare of a core, but never more than kFloodMs
// apart, which still shows the newest line within a tenth of a second. An isolated line is
// shown at once: the wait counts from the previous update.
class ViewPacer
{
public:
    static constexpr int kFrameMs = 16;
    static constexpr int kFloodMs = 66;
    // Up to a line a frame every line gets an update of its own.
    static constexpr double kReadableRate = 1000.0 / kFrameMs;
    static constexpr double kBusyShare = 0.035;

    // After an update that showed `added` new lines, `sinceLastMs` after the update before,
    // the GUI thread having worked `busyMs` of that time.
    void updated(std::size_t added, double sinceLastMs, double busyMs);

    // The least time from the last update to the next one, in ms.
    int intervalMs() const { return m_intervalMs; }

private:
    int m_intervalMs = kFrameMs;
    double m_busyMs = 0; // smoothed work per update
};
