#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// The store indices of the lines shown, in ascending order: 4 bytes each, in chunks of a fixed
// size, so that growing never copies what is there and never holds twice the room.
//
// A row may stand for a run of repeated lines (Collapse Repeats): it holds the run's first
// line, and a side table holds the runs of two lines or more (12 bytes each, in chunks too),
// so that a list without repeats costs nothing more. Only the last row's run grows.
class ShownRows
{
public:
    std::size_t size() const { return m_size; }
    // The row's first line.
    std::uint32_t operator[](std::size_t row) const
    {
        return m_chunks[row / kChunk][row % kChunk];
    }
    // May throw std::bad_alloc, leaving the rows as they were.
    void push_back(std::uint32_t index);
    // The first row whose index is at least index (size() when none).
    std::size_t lowerBound(std::uint32_t index) const;

    // The last row stands for one more line, index (above every line it stands for). May throw
    // std::bad_alloc, leaving the rows as they were.
    void repeatLast(std::uint32_t index);
    // How many lines row stands for (1 unless a run), and the last of them.
    std::uint32_t repeatCount(std::size_t row) const;
    std::uint32_t lastIndex(std::size_t row) const;
    // The lines all rows stand for.
    std::size_t lineCount() const { return m_lines; }
    // Rows that stand for more than one line.
    std::size_t runCount() const { return m_runs.size(); }
    // The bytes the rows and runs take, for the benchmark's figures.
    std::size_t bytesUsed() const;

private:
    struct Run {
        std::uint32_t row;
        std::uint32_t count;
        std::uint32_t last;
    };
    const Run *runOf(std::size_t row) const;

    static constexpr std::size_t kChunk = 16384;
    std::vector<std::unique_ptr<std::uint32_t[]>> m_chunks;
    std::size_t m_size = 0;
    std::size_t m_lines = 0;
    // Ordered by row; a deque grows in blocks without moving what it holds.
    std::deque<Run> m_runs;
};
