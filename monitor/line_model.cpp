#include "line_model.h"

#include "line_details_text.h"
#include "line_text.h"

#include <QDateTime>

#include <climits>
#include <new>

int LineModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant LineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    try {
        return lineData(index.row(), role);
    } catch (const std::bad_alloc &) {
        return {}; // out of memory for the text: nothing shown until the next look
    }
}

QVariant LineModel::lineData(int row, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return lineText(row);
    case Qt::ToolTipRole: {
        const LineDetails d = lineDetails(row);
        const QString when = QDateTime::fromMSecsSinceEpoch(d.arrivalMs)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        QString text = QStringLiteral("%1 from %2").arg(when, senderText(d));
        if (const QString sender = senderDescription(d); !sender.isEmpty())
            text += QLatin1Char('\n') + sender;
        // What the marks beside the line say, in words.
        if (d.lostBefore)
            text += QLatin1Char('\n') + gapDescription(d.lostBefore);
        if (const QString cut = cutDescription(d); !cut.isEmpty())
            text += QLatin1Char('\n') + cut;
        if (row == m_rows - 1 && m_lostAfter)
            text += QLatin1Char('\n') + gapDescription(m_lostAfter, true);
        return text;
    }
    case ArrivalRole:
        return QVariant::fromValue<qint64>(lineDetails(row).arrivalMs);
    case CutMarkRole:
        return cutMarkText(lineDetails(row));
    case LostBeforeRole:
        return QVariant::fromValue<qulonglong>(lineDetails(row).lostBefore);
    case LostAfterRole:
        return QVariant::fromValue<qulonglong>(row == m_rows - 1 ? m_lostAfter : 0);
    default:
        return {};
    }
}

QString LineModel::lineText(int row) const
{
    if (row < 0 || row >= m_rows)
        return {};
    // The view asks for a new row's text twice in a row, to draw it and to measure it: the
    // second time it gets this copy. Lines never change, and a clear resets the model.
    if (row != m_textRow) {
        m_text = decodeLine(m_lines->text(static_cast<std::size_t>(row)));
        m_textRow = row;
    }
    return m_text;
}

LineDetails LineModel::lineDetails(int row) const
{
    if (row < 0 || row >= m_rows)
        return {};
    return m_lines->details(static_cast<std::size_t>(row));
}

int LineModel::apply(const LineStore::Snapshot &snapshot)
{
    const int rows = snapshot.count > INT_MAX ? INT_MAX : static_cast<int>(snapshot.count);
    if (snapshot.clears != m_clears || snapshot.lines != m_lines) {
        // A clear happened since the last look, perhaps followed by new lines: start over.
        beginResetModel();
        m_textRow = -1;
        m_lines = snapshot.lines;
        m_rows = rows;
        m_clears = snapshot.clears;
        m_lostAfter = snapshot.lostAfter;
        endResetModel();
        return rows;
    }
    // The last row draws the gap after it: redrawn when that gap comes or moves on to a new
    // line.
    if (snapshot.lostAfter != m_lostAfter || (m_lostAfter && rows > m_rows)) {
        m_lostAfter = snapshot.lostAfter;
        if (m_rows > 0)
            Q_EMIT dataChanged(index(m_rows - 1), index(m_rows - 1));
    }
    if (rows > m_rows) {
        const int added = rows - m_rows;
        beginInsertRows(QModelIndex(), m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
        return added;
    }
    return 0;
}
