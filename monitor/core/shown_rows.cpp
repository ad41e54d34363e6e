#include "shown_rows.h"

void ShownRows::push_back(std::uint32_t index)
{
    if (m_size % kChunk == 0 && m_size / kChunk == m_chunks.size()) {
        m_chunks.reserve(m_chunks.size() + 1);
        m_chunks.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(kChunk));
    }
    m_chunks[m_size / kChunk][m_size % kChunk] = index;
    ++m_size;
}

std::size_t ShownRows::lowerBound(std::uint32_t index) const
{
    std::size_t low = 0;
    std::size_t high = m_size;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if ((*this)[middle] < index)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}
