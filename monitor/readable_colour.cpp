#include "readable_colour.h"

#include <algorithm>
#include <cmath>

namespace
{

// The least contrast a coloured text keeps: WCAG's figure for large text, lower than for body
// text so that most senders' colours pass as they are.
constexpr double kLeastContrast = 3.0;

double channel(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QColor mixed(const QColor &from, const QColor &to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &colour, const QColor &background)
{
    if (contrastRatio(colour, background) >= kLeastContrast)
        return colour;
    const QColor toward = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    for (int step = 1; step <= 10; ++step) {
        const QColor candidate = mixed(colour, toward, step / 10.0);
        if (contrastRatio(candidate, background) >= kLeastContrast)
            return candidate;
    }
    return toward;
}
