#pragma once

#include "line_store.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QItemSelectionModel;
class QMimeData;

// A run of rows, first to last, both included.
struct RowRun {
    int first = 0;
    int last = 0;
    bool operator==(const RowRun &) const = default;
};

// The selected rows as sorted runs that neither overlap nor touch. Costs the selection's
// ranges, not its rows: QItemSelectionModel::selectedRows() makes an index for each row, which
// at a million selected rows takes longer than a frame.
std::vector<RowRun> selectedRowRuns(const QItemSelectionModel *selection);
std::size_t rowCount(const std::vector<RowRun> &runs);
// The rows of the runs one by one, for a save.
std::vector<std::uint32_t> rowsOf(const std::vector<RowRun> &runs);

// Lines for the clipboard: rows of a snapshot of the list, kept until the text is asked for.
struct LineCopy {
    std::shared_ptr<const LineGeneration> lines;
    std::size_t count = 0; // rows of lines the list showed
    std::vector<RowRun> runs;

    bool isEmpty() const { return !lines || runs.empty(); }
    // The lines as the list shows them, one per row, in UTF-8.
    QByteArray text() const;
    // Clipboard data whose text is made when a program asks for it (a paste), not when Copy
    // is chosen: a million lines are copied at once, and pasted as fast as they can be.
    QMimeData *toMimeData() const;
};
