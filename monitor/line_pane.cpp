/*
 * Wraps a list view in a pane with a held marker, a filter marker, a filter bar and a find bar
 * stacked below it, and keeps the view's hold, which has three reasons: the user's Hold, the open
 * find strip and a selection of more than one row. Every change to one of those reasons records
 * isHeld() first and passes it to holdChanged, which acts only when the combined hold actually
 * turns on or off. linesShown is the per-update entry point: it rechecks the range, refreshes the
 * marker while held and otherwise follows the newest row. The copy paths turn row runs into a
 * LineCopy through copyOf, which asks the LineModel for the stored lines behind those rows.
 */
#include "line_pane.h"

#include "filter_bar.h"
#include "find_bar.h"
#include "line_model.h"

#include <QAction>
#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QToolButton>

#include <algorithm>

LinePane::LinePane(QListView *list, QWidget *parent) : QWidget(parent), m_list(list)
{
    setObjectName(QStringLiteral("linesPane"));
    // The pane takes the list's place in its layout, then the list fills the pane as it filled
    // that place while both bars are hidden.
    if (QWidget *host = m_list->parentWidget(); host && host->layout())
        delete host->layout()->replaceWidget(m_list, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Stretch 1 gives the list all spare height; the markers and bars below it take only their
    // size hints, top to bottom in the order they are added.
    layout->addWidget(m_list, 1);
    m_heldMarker = new QLabel(this);
    m_heldMarker->setObjectName(QStringLiteral("heldMarker"));
    m_heldMarker->setTextFormat(Qt::PlainText);
    m_heldMarker->setContentsMargins(6, 2, 6, 2);
    m_heldMarker->setAutoFillBackground(true);
    m_heldMarker->setBackgroundRole(QPalette::ToolTipBase);
    m_heldMarker->setForegroundRole(QPalette::ToolTipText);
    m_heldMarker->hide();
    layout->addWidget(m_heldMarker);
    m_filterMarker = new QWidget(this);
    m_filterMarker->setObjectName(QStringLiteral("filterMarker"));
    m_filterMarker->setAutoFillBackground(true);
    m_filterMarker->setBackgroundRole(QPalette::ToolTipBase);
    auto *markerLayout = new QHBoxLayout(m_filterMarker);
    markerLayout->setContentsMargins(6, 0, 2, 0);
    m_filterMarkerText = new QLabel(m_filterMarker);
    m_filterMarkerText->setObjectName(QStringLiteral("filterMarkerText"));
    m_filterMarkerText->setTextFormat(Qt::PlainText);
    m_filterMarkerText->setForegroundRole(QPalette::ToolTipText);
    auto *clearFilter = new QToolButton(m_filterMarker);
    clearFilter->setObjectName(QStringLiteral("filterMarkerClear"));
    clearFilter->setText(QStringLiteral("Clear Filter"));
    clearFilter->setToolTip(QStringLiteral("Show every line"));
    clearFilter->setAutoRaise(true);
    // Clicking the button leaves keyboard focus where it was, so Copy and the list's keys keep
    // working.
    clearFilter->setFocusPolicy(Qt::NoFocus);
    // The pane only forwards the click; whoever owns the filter clears it and then empties the
    // marker through setFilterMarker.
    connect(clearFilter, &QToolButton::clicked, this, &LinePane::filterClearRequested);
    markerLayout->addWidget(m_filterMarkerText, 1);
    markerLayout->addWidget(clearFilter);
    m_filterMarker->hide();
    layout->addWidget(m_filterMarker);
    m_filterBar = new FilterBar(this);
    m_filterBar->hide();
    layout->addWidget(m_filterBar);
    m_findBar = new FindBar(this);
    m_findBar->hide();
    layout->addWidget(m_findBar);

    // Owned by the list and limited to it by WidgetShortcut, so the Copy shortcut fires only while
    // the list has focus and does not take it from the find or filter fields.
    auto *copy = new QAction(QStringLiteral("Copy"), m_list);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] { copyToClipboard(selectionCopy()); });
    m_list->addAction(copy);

    // Without a selection model at this point no connection is made, and the range hold is then
    // checked only from linesShown.
    if (QItemSelectionModel *selection = m_list->selectionModel())
        connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { checkRange(); });
}

void LinePane::checkRange()
{
    // Example: the selection grows from one row to three, so several is true while m_rangeHold is
    // false and the hold state changes below; growing on from three to five only refreshes the
    // count in the marker.
    const std::vector<RowRun> runs = selectedRowRuns(m_list->selectionModel());
    const std::size_t rows = rowCount(runs);
    const bool several = rows > 1;
    if (several == m_rangeHold) {
        if (several && rows != m_rangeRows) {
            m_rangeRows = rows;
            updateHeldMarker();
        }
        return;
    }
    // If Hold or the find strip already held the view, holdChanged does nothing, and the call
    // below switches the marker to the range wording.
    const bool wasHeld = isHeld();
    m_rangeHold = several;
    m_rangeRows = rows;
    holdChanged(wasHeld);
    if (isHeld())
        updateHeldMarker(); // held for another reason still, or newly: the marker says which
}

void LinePane::releaseRange()
{
    // Without a range hold the selection is left alone, so Esc does not disturb a single selected
    // row.
    if (!m_rangeHold)
        return;
    const QModelIndex current = m_list->currentIndex();
    // Selecting only the current row fires selectionChanged, and checkRange then sees one row and
    // drops the range hold.
    if (current.isValid())
        m_list->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
    else
        m_list->selectionModel()->clearSelection();
}

