#pragma once

#include <cstddef>

// How long the list view waits from one update to the next while lines keep arriving. A
// person can follow a few dozen lines a second; beyond that every update only shows a new
// screenful nobody reads, and at 60 updates a second painting long lines took a quarter of a
// core, which on two cores is taken from the receive thread. So the wait grows with the rate
// of arrival, from one frame to kFloodMs, which still shows the newest line within a tenth of
// a second. An isolated line is shown at once: the wait counts from the previous update.
class ViewPacer
{
public:
    static constexpr int kFrameMs = 16;
    static constexpr int kFloodMs = 66;
    // Lines per second that still get an update every frame.
    static constexpr double kReadableRate = 60;

    // After an update that showed `added` new lines, `sinceLastMs` after the update before.
    void updated(std::size_t added, double sinceLastMs);

    // The least time from the last update to the next one, in ms.
    int intervalMs() const { return m_intervalMs; }

private:
    int m_intervalMs = kFrameMs;
};
