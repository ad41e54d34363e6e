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
// store's lines; without one, row r is line r. A row of collapsed repeats stands for several
// lines: its text and sender are its first line's, its time the last one's, and Copy and Save
// take every line it stands for.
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
    // The mark of a row that stands for repeated lines ("×12"), empty for one line (QString).
    static constexpr int RepeatMarkRole = Qt::UserRole + 5;
    // How many lines the row stands for (qulonglong; 1 unless repeats are collapsed).
    static constexpr int RepeatCountRole = Qt::UserRole + 6;
    // The level the line's header gives, as LineSeverity::bits() (int; 0 for none).
    static constexpr int SeverityRole = Qt::UserRole + 7;
    // Where the message starts after a syslog or netconsole header, in the display text's
    // characters (int; 0 for a line without such a header).
    static constexpr int MessageStartRole = Qt::UserRole + 8;
    // The line's text with the colour codes kept with it ("Show as Colours"), for drawing
    // them; nothing for a line without codes. Qt::DisplayRole is the text without them.
    static constexpr int ColouredTextRole = Qt::UserRole + 9;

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
    // Whether the filter hides lines (it may only collapse repeats).
    bool isFiltering() const;
    // Filters more of the lines held, until the deadline, and shows the lines found: the number
    // of rows shown for the first time (after a reset, every row).
    int extendFilter(std::chrono::steady_clock::time_point deadline);
    // Shows the rows the filter has found; after new criteria the model resets.
    int syncFilter();
    // The store index of row's line (the first of its repeats); the rows of a filtered list,
    // for a search over them (null when not filtered).
    std::size_t storeIndex(int row) const
    {
        return m_shown ? (*m_shown)[std::size_t(row)] : std::size_t(row);
    }
    // The last line the row stands for, and how many it stands for.
    std::size_t lastStoreIndex(int row) const
    {
        return m_shown ? m_shown->lastIndex(std::size_t(row)) : std::size_t(row);
    }
    std::size_t repeatCount(int row) const
    {
        return m_shown ? m_shown->repeatCount(std::size_t(row)) : 1;
    }
    const std::shared_ptr<const ShownRows> &shownRows() const { return m_shown; }
    // Runs of rows as runs of store indices, and rows as store indices: every line a row stands
    // for, in order.
    std::vector<RowRun> storeRuns(const std::vector<RowRun> &rows) const;
    std::vector<std::uint32_t> storeIndices(const std::vector<RowRun> &rows) const;
    // Every row as store indices (an empty vector when nothing is shown).
    std::vector<std::uint32_t> allStoreIndices() const;

    QString lineText(int row) const;
    LineDetails lineDetails(int row) const;
    // Datagrams the system dropped after the last row, that no line carries yet.
    std::uint64_t lostAfterLastRow() const { return m_lostAfter; }

    // The tooltip also gives a line's decoded header (severity, facility, host, app, time).
    void setDescribeHeaders(bool describe) { m_describeHeaders = describe; }
    bool describesHeaders() const { return m_describeHeaders; }

private:
    // Rows [m_rows, rows) inserted; how many.
    int insertRowsUpTo(int rows);
    QVariant lineData(int row, int role) const;
    int applyFiltered(const LineStore::Snapshot &snapshot);
    // The row shows the newest line held, which draws the gap after it.
    bool isNewestLine(int row) const;
    // Calls f(index) for each line the row stands for.
    template <typename F> void forEachLine(int row, F &&f) const;
    // The last row's count changed since the last look: it is drawn again.
    void redrawGrownRow(int rowsBefore, std::size_t countBefore);

    std::shared_ptr<const LineGeneration> m_lines;
    int m_rows = 0;
    std::size_t m_count = 0; // lines held
    LineFilter *m_filter = nullptr;
    std::shared_ptr<const ShownRows> m_shown; // the filter's rows the model shows
    std::uint64_t m_filterRestarts = 0;
    std::uint64_t m_clears = 0;
    std::uint64_t m_lostAfter = 0;
    bool m_describeHeaders = false;
    // The text of the row asked for last, decoded.
    mutable int m_textRow = -1;
    mutable QString m_text;
};
