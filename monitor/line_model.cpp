#include "line_model.h"

#include "line_details_text.h"
#include "line_filter.h"
#include "line_severity.h"
#include "line_text.h"
#include "sgr_reader.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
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
        const auto timeText = [](std::int64_t ms) {
            return QDateTime::fromMSecsSinceEpoch(ms).toString(
                QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        };
        QString text;
        if (const std::size_t count = repeatCount(row); count > 1) {
            const std::int64_t lastMs = m_lines->details(lastStoreIndex(row)).arrivalMs;
            text = QStringLiteral("%1 lines from %2, the first at %3, the last at %4")
                       .arg(QLocale().toString(qulonglong(count)), senderText(d),
                            timeText(d.arrivalMs), timeText(lastMs));
        } else {
            text = QStringLiteral("%1 from %2").arg(timeText(d.arrivalMs), senderText(d));
        }
        if (const QString sender = senderDescription(d); !sender.isEmpty())
            text += QLatin1Char('\n') + sender;
        // What the marks beside the line say, in words.
        if (d.lostBefore)
            text += QLatin1Char('\n') + gapDescription(d.lostBefore);
        if (const QString cut = cutDescription(d); !cut.isEmpty())
            text += QLatin1Char('\n') + cut;
        if (isNewestLine(row) && m_lostAfter)
            text += QLatin1Char('\n') + gapDescription(m_lostAfter, true);
        if (m_describeHeaders && d.severity)
            text += QLatin1Char('\n') + headerDescription(m_lines->text(storeIndex(row)));
        return text;
    }
    case ArrivalRole:
        // A row of repeats shows when the last of them came.
        return QVariant::fromValue<qint64>(m_lines->details(lastStoreIndex(row)).arrivalMs);
    case RepeatMarkRole: {
        const std::size_t count = repeatCount(row);
        return count > 1 ? QStringLiteral("\u00d7%1").arg(QLocale().toString(qulonglong(count)))
                         : QString();
    }
    case RepeatCountRole:
        return QVariant::fromValue<qulonglong>(repeatCount(row));
    case CutMarkRole:
        return cutMarkText(lineDetails(row));
    case ColouredTextRole: {
        if (row < 0 || row >= m_rows)
            return {};
        const std::string_view bytes = m_lines->text(storeIndex(row));
        return hasColourCodes(bytes) ? QVariant(decodeLine(bytes)) : QVariant();
    }
    case LostBeforeRole:
        return QVariant::fromValue<qulonglong>(lineDetails(row).lostBefore);
    case LostAfterRole:
        return QVariant::fromValue<qulonglong>(isNewestLine(row) ? m_lostAfter : 0);
    case SeverityRole:
        return int(lineDetails(row).severity);
    case MessageStartRole: {
        const std::string_view bytes = m_lines->text(storeIndex(row));
        const std::size_t start = lineHeader(bytes).messageStart;
        // Header fields are ASCII but RFC 5424's structured data may hold UTF-8: counted as
        // the list decodes it. The message starts after a space, never inside a character.
        return start == 0 ? 0 : int(decodeLine(bytes.substr(0, start)).size());
    }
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
        std::string plain;
        m_text = decodeLine(withoutColourCodes(m_lines->text(storeIndex(row)), plain));
        m_textRow = row;
    }
    return m_text;
}

LineDetails LineModel::lineDetails(int row) const
{
    if (row < 0 || row >= m_rows)
        return {};
    return m_lines->details(storeIndex(row));
}

namespace
{
// Lines that arrive are filtered within the update that shows them, this long at most; a
// longer backlog (a new filter over many lines) goes on in the filter's own slices.
constexpr auto kApplyFilterBudget = std::chrono::milliseconds(4);
} // namespace

bool LineModel::isNewestLine(int row) const
{
    return row == m_rows - 1 && lastStoreIndex(row) + 1 == m_count;
}

bool LineModel::isFiltering() const
{
    return m_filter && m_filter->isFiltering();
}

template <typename F> void LineModel::forEachLine(int row, F &&f) const
{
    if (m_shown)
        LineFilter::forEachLineOfRow(*m_lines, *m_shown, std::size_t(row), f);
    else
        f(std::size_t(row));
}

void LineModel::redrawGrownRow(int rowsBefore, std::size_t countBefore)
{
    // Lines that repeat the last row make no new row: its count and time change in place.
    if (rowsBefore > 0 && rowsBefore <= m_rows && repeatCount(rowsBefore - 1) != countBefore)
        Q_EMIT dataChanged(index(rowsBefore - 1), index(rowsBefore - 1));
}

int LineModel::apply(const LineStore::Snapshot &snapshot)
{
    if (m_filter)
        return applyFiltered(snapshot);
    m_count = snapshot.lines ? snapshot.count : 0;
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
    return insertRowsUpTo(rows);
}

