/*
 * Shows a flat model as a list whose rows all share one height, so row positions come from
 * arithmetic rather than from QListView's per-row layout, which is bypassed. The row height is
 * measured once from the delegate's size hint for row 0 and cached, and the widest row is learned
 * while painting, over one contiguous run of measured rows. forgetSizes drops these caches when
 * rows are inserted above them or removed, on reset, and on font or style changes. Pixel positions
 * are computed in 64 bits and clamped to int, and updateGeometries sets the scroll bars from the
 * row count, the row height and the widest width, scrolling per row or per pixel.
 */
#include "line_list_view.h"

#include "line_delegate.h"

#include <QAccessible>
#include <QHoverEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStylePainter>

#include <algorithm>
#include <climits>
#include <new>

LineListView::LineListView(QWidget *parent) : QListView(parent)
{
    // Every row is taken to be as tall as the first.
    setUniformItemSizes(true);
    setItemDelegate(new LineDelegate(this));
}

int LineListView::rows() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

QModelIndex LineListView::rowIndex(int row) const
{
    return model()->index(row, modelColumn(), rootIndex());
}

// Cached once measured; with no rows yet, the font height stands in and is not cached, so the
// first real row is still measured later. The result is at least 1, as several methods divide by
// it.
int LineListView::rowHeight() const
{
    if (m_rowHeight > 0)
        return m_rowHeight;
    if (rows() == 0 || !itemDelegate())
        return std::max(1, fontMetrics().height());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    m_rowHeight = std::max(1, itemDelegate()->sizeHint(option, rowIndex(0)).height());
    return m_rowHeight;
}

// In per-item mode the scroll value counts rows: value 10 with 18-pixel rows is pixel 180.
qint64 LineListView::topPixel() const
{
    const qint64 value = verticalScrollBar()->value();
    return verticalScrollMode() == ScrollPerItem ? value * rowHeight() : value;
}

// At least 1, so paging and scroll ranges still move on a viewport shorter than a row.
int LineListView::fullRowsShown() const
{
    return std::max(1, viewport()->height() / rowHeight());
}

int LineListView::rowAt(int y) const
{
    const int n = rows();
    if (n == 0)
        return -1;
    // With the top at pixel 180, y = 40 and 18-pixel rows: (180 + 40) / 18 = 12. Points above or
    // below the content are clamped to the first or last row.
    const qint64 row = (topPixel() + y) / rowHeight();
    return int(std::clamp<qint64>(row, 0, n - 1));
}

int LineListView::contentWidth() const
{
    // Never narrower than the viewport, so rows fill the visible width.
    return std::max(m_widest, viewport()->width());
}

void LineListView::forgetSizes()
{
    m_rowHeight = 0;
    m_widest = 0;
    m_measuredFirst = 0;
    m_measuredLast = -1;
    // The hover row is dropped too, as its number may no longer name the same row.
    m_hoverRow = -1;
}

QRect LineListView::visualRect(const QModelIndex &index) const
{
    // Only indexes of this model's shown column under the root get a rectangle.
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
        index.column() != modelColumn())
        return {};
    const qint64 y = qint64(index.row()) * rowHeight() - topPixel();
    // Rows far off screen keep a rectangle outside the viewport, not an overflowed one.
    const int top = int(std::clamp<qint64>(y, INT_MIN / 2, INT_MAX / 2));
    // Each row spans the full content width, shifted left by the horizontal scroll.
    return {-horizontalOffset(), top, contentWidth(), rowHeight()};
}

void LineListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.parent() != rootIndex())
        return;
    // After a reset the scroll range is still the old one until the delayed layout ran.
    executeDelayedItemsLayout();
    const int row = index.row();
    QScrollBar *bar = verticalScrollBar();
    // Per-item mode works in rows. For EnsureVisible with top 100, 20 full rows shown and row 125,
    // the value becomes 106, making row 125 the last full row; a row already in view leaves the
    // value unchanged.
    if (verticalScrollMode() == ScrollPerItem) {
        const int shown = fullRowsShown();
        const int top = bar->value();
        int value = top;
        switch (hint) {
        case EnsureVisible:
            if (row < top)
                value = row;
            else if (row >= top + shown)
                value = row - shown + 1;
            break;
        case PositionAtTop:
            value = row;
            break;
        case PositionAtBottom:
            value = row - shown + 1;
            break;
        case PositionAtCenter:
            value = row - shown / 2;
            break;
        }
        // QScrollBar keeps the value within its range, so a negative value from the hints lands on
        // 0.
        bar->setValue(value);
        return;
    }
    // Pixel mode does the same in pixels, with the row's top at row times the row height.
    const qint64 y = qint64(row) * rowHeight();
    const qint64 top = bar->value();
    const int height = viewport()->height();
    qint64 value = top;
    switch (hint) {
    case EnsureVisible:
        if (y < top)
            value = y;
        else if (y + rowHeight() > top + height)
            value = y + rowHeight() - height;
        break;
    case PositionAtTop:
        value = y;
        break;
    case PositionAtBottom:
        value = y + rowHeight() - height;
        break;
    case PositionAtCenter:
        value = y + rowHeight() / 2 - height / 2;
        break;
    }
    // Clamped because the row's pixel can exceed int for very large models.
    bar->setValue(int(std::clamp<qint64>(value, 0, INT_MAX)));
}

QModelIndex LineListView::indexAt(const QPoint &point) const
{
    if (rows() == 0 || point.y() < 0)
        return {};
    // As in rowAt, but a point below the last row gives no index instead of being clamped.
    const qint64 row = (topPixel() + point.y()) / rowHeight();
    if (row >= rows())
        return {};
    const QModelIndex index = rowIndex(int(row));
    // The rectangle check also turns a point right of the content width into no index.
    return visualRect(index).contains(point) ? index : QModelIndex();
}

void LineListView::doItemsLayout()
{
    // Skips QListView's per-row layout; this updates the scroll bars and repaints.
    QAbstractItemView::doItemsLayout();
}

void LineListView::reset()
{
    // Cached sizes belong to the old rows.
    forgetSizes();
    QListView::reset();
}

// Typing in the list does not jump to a matching row.
void LineListView::keyboardSearch(const QString &) {}

void LineListView::refreshRows()
{
    forgetSizes();
    updateGeometries();
    viewport()->update();
}

void LineListView::scrollContentsBy(int dx, int dy)
{
    // dy counts rows in per-item mode and is turned into pixels; a shift of a viewport height or
    // more repaints everything instead of scrolling pixels.
    const qint64 pixels = verticalScrollMode() == ScrollPerItem ? qint64(dy) * rowHeight() : dy;
    if (std::abs(pixels) >= viewport()->height())
        viewport()->update();
    else
        viewport()->scroll(dx, int(pixels));
}

void LineListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                               const QList<int> &roles)
{
    // Calls QAbstractItemView directly, skipping QListView's version.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void LineListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex())
        return;
    // Rows inserted at or above the last measured one shift the measured run, so widths and
    // heights are measured again.
    if (start <= m_measuredLast)
        forgetSizes(); // rows moved under the measured ones
    // At once, not delayed: the caller scrolls to a new row right after inserting it.
    updateGeometries();
    // Repaints only when the insertion starts at or above the row at the viewport's bottom edge;
    // rows added further down are out of view.
    if (start <= rowAt(viewport()->height()))
        viewport()->update();
}

void LineListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (parent == rootIndex())
        forgetSizes();
    // The scroll ranges follow in the delayed layout, after the rows are gone.
    scheduleDelayedItemsLayout();
}

void LineListView::resizeEvent(QResizeEvent *event)
{
    // Skips QListView's handling and goes straight to QAbstractItemView.
    QAbstractItemView::resizeEvent(event);
}

void LineListView::changeEvent(QEvent *event)
{
    // A new font or style can change the row height and text widths.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        forgetSizes();
        scheduleDelayedItemsLayout();
    }
    QListView::changeEvent(event);
}

bool LineListView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        // The hovered row is kept for the MouseOver state in paintRows.
        const QModelIndex hovered =
            indexAt(static_cast<QHoverEvent *>(event)->position().toPoint());
        m_hoverRow = hovered.isValid() ? hovered.row() : -1;
        break;
    }
    case QEvent::HoverLeave:
    case QEvent::Leave:
        m_hoverRow = -1;
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

