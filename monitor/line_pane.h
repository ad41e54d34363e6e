#pragma once

#include "line_selection.h"

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

class FilterBar;
class FindBar;
class QLabel;
class QListView;

// The list of lines with the bars below it: the held marker and the find strip. It keeps the
// view's hold, which has three reasons (the user's Hold, the open find strip and a selection
// of more than one line): while held, lines are stored and the model grows, but the selection
// and the scroll position stay, and the marker counts what arrived meanwhile. Unheld, each
// view update selects the newest line.
class LinePane : public QWidget
{
    Q_OBJECT

public:
    // Takes list into its own layout, in the place the list had in its parent's layout.
    explicit LinePane(QListView *list, QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    FindBar *findBar() const { return m_findBar; }
    FilterBar *filterBar() const { return m_filterBar; }
    // Shown while a filter is on and its strip is closed: "Filtered – N of M lines shown",
    // with a button that clears the filter.
    QWidget *filterMarker() const { return m_filterMarker; }
    QString filterMarkerText() const;
    // The marker's text; empty hides it.
    void setFilterMarker(const QString &text);
    bool isFilterOpen() const { return m_filterOpen; }
    // Shows or hides the filter strip. Unlike the find strip it does not hold the view: the
    // newest line shown is selected as lines arrive.
    void setFilterOpen(bool open);
    // Shown while the view is held: "Held – N new lines".
    QLabel *heldMarker() const { return m_heldMarker; }

    // Lines stored since the start, cleared or not: the marker's count is its growth since the
    // hold began.
    void setStoredCount(std::function<std::uint64_t()> storedCount);

    bool isHeld() const { return m_userHold || m_findOpen || m_rangeHold; }
    bool isUserHold() const { return m_userHold; }
    void setUserHold(bool on);
    bool isFindOpen() const { return m_findOpen; }
    // Shows or hides the find strip, which holds the view while it is open.
    void setFindOpen(bool open);

    // More than one line is selected, which holds the view until the selection is one line
    // again (a click, End, Esc).
    bool isRangeHeld() const { return m_rangeHold; }
    // Esc: the selection shrinks to the current line, which releases a range's hold.
    void releaseRange();

    // After a view update that showed `added` new rows: the newest row selected unless held,
    // the marker's count brought up to date while held.
    void linesShown(int added);
    void selectNewest();
    // Selects row and puts it in the middle of the view (a match found).
    void selectRow(std::size_t row);
    // The selected row, or -1.
    int currentRow() const;
    // What Copy takes: the selected rows, or the current row when none is selected. After a
    // right-click at a point of the list's viewport: the selected rows when the click is
    // inside the selection, else the row under the pointer. Empty when there is nothing.
    LineCopy selectionCopy() const;
    LineCopy copyAt(const QPoint &at) const;
    // Puts lines on the clipboard, one per row; the text is made when it is pasted.
    static void copyToClipboard(const LineCopy &copy);

Q_SIGNALS:
    // The view was held or released. Emitted before the newest row is selected on release,
    // so that a receiver can bring the view up to date first.
    void heldChanged(bool held);
    // The marker's clear button was clicked.
    void filterClearRequested();

private:
    void holdChanged(bool wasHeld);
    void updateHeldMarker();
    // The selection changed, or the model's reset cleared it without a word.
    void checkRange();
    LineCopy copyOf(std::vector<RowRun> runs) const;

    QListView *m_list;
    QLabel *m_heldMarker = nullptr;
    FindBar *m_findBar = nullptr;
    FilterBar *m_filterBar = nullptr;
    QWidget *m_filterMarker = nullptr;
    QLabel *m_filterMarkerText = nullptr;
    bool m_filterOpen = false;
    std::function<std::uint64_t()> m_storedCount;
    bool m_userHold = false;
    bool m_findOpen = false;
    bool m_rangeHold = false;
    std::size_t m_rangeRows = 0;
    std::uint64_t m_storedAtHold = 0;
};