int LineModel::applyFiltered(const LineStore::Snapshot &snapshot)
{
    const bool cleared = snapshot.clears != m_clears || snapshot.lines != m_lines;
    m_lines = snapshot.lines;
    m_count = snapshot.lines ? snapshot.count : 0;
    m_clears = snapshot.clears;
    const bool lostChanged = snapshot.lostAfter != m_lostAfter;
    m_lostAfter = snapshot.lostAfter;
    // A clear restarts the filter, so the model resets in syncFilter().
    m_filter->setLines(m_lines, m_count, m_clears);
    if (cleared)
        m_textRow = -1;
    const int rowsBefore = m_rows;
    const int added = extendFilter(std::chrono::steady_clock::now() + kApplyFilterBudget);
    if (!cleared && lostChanged && rowsBefore > 0 && rowsBefore <= m_rows)
        Q_EMIT dataChanged(index(rowsBefore - 1), index(rowsBefore - 1));
    return added;
}

void LineModel::setFilter(LineFilter *filter)
{
    beginResetModel();
    m_filter = filter;
    m_textRow = -1;
    m_shown = nullptr;
    if (m_filter) {
        m_filter->setLines(m_lines, m_count, m_clears);
        m_shown = m_filter->rows();
        m_filterRestarts = m_filter->restarts();
        m_rows = m_filter->shownCount() > INT_MAX ? INT_MAX : int(m_filter->shownCount());
    } else {
        m_rows = m_count > INT_MAX ? INT_MAX : int(m_count);
    }
    endResetModel();
}

int LineModel::extendFilter(std::chrono::steady_clock::time_point deadline)
{
    if (!m_filter)
        return 0;
    const int rowsBefore = m_rows;
    const std::size_t countBefore = rowsBefore > 0 ? repeatCount(rowsBefore - 1) : 0;
    try {
        m_filter->stepUntil(deadline);
    } catch (const std::bad_alloc &) {
        // No memory for more rows: the list shows those found; the next update tries again.
    }
    // Rows the filter started over have nothing to redraw: the model resets.
    const bool sameRows = m_filter->rows() == m_shown && m_filterRestarts == m_filter->restarts();
    const int added = syncFilter();
    if (sameRows)
        redrawGrownRow(rowsBefore, countBefore);
    return added;
}

int LineModel::syncFilter()
{
    if (!m_filter)
        return 0;
    const std::size_t found = m_filter->shownCount();
    const int rows = found > INT_MAX ? INT_MAX : int(found);
    if (m_filter->restarts() != m_filterRestarts || m_filter->rows() != m_shown) {
        beginResetModel();
        m_textRow = -1;
        m_shown = m_filter->rows();
        m_filterRestarts = m_filter->restarts();
        m_rows = rows;
        endResetModel();
        return rows;
    }
    return insertRowsUpTo(rows);
}

std::vector<RowRun> LineModel::storeRuns(const std::vector<RowRun> &rows) const
{
    if (!m_shown)
        return rows;
    std::vector<RowRun> runs;
    const auto add = [&runs](std::size_t i) {
        const int index = int(i);
        if (!runs.empty() && runs.back().last + 1 == index)
            runs.back().last = index;
        else
            runs.push_back({index, index});
    };
    for (const RowRun &run : rows)
        for (int row = std::max(run.first, 0); row <= run.last && row < m_rows; ++row)
            forEachLine(row, add);
    return runs;
}

std::vector<std::uint32_t> LineModel::storeIndices(const std::vector<RowRun> &rows) const
{
    if (!m_shown)
        return rowsOf(rows);
    std::vector<std::uint32_t> indices;
    indices.reserve(::rowCount(rows));
    const auto add = [&indices](std::size_t i) { indices.push_back(std::uint32_t(i)); };
    for (const RowRun &run : rows)
        for (int row = std::max(run.first, 0); row <= run.last && row < m_rows; ++row)
            forEachLine(row, add);
    return indices;
}

std::vector<std::uint32_t> LineModel::allStoreIndices() const
{
    std::vector<std::uint32_t> indices;
    indices.reserve(m_shown ? m_shown->lineCount() : std::size_t(m_rows));
    const auto add = [&indices](std::size_t i) { indices.push_back(std::uint32_t(i)); };
    for (int row = 0; row < m_rows; ++row)
        forEachLine(row, add);
    return indices;
}

int LineModel::insertRowsUpTo(int rows)
{
    if (rows <= m_rows)
        return 0;
    const int added = rows - m_rows;
    beginInsertRows(QModelIndex(), m_rows, rows - 1);
    m_rows = rows;
    endInsertRows();
    return added;
}
