#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// How a decoded line is drawn: runs of text, and marks. A mark stands for one character that
// would otherwise draw nothing (zero-width and format characters, controls), act on the
// characters around it (bidirectional controls) or end the drawn line (line and paragraph
// separators); it is drawn as a small boxed label instead. Joiners, variation selectors and
// emoji tags stay text where they form a sequence that needs them.
//
// A pile of more than kMostMarksOnOne combining marks on one character is one mark too, with
// their count: real writing stacks a few at most, and shaping hundreds on one letter cost
// tens of milliseconds a row. The character itself stays text before it.
struct DisplayRun {
    qsizetype start = 0;  // in the text, in UTF-16 units
    qsizetype length = 0; // in UTF-16 units: one code point for a mark, all of a pile's
    bool isMark = false;
    char32_t character = 0; // the code point a mark stands for; a pile's first mark
    qsizetype piled = 0;    // the combining marks a pile stands for; 0 for other runs

    friend bool operator==(const DisplayRun &, const DisplayRun &) = default;
};

// More combining marks than this in a row on one character are drawn as a pile's mark.
inline constexpr qsizetype kMostMarksOnOne = 6;

// The runs that cover text from start to end, in order; consecutive text is one run.
std::vector<DisplayRun> displayRuns(QStringView text);

// The label a mark shows: a short ASCII name ("RLO", "ZWSP", "NEL") or the code point
// ("U+E0002").
QString markLabel(char32_t character);

// The label a mark run shows: its character's, or a pile's count ("799 marks").
QString runLabel(const DisplayRun &run);
