#pragma once

#include <QColor>

// A colour that a sender chose (a colour code) made readable on the background it is drawn
// on: kept when it stands apart from it enough, otherwise moved toward black on a light
// background or toward white on a dark one until it does. Dark blue on a dark palette, yellow
// on white or any colour on the selection would otherwise hide the text.
QColor readableOn(const QColor &colour, const QColor &background);

// The contrast ratio of two colours, 1 (the same) to 21 (black on white), as WCAG counts it.
double contrastRatio(const QColor &a, const QColor &b);
