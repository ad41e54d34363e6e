#pragma once

#include <QColor>
#include <QPalette>

// The few colours the list draws with beyond the palette's own, by what they mean. Each is
// resolved from the palette in use, so that a dark palette gets colours that read on it; the
// selection draws everything in the highlighted text's colour.
enum class LineColourRole {
    Error,   // lines of error severity and worse, the Dropped count's gap marker
    Warning, // warnings; found rows' tint and bar
    Muted,   // arrival times, folded headers, debug lines: there, but not in the way
    Mark,    // boxes for format characters, the cut mark
};

QColor lineColour(LineColourRole role, const QPalette &palette, QPalette::ColorGroup group,
                  bool selected = false);

// Whether the palette draws light text on a dark base.
bool isDarkPalette(const QPalette &palette, QPalette::ColorGroup group);
