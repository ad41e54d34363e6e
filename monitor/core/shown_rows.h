#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The store indices of the lines shown, in ascending order: 4 bytes each, in chunks of a fixed
// size, so that growing never copies what is there and never holds twice the room.
class ShownRows
{
public:
    std::size_t size() const { return m_size; }
    std::uint32_t operator[](std::size_t row) const
    {
        return m_chunks[row / kChunk][row % kChunk];
    }
    // May throw std::bad_alloc, leaving the rows as they were.
    void push_back(std::uint32_t index);
    // The first row whose index is at least index (size() when none).
    std::size_t lowerBound(std::uint32_t index) const;

private:
    static constexpr std::size_t kChunk = 16384;
    std::vector<std::unique_ptr<std::uint32_t[]>> m_chunks;
    std::size_t m_size = 0;
};
