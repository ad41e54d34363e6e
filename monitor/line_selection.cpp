/*
 * Turns a Qt item selection into sorted, merged row runs, counts or expands those runs, and
 * renders a LineCopy's rows as UTF-8 text. LineCopy::toMimeData wraps a copy in a mime object that
 * builds the text only on the first text/plain request, caches it, and then releases the snapshot.
 */
#include "line_selection.h"

#include "line_save.h"

#include <QItemSelectionModel>
#include <QMimeData>

#include <algorithm>
#include <new>

std::vector<RowRun> selectedRowRuns(const QItemSelectionModel *selection)
{
    std::vector<RowRun> runs;
    if (!selection)
        return runs;
    for (const QItemSelectionRange &range : selection->selection())
        if (range.isValid())
            runs.push_back({range.top(), range.bottom()});
    std::sort(runs.begin(), runs.end(),
              [](const RowRun &a, const RowRun &b) { return a.first < b.first; });
    std::vector<RowRun> merged;
    for (const RowRun &run : runs) {
        // Touching runs merge as well as overlapping ones: 3–5 then 6–8 gives 3–8, since 6 <= 5 +
        // 1. The max keeps the end when a run lies inside the previous one, so 3–9 then 4–6 stays
        // 3–9.
        if (!merged.empty() && run.first <= merged.back().last + 1)
            merged.back().last = std::max(merged.back().last, run.last);
        else
            merged.push_back(run);
    }
    return merged;
}

std::size_t rowCount(const std::vector<RowRun> &runs)
{
    std::size_t count = 0;
    for (const RowRun &run : runs)
        count += std::size_t(run.last - run.first) + 1;
    return count;
}

std::vector<std::uint32_t> rowsOf(const std::vector<RowRun> &runs)
{
    std::vector<std::uint32_t> rows;
    rows.reserve(rowCount(runs));
    for (const RowRun &run : runs)
        for (int row = run.first; row <= run.last; ++row)
            rows.push_back(std::uint32_t(row));
    return rows;
}

QByteArray LineCopy::text() const
{
    QByteArray out;
    if (isEmpty())
        return out;
    bool first = true;
    for (const RowRun &run : runs) {
        // Rows are clamped to 0 and to count, the rows the list showed when the copy was taken, so
        // any part of a run past that end adds nothing.
        for (int row = std::max(run.first, 0); row <= run.last && std::size_t(row) < count; ++row) {
            // Lines are joined by '\n', with none after the last.
            if (!first)
                out.append('\n');
            first = false;
            appendShownUtf8(out, lines->text(std::size_t(row)));
        }
    }
    return out;
}

namespace
{

class LinesMimeData : public QMimeData
{
public:
    explicit LinesMimeData(LineCopy copy) : m_copy(std::move(copy)) {}

    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &mimeType) const override
    {
        return mimeType == QLatin1String("text/plain");
    }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (mimeType != QLatin1String("text/plain"))
            return {};
        if (!m_made) {
            // Made once, then the snapshot goes: the clipboard may be read many times.
            try {
                m_text = m_copy.text();
            } catch (const std::bad_alloc &) {
                return {}; // out of memory: the paste gets nothing, the program goes on
            }
            // Dropping the copy releases its share of the snapshot's lines once the text exists.
            m_copy = {};
            m_made = true;
        }
        // Callers asking for bytes get the UTF-8 unchanged; any other type gets a QString decoded
        // from it.
        if (type.id() == QMetaType::QByteArray)
            return m_text;
        return QString::fromUtf8(m_text);
    }

private:
    mutable LineCopy m_copy;
    mutable QByteArray m_text;
    mutable bool m_made = false;
};

} // namespace

QMimeData *LineCopy::toMimeData() const
{
    return new LinesMimeData(*this);
}