void LinePane::setStoredCount(std::function<std::uint64_t()> storedCount)
{
    m_storedCount = std::move(storedCount);
}

void LinePane::setUserHold(bool on)
{
    // Setting the same value again is harmless: wasHeld equals isHeld(), so holdChanged does
    // nothing.
    const bool wasHeld = isHeld();
    m_userHold = on;
    holdChanged(wasHeld);
}

void LinePane::setFindOpen(bool open)
{
    if (open == m_findOpen)
        return;
    const bool wasHeld = isHeld();
    m_findOpen = open;
    m_findBar->setHidden(!open);
    holdChanged(wasHeld);
}

void LinePane::setFilterOpen(bool open)
{
    // The filter strip is no reason for a hold, so holdChanged is not called.
    m_filterOpen = open;
    m_filterBar->setHidden(!open);
}

void LinePane::setFilterMarker(const QString &text)
{
    m_filterMarkerText->setText(text);
    m_filterMarker->setHidden(text.isEmpty());
}

QString LinePane::filterMarkerText() const
{
    // Empty whenever the marker is hidden, whatever text the label still holds.
    return m_filterMarker->isHidden() ? QString() : m_filterMarkerText->text();
}

void LinePane::holdChanged(bool wasHeld)
{
    // Only transitions act; a second reason added to a hold that is already on keeps the count
    // started by the first.
    if (!wasHeld && isHeld()) {
        // The marker counts what arrives from now on.
        m_storedAtHold = m_storedCount ? m_storedCount() : 0;
        updateHeldMarker();
        m_heldMarker->show();
        Q_EMIT heldChanged(true);
    } else if (wasHeld && !isHeld()) {
        m_heldMarker->hide();
        Q_EMIT heldChanged(false); // what arrived meanwhile is shown now
        // Runs after the signal so that receivers can bring the model up to date first, and the
        // newest row is then selected in the updated model.
        selectNewest();
    }
}

void LinePane::linesShown(int added)
{
    // A clear resets the model, whose selection then goes without selectionChanged.
    if (m_rangeHold)
        checkRange();
    // While held the selection and scroll position stay, and only the marker's count moves.
    if (isHeld())
        updateHeldMarker();
    else if (added > 0)
        selectNewest();
}

void LinePane::updateHeldMarker()
{
    // Example: the hold began at 120 stored lines and 125 are stored now, giving "5 new lines"; at
    // 121 the text is "1 new line". Without a stored-count function both sides are 0.
    const std::uint64_t fresh = (m_storedCount ? m_storedCount() : 0) - m_storedAtHold;
    const QString news = fresh == 1 ? QStringLiteral("1 new line")
                                    : QStringLiteral("%1 new lines").arg(fresh);
    if (m_rangeHold)
        m_heldMarker->setText(QStringLiteral("Held \u2013 %1 lines selected (Esc releases) \u2013 %2")
                                  .arg(m_rangeRows)
                                  .arg(news));
    else
        m_heldMarker->setText(QStringLiteral("Held \u2013 %1").arg(news));
}

void LinePane::selectNewest()
{
    // On an empty model the row is -1 and the index is invalid.
    const QModelIndex newest = m_list->model()->index(m_list->model()->rowCount() - 1, 0);
    m_list->setCurrentIndex(newest);
    m_list->scrollTo(newest);
}

void LinePane::selectRow(std::size_t row)
{
    const QModelIndex index = m_list->model()->index(int(row), 0);
    m_list->setCurrentIndex(index);
    m_list->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

int LinePane::currentRow() const
{
    const QModelIndex current = m_list->currentIndex();
    return current.isValid() ? current.row() : -1;
}

LineCopy LinePane::copyOf(std::vector<RowRun> runs) const
{
    LineCopy copy;
    // A model that is not a LineModel yields an empty copy.
    if (const auto *model = qobject_cast<const LineModel *>(m_list->model())) {
        copy.lines = model->shownLines();
        copy.count = model->lineCount();
        // Rows of a filtered list are copied as the lines they show.
        copy.runs = model->storeRuns(runs);
    }
    return copy;
}

LineCopy LinePane::selectionCopy() const
{
    std::vector<RowRun> runs = selectedRowRuns(m_list->selectionModel());
    const QModelIndex current = m_list->currentIndex();
    // With nothing selected, Copy takes the current row as a run of one row.
    if (runs.empty() && current.isValid())
        runs.push_back({current.row(), current.row()});
    return copyOf(std::move(runs));
}

LineCopy LinePane::copyAt(const QPoint &at) const
{
    const QModelIndex clicked = m_list->indexAt(at);
    // A click outside the selection copies only the clicked row; a click on empty viewport space
    // or inside the selection copies the whole selection.
    if (clicked.isValid() && !m_list->selectionModel()->isSelected(clicked))
        return copyOf({{clicked.row(), clicked.row()}});
    return copyOf(selectedRowRuns(m_list->selectionModel()));
}

void LinePane::copyToClipboard(const LineCopy &copy)
{
    // An empty copy leaves the clipboard as it was.
    if (!copy.isEmpty())
        QGuiApplication::clipboard()->setMimeData(copy.toMimeData());
}