void LineListView::paintEvent(QPaintEvent *event)
{
    try {
        paintRows(event);
    } catch (const std::bad_alloc &) {
        // Out of memory for a row's text: the rows stay as they were until the next paint.
    }
}

void LineListView::paintRows(QPaintEvent *event)
{
    // paintRows does the drawing; paintEvent catches allocation failures around it.
    const int n = rows();
    if (!itemDelegate() || n == 0)
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QStylePainter painter(viewport());

    const QRect area = event->rect();
    // Only the rows touched by the damaged area are drawn.
    const int first = rowAt(area.top());
    const int last = rowAt(area.bottom());
    const QModelIndex current = currentIndex();
    const QItemSelectionModel *selections = selectionModel();
    // The focus frame is drawn only while the list or its viewport has focus.
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QStyle::State state = option.state;
    const bool enabled = state & QStyle::State_Enabled;
    const bool alternate = alternatingRowColors();

    int widest = m_widest;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = rowIndex(row);
        option.rect = visualRect(index);
        option.state = state;
        if (selections && selections->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled) {
            const bool itemEnabled = model()->flags(index) & Qt::ItemIsEnabled;
            option.state.setFlag(QStyle::State_Enabled, itemEnabled);
            option.palette.setCurrentColorGroup(itemEnabled ? QPalette::Normal
                                                            : QPalette::Disabled);
        }
        if (focus && current == index) {
            option.state |= QStyle::State_HasFocus;
            if (this->state() == EditingState)
                option.state |= QStyle::State_Editing;
        }
        option.state.setFlag(QStyle::State_MouseOver, row == m_hoverRow);
        // The alternate background is drawn without the Selected state, leaving the selection's
        // look to the delegate.
        if (alternate) {
            option.features.setFlag(QStyleOptionViewItem::Alternate, row & 1);
            const QStyle::State kept = option.state;
            option.state &= ~QStyle::State_Selected;
            painter.drawPrimitive(QStyle::PE_PanelItemViewRow, option);
            option.state = kept;
        }
        QAbstractItemDelegate *delegate = itemDelegateForIndex(index);
        delegate->paint(&painter, option, index);
        // Rows inside the measured run were measured before, so repainting them calls sizeHint no
        // more.
        if (row < m_measuredFirst || row > m_measuredLast)
            widest = std::max(widest, delegate->sizeHint(option, index).width());
    }
    // Extend the measured range only where it stays one run of rows.
    if (m_measuredLast < m_measuredFirst || last < m_measuredFirst - 1 ||
        first > m_measuredLast + 1) {
        m_measuredFirst = first;
        m_measuredLast = last;
    } else {
        m_measuredFirst = std::min(m_measuredFirst, first);
        m_measuredLast = std::max(m_measuredLast, last);
    }
    if (widest > m_widest) {
        m_widest = widest;
        // The flag keeps at most one geometry update queued however many paints widen the rows.
        if (!m_geometryQueued) {
            // Not from inside a paint: the scroll bar's change would paint again.
            m_geometryQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_geometryQueued = false;
                    updateGeometries();
                },
                Qt::QueuedConnection);
        }
    }
}

int LineListView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int LineListView::verticalOffset() const
{
    // The scroll position in pixels, clamped for models whose height exceeds int.
    return int(std::min<qint64>(topPixel(), INT_MAX));
}

QModelIndex LineListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    // Moves the current row arithmetically: a page is fullRowsShown rows, left and right keep the
    // row, and the target is clamped to the rows that exist.
    const int n = rows();
    if (n == 0)
        return {};
    const QModelIndex current = currentIndex();
    // With no current row, any move goes to the first row.
    if (!current.isValid())
        return rowIndex(0);
    const int row = current.row();
    const int page = fullRowsShown();
    int to = row;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        to = row - 1;
        break;
    case MoveDown:
    case MoveNext:
        to = row + 1;
        break;
    case MovePageUp:
        to = row - page;
        break;
    case MovePageDown:
        to = row + page;
        break;
    case MoveHome:
        to = 0;
        break;
    case MoveEnd:
        to = n - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    return rowIndex(std::clamp(to, 0, n - 1));
}

