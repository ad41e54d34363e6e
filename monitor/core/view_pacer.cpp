#include "view_pacer.h"

#include <algorithm>
#include <cmath>

void ViewPacer::updated(std::size_t added, double sinceLastMs)
{
    // The rate of the last interval alone: a flood that ends is followed by an update of one
    // line after a long quiet, and from then on lines show at frame pace again.
    const double rate = double(added) * 1000.0 / std::max(sinceLastMs, 1.0);
    // The square root spreads the step between a readable stream and a flood over rates from
    // 60 to about 1,000 lines a second instead of switching at one rate.
    const double wait = kFrameMs * std::sqrt(rate / kReadableRate);
    m_intervalMs = int(std::clamp(wait, double(kFrameMs), double(kFloodMs)));
}
