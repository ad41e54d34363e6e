#pragma once

#include "line_selection.h"
#include "line_store.h"
#include "shown_rows.h"

#include <QAbstractListModel>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

class LineFilter;

// The list view's model over the line store. It changes only in apply(), on the GUI thread,
// from a snapshot taken under ListLock; reading lines needs no lock.
//
// With a filter its rows are the lines the filter shows, row r being line shownRows()[r] of the
// store's lines; without one, row r is line r.
class LineModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    // The line's arrival time, milliseconds since the Unix epoch (qint64).
    static constexpr int ArrivalRole = Qt::UserRole + 1;
    // The mark after a cut line ("⏎ +2"), empty when not cut (QString).
    static constexpr int CutMarkRole = Qt::UserRole + 2;
    // Datagrams the system dropped just before the row, and, for the last row, just after it
    // (qulonglong; 0 for none).
    static constexpr int LostBeforeRole = Qt::UserRole + 3;
    static constexpr int LostAfterRole = Qt::UserRole + 4;
    // The line's text with the colour codes kept with it ("Show as Colours"), for drawing
    // them; nothing for a line without codes. Qt::DisplayRole is the text without them.
    static constexpr int ColouredTextRole = Qt::UserRole + 5;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Takes over a snapshot: a reset after a clear, inserted rows after appends. The number of
    // rows shown for the first time (after a clear, every row); when above 0 the newest line is
    // to be selected.
    int apply(const LineStore::Snapshot &snapshot);
    // The lines shown, for a search over exactly what the list holds.
    const std::shared_ptr<const LineGeneration> &shownLines() const { return m_lines; }
    std::uint64_t shownClears() const { return m_clears; }
    // The lines held, filtered or not.
    std::size_t lineCount() const { return m_count; }

    // Shows the lines filter picks (it goes on filtering the lines as they come, in apply() and
    // in extendFilter()), or every line when null. Resets the model. The filter must outlive
    // the model's use of it.
    void setFilter(LineFilter *filter);
    LineFilter *filter() const { return m_filter; }
    // Filters more of the lines held, until the deadline, and shows the lines found: the number
    // of rows shown for the first time (after a reset, every row).
    int extendFilter(std::chrono::steady_clock::time_point deadline);
    // Shows the rows the filter has found; after new criteria the model resets.
    int syncFilter();
    // The store index of row's line; the rows of a filtered list, for a search over them (null
    // when not filtered).
    std::size_t storeIndex(int row) const
    {
        return m_shown ? (*m_shown)[std::size_t(row)] : std::size_t(row);
    }
    const std::shared_ptr<const ShownRows> &shownRows() const { return m_shown; }
    // Runs of rows as runs of store indices, and rows as store indices.
    std::vector<RowRun> storeRuns(const std::vector<RowRun> &rows) const;
    std::vector<std::uint32_t> storeIndices(const std::vector<RowRun> &rows) const;
    // Every row as a store index (an empty vector when nothing is shown).
    std::vector<std::uint32_t> allStoreIndices() const;

    QString lineText(int row) const;
    LineDetails lineDetails(int row) const;
    // Datagrams the system dropped after the last row, that no line carries yet.
    std::uint64_t lostAfterLastRow() const { return m_lostAfter; }

private:
    // Rows [m_rows, rows) inserted; how many.
    int insertRowsUpTo(int rows);
    QVariant lineData(int row, int role) const;
    int applyFiltered(const LineStore::Snapshot &snapshot);
    // The row shows the newest line held, which draws the gap after it.
    bool isNewestLine(int row) const;

    std::shared_ptr<const LineGeneration> m_lines;
    int m_rows = 0;
    std::size_t m_count = 0; // lines held
    LineFilter *m_filter = nullptr;
    std::shared_ptr<const ShownRows> m_shown; // the filter's rows the model shows
    std::uint64_t m_filterRestarts = 0;
    std::uint64_t m_clears = 0;
    std::uint64_t m_lostAfter = 0;
    // The text of the row asked for last, decoded.
    mutable int m_textRow = -1;
    mutable QString m_text;
};