QItemSelectionModel::SelectionFlags LineListView::selectionCommand(const QModelIndex &index,
                                                                  const QEvent *event) const
{
    // A call with no event selects only the given index, clearing the rest, unless selection is
    // off.
    if (!event && selectionMode() != NoSelection)
        return QItemSelectionModel::ClearAndSelect;
    return QListView::selectionCommand(index, event);
}

void LineListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    const QRect r = rect.normalized();
    const int n = rows();
    // Top and bottom rows come from pixels; a rectangle wholly above or below the rows selects
    // nothing, applying the command to an empty selection.
    const qint64 top = (topPixel() + r.top()) / rowHeight();
    const qint64 bottom = (topPixel() + r.bottom()) / rowHeight();
    if (n == 0 || top >= n || bottom < 0) {
        selectionModel()->select(QItemSelection(), command);
        return;
    }
    // Clamped to the rows that exist: a rectangle from pixel -10 to row 5 selects rows 0 to 5.
    const QItemSelection selection(rowIndex(int(std::max<qint64>(top, 0))),
                                   rowIndex(int(std::min<qint64>(bottom, n - 1))));
    selectionModel()->select(selection, command);
}

QRegion LineListView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        // Ranges from another parent or not covering the shown column are skipped.
        if (!range.isValid() || range.parent() != rootIndex() || range.left() > modelColumn() ||
            range.right() < modelColumn())
            continue;
        const QRect top = visualRect(rowIndex(range.top()));
        const QRect bottom = visualRect(rowIndex(range.bottom()));
        // One rectangle from the range's top row to its bottom row, clipped to the viewport so
        // far-off rows add nothing.
        region += QRect(top.topLeft(), bottom.bottomRight()).intersected(shown);
    }
    return region;
}

void LineListView::updateGeometries()
{
    const int n = rows();
    const int height = rowHeight();
    QScrollBar *vertical = verticalScrollBar();
    if (verticalScrollMode() == ScrollPerItem) {
        const int shown = fullRowsShown();
        // Per-item mode: 1000 rows with 40 shown give a range of 0 to 960, so the last row can
        // reach the bottom.
        vertical->setRange(0, std::max(0, n - shown));
        vertical->setPageStep(shown);
        vertical->setSingleStep(1);
    } else {
        // Pixel mode: 1000 rows of 18 pixels in a 720-pixel viewport give 0 to 17280, clamped to
        // int.
        const qint64 extent = qint64(n) * height - viewport()->height();
        vertical->setRange(0, int(std::clamp<qint64>(extent, 0, INT_MAX)));
        vertical->setPageStep(viewport()->height());
        vertical->setSingleStep(height);
    }
    QScrollBar *horizontal = horizontalScrollBar();
    // The horizontal range comes from the widest row measured so far, so it grows as wider rows
    // are painted.
    horizontal->setRange(0, std::max(0, m_widest - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
    QAbstractItemView::updateGeometries();
}

bool LineListView::isIndexHidden(const QModelIndex &) const
{
    // No row is ever hidden, which the row arithmetic relies on.
    return false;
}

// QListView's versions of the next two look rows up in its own layout, which is never built
// here; the accessible child of a row is its row number.
void LineListView::selectionChanged(const QItemSelection &selected,
                                    const QItemSelection &deselected)
{
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive()) {
        // Only the first index of each selected and deselected set is reported, by its row number.
        const QModelIndex added = selected.indexes().value(0);
        if (added.isValid()) {
            QAccessibleEvent event(this, QAccessible::SelectionAdd);
            event.setChild(added.row());
            QAccessible::updateAccessibility(&event);
        }
        const QModelIndex removed = deselected.indexes().value(0);
        if (removed.isValid()) {
            QAccessibleEvent event(this, QAccessible::SelectionRemove);
            event.setChild(removed.row());
            QAccessible::updateAccessibility(&event);
        }
    }
#endif
    QAbstractItemView::selectionChanged(selected, deselected);
}

void LineListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
#if QT_CONFIG(accessibility)
    // Focus is announced only when the list itself has focus and a row is current.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
#endif
    QAbstractItemView::currentChanged(current, previous);
}

// Calls QAbstractItemView directly, skipping QListView's version.
QSize LineListView::viewportSizeHint() const
{
    return QAbstractItemView::viewportSizeHint();
}
