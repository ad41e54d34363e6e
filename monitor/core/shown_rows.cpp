/*
 * Keeps row indices in fixed-size chunks, allocated only as they fill, and repeat runs in a deque
 * ordered by row. push_back adds a row, and repeatLast folds one more line into the last row's
 * run; both count lines. runOf finds a row's run by binary search, and repeatCount and lastIndex
 * fall back to the row itself when it has none.
 */
#include "shown_rows.h"

#include <algorithm>

void ShownRows::push_back(std::uint32_t index)
{
    // A chunk is added only at a chunk boundary when every chunk is already full.
    if (m_size % kChunk == 0 && m_size / kChunk == m_chunks.size()) {
        // Reserving first means the push_back below cannot reallocate. If either allocation
        // throws, the rows stay unchanged.
        m_chunks.reserve(m_chunks.size() + 1);
        m_chunks.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(kChunk));
    }
    // Example: m_size 16384 lands in chunk 1, slot 0.
    m_chunks[m_size / kChunk][m_size % kChunk] = index;
    ++m_size;
    ++m_lines;
}

std::size_t ShownRows::lowerBound(std::uint32_t index) const
{
    std::size_t low = 0;
    std::size_t high = m_size;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        // The binary search relies on the indices being pushed in ascending order.
        if ((*this)[middle] < index)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void ShownRows::repeatLast(std::uint32_t index)
{
    if (m_size == 0)
        return;
    const auto last = std::uint32_t(m_size - 1);
    if (!m_runs.empty() && m_runs.back().row == last) {
        ++m_runs.back().count;
        m_runs.back().last = index;
    } else {
        // A new run counts 2: the row's own first line and this one.
        m_runs.push_back({last, 2, index});
    }
    ++m_lines;
}

const ShownRows::Run *ShownRows::runOf(std::size_t row) const
{
    // Most lookups are for rows near the end (the newest rows, a run growing).
    if (m_runs.empty() || m_runs.back().row < row)
        return nullptr;
    // The runs are ordered by row, so a binary search finds the first run at or after row.
    const auto found = std::lower_bound(m_runs.begin(), m_runs.end(), row,
                                        [](const Run &run, std::size_t r) { return run.row < r; });
    return found != m_runs.end() && found->row == row ? &*found : nullptr;
}

std::uint32_t ShownRows::repeatCount(std::size_t row) const
{
    const Run *run = runOf(row);
    return run ? run->count : 1;
}

std::uint32_t ShownRows::lastIndex(std::size_t row) const
{
    const Run *run = runOf(row);
    return run ? run->last : (*this)[row];
}

std::size_t ShownRows::bytesUsed() const
{
    // A deque's blocks hold 512 bytes of runs each.
    constexpr std::size_t kRunsPerBlock = 512 / sizeof(Run);
    // The figure is an estimate: full chunks, whole deque blocks and the object itself.
    return m_chunks.size() * kChunk * sizeof(std::uint32_t) +
           (m_runs.size() + kRunsPerBlock - 1) / kRunsPerBlock * 512 + sizeof(*this);
}
