#pragma once

#include "line_store.h"

#include <QAbstractListModel>

#include <memory>

// The list view's model over the line store. It changes only in apply(), on the GUI thread,
// from a snapshot taken under ListLock; reading lines needs no lock.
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

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Takes over a snapshot: a reset after a clear, inserted rows after appends. The number of
    // rows shown for the first time (after a clear, every row); when above 0 the newest line is
    // to be selected.
    int apply(const LineStore::Snapshot &snapshot);
    // The lines shown, for a search over exactly what the list holds.
    const std::shared_ptr<const LineGeneration> &shownLines() const { return m_lines; }
    std::uint64_t shownClears() const { return m_clears; }

    QString lineText(int row) const;
    LineDetails lineDetails(int row) const;
    // Datagrams the system dropped after the last row, that no line carries yet.
    std::uint64_t lostAfterLastRow() const { return m_lostAfter; }

private:
    QVariant lineData(int row, int role) const;

    std::shared_ptr<const LineGeneration> m_lines;
    int m_rows = 0;
    std::uint64_t m_clears = 0;
    std::uint64_t m_lostAfter = 0;
    // The text of the row asked for last, decoded.
    mutable int m_textRow = -1;
    mutable QString m_text;
};
