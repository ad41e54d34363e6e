#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Colour codes kept with a line ("Show as Colours"): ANSI SGR sequences, ESC "[" parameters
// "m", as loggers colour their levels with ("ESC [ 0 ; 3 1 m" red, "ESC [ 0 m" back to
// normal). The receive thread keeps only complete ones (keepColourCodes in line_format.h);
// everything that reads a line's text (Find, the filter, Copy, Save, recording) reads it
// without them, and the list draws the colours they set.

// Whether the bytes hold a code at all: an ESC, which no line holds otherwise.
bool hasColourCodes(std::string_view line);

// The line without its colour codes: line itself when it has none, else the text copied into
// buffer without every ESC "[" parameter bytes "m" (whether its parameters are understood or
// not). Other bytes, and an ESC that starts no such sequence, stay.
std::string_view withoutColourCodes(std::string_view line, std::string &buffer);

// How a stretch of text is drawn. Colours are 0xRRGGBB.
struct SgrStyle {
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
    bool hasForeground = false; // false: the palette's text colour
    bool hasBackground = false; // false: the row's own background
    bool bold = false;

    friend bool operator==(const SgrStyle &, const SgrStyle &) = default;
};

// Decoded text with its codes read: what is drawn, and from where each style holds.
struct ColouredText {
    struct Span {
        qsizetype start = 0; // in text, in UTF-16 units; holds until the next span
        SgrStyle style;
        friend bool operator==(const Span &, const Span &) = default;
    };
    // The text without the codes that were read. A code that is not understood (an unknown
    // parameter, a colour index beyond 255, a part left out) stays in it, its ESC drawn as a
    // mark like any control character.
    QString text;
    std::vector<Span> spans; // in order of start; the first at 0
};

// Reads the codes in decoded text. Understood: 0 (reset), 1 and 22 (bold and back), 30-37 and
// 90-97 (foreground), 40-47 and 100-107 (background), 39 and 49 (defaults), 38 and 48 with
// ";5;n" (256 colours) or ";2;r;g;b" (24-bit), an empty parameter as 0; and, drawn as
// normal text, 2-9 and 21-29 (faint, italic, underline, blink, inverse, hidden, struck out and
// their resets). Anything else leaves its sequence in the text.
ColouredText readColourCodes(QStringView text);

// The colour of index 0-255 of the 256-colour table: the 16 standard colours, the 6x6x6
// cube and 24 greys.
std::uint32_t colourOfIndex(int index);
