#include "line_colours.h"

bool isDarkPalette(const QPalette &palette, QPalette::ColorGroup group)
{
    return palette.color(group, QPalette::Base).lightness() < 128;
}

QColor lineColour(LineColourRole role, const QPalette &palette, QPalette::ColorGroup group,
                  bool selected)
{
    const bool dark = isDarkPalette(palette, group);
    switch (role) {
    case LineColourRole::Error:
        if (selected)
            return palette.color(group, QPalette::HighlightedText);
        // Red that keeps a contrast of 4.5 to 1 and more with white and with a near-black base.
        return dark ? QColor(0xFF, 0x6B, 0x6B) : QColor(0xC4, 0x1E, 0x1E);
    case LineColourRole::Warning:
        if (selected)
            return palette.color(group, QPalette::HighlightedText);
        // Amber: bright on dark, a deep amber that still reads as text on white.
        return dark ? QColor(0xF0, 0xB0, 0x30) : QColor(0x9A, 0x5B, 0x00);
    case LineColourRole::Mark:
        if (selected)
            return palette.color(group, QPalette::HighlightedText);
        // A raspberry that reads apart from the text on light and on dark backgrounds.
        return dark ? QColor(0xFF, 0x8A, 0xC8) : QColor(0xB0, 0x1C, 0x6E);
    case LineColourRole::Muted:
        break;
    }
    // Between the text's colour and the background's.
    const QColor text = palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor back = palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
    return QColor((text.red() + back.red()) / 2, (text.green() + back.green()) / 2,
                  (text.blue() + back.blue()) / 2);
}
