#pragma once

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

class FindBar;
class QLabel;
class QListView;

// The list of lines with the bars below it: the held marker and the find strip. It keeps the
// view's hold, which has two reasons (the user's Hold and the open find strip): while held,
// lines are stored and the model grows, but the selection and the scroll position stay, and
// the marker counts what arrived meanwhile. Unheld, each view update selects the newest line.
class LinePane : public QWidget
{
    Q_OBJECT

public:
    // Takes list into its own layout, in the place the list had in its parent's layout.
    explicit LinePane(QListView *list, QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    FindBar *findBar() const { return m_findBar; }
    // Shown while the view is held: "Held – N new lines".
    QLabel *heldMarker() const { return m_heldMarker; }

    // Lines stored since the start, cleared or not: the marker's count is its growth since the
    // hold began.
    void setStoredCount(std::function<std::uint64_t()> storedCount);

    bool isHeld() const { return m_userHold || m_findOpen; }
    bool isUserHold() const { return m_userHold; }
    void setUserHold(bool on);
    bool isFindOpen() const { return m_findOpen; }
    // Shows or hides the find strip, which holds the view while it is open.
    void setFindOpen(bool open);

    // After a view update that showed `added` new rows: the newest row selected unless held,
    // the marker's count brought up to date while held.
    void linesShown(int added);
    void selectNewest();
    // Selects row and puts it in the middle of the view (a match found).
    void selectRow(std::size_t row);
    // The selected row, or -1.
    int currentRow() const;
    // What Copy takes after a right-click at a point of the list's viewport: the selected rows
    // when the click is inside the selection, else the row under the pointer; in order, one
    // per line. None when there is nothing to copy.
    std::optional<QString> textToCopy(const QPoint &at) const;

Q_SIGNALS:
    // The view was held or released. Emitted before the newest row is selected on release,
    // so that a receiver can bring the view up to date first.
    void heldChanged(bool held);

private:
    void holdChanged(bool wasHeld);
    void updateHeldMarker();

    QListView *m_list;
    QLabel *m_heldMarker = nullptr;
    FindBar *m_findBar = nullptr;
    std::function<std::uint64_t()> m_storedCount;
    bool m_userHold = false;
    bool m_findOpen = false;
    std::uint64_t m_storedAtHold = 0;
};
