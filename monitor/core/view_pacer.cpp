#include "view_pacer.h"

#include <algorithm>

void ViewPacer::updated(std::size_t added, double sinceLastMs, double busyMs)
{
    // Smoothed over a few updates, so that one slow update (a Clear, a resize) does not hold
    // the view back for long.
    m_busyMs = m_busyMs > 0 ? (3 * m_busyMs + busyMs) / 4 : busyMs;
    // The rate of the last interval alone: a flood that ends is followed by an update of one
    // line after a long quiet, and from then on lines show at frame pace again.
    const double rate = double(added) * 1000.0 / std::max(sinceLastMs, 1.0);
    if (rate <= kReadableRate) {
        m_intervalMs = kFrameMs;
        return;
    }
    const double wait = m_busyMs / kBusyShare;
    m_intervalMs = int(std::clamp(wait, double(kFrameMs), double(kFloodMs)));
}
