#pragma once

#include "line_finder.h"

#include <QObject>
#include <QTimer>

#include <cstddef>

class LineDelegate;
class LineModel;
class LinePane;

// Find in the list: drives the pane's find strip, searches the lines the model shows with a
// LineFinder in slices of the GUI thread's time, marks matches through the delegate and moves
// the selection from match to match. Told after each view update, so new lines are searched
// too and lines a clear dropped are let go of.
class LineFindController : public QObject
{
    Q_OBJECT

public:
    LineFindController(LinePane *pane, LineModel *model, LineDelegate *delegate,
                       QObject *parent = nullptr);

    // Opens the strip (which holds the view) with its text selected, or selects its text.
    void open();
    // Closes the strip, drops the marks and releases the view's hold.
    void close();
    bool isOpen() const;
    // The next or previous match from the selected row, wrapping around.
    void next();
    void previous();
    // After a view update: the lines shown now are searched too.
    void linesShown();

    const LineFinder &finder() const { return m_finder; }

private:
    // The text or match case changed: the search starts over from the selected row.
    void restart();
    // One slice of the search; the rest after the events that are waiting.
    void proceed();
    void updateCount();

    LinePane *m_pane;
    LineModel *m_model;
    LineDelegate *m_delegate;
    LineFinder m_finder;
    QTimer m_sliceTimer;
    bool m_jumpPending = false; // the first match from m_jumpFrom on is to be selected
    std::ptrdiff_t m_jumpFrom = 0;
};
