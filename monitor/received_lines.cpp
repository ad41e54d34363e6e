#include "received_lines.h"

#include "line_recorder.h"
#include "line_severity.h"

#include "num_value_source.h"
#include "show_error.h"

#include <QDateTime>

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace
{
constexpr unsigned kSplitBit = 1;
constexpr unsigned kColoursBit = 2;
constexpr unsigned kLongBit = 4;
constexpr unsigned kKeepColoursBit = 8;
} // namespace

ReceivedLines::ReceivedLines(ListenerFlags &flags, std::shared_ptr<const NumValueSource> cycle,
                             std::function<void()> linesToShow)
    : m_flags(flags), m_cycle(std::move(cycle)), m_linesToShow(std::move(linesToShow))
{
    m_store.setByteLimit(defaultHeldBytesLimit());
}

void ReceivedLines::startCountingDrops()
{
    // No receive thread runs now, and starting one orders these stores before anything it does.
    m_systemDrops.store(0, std::memory_order_relaxed);
    m_tooLong.store(0, std::memory_order_relaxed);
    m_lastSocketDrops = 0;
    m_senderNoticed = false;
    m_refusedAtStart = m_refused.load(std::memory_order_relaxed);
}

void ReceivedLines::lineRefused()
{
    m_refused.fetch_add(1, std::memory_order_relaxed);
    if (m_refusing)
        return;
    m_refusing = true;
    // Lines stored before the refusal show with the box, even those of a batch that has not
    // told the window yet. The thread goes on without waiting for the box: what it cannot
    // store meanwhile is counted, and an open box is not shown again.
    m_linesToShow();
    m_refusedBox.show(refusedLineMessage());
}

void ReceivedLines::noteRise(std::uint32_t drops)
{
    m_systemDrops.fetch_add(drops, std::memory_order_relaxed);
    ListLockGuard guard(m_flags);
    m_store.addLostAfter(drops);
}

void ReceivedLines::datagramTooLong()
{
    m_tooLong.fetch_add(1, std::memory_order_relaxed);
    if (m_recorder.load(std::memory_order_relaxed)) {
        ListLockGuard guard(m_flags);
        if (LineRecorder *recorder = m_recorder.load(std::memory_order_relaxed))
            recorder->pushMark(RecordMark::TooLong, 1, QDateTime::currentMSecsSinceEpoch());
    }
    m_linesToShow(); // the window shows the counts with the lines
}

std::uint64_t ReceivedLines::droppedCount() const
{
    return m_systemDrops.load(std::memory_order_relaxed) +
           m_tooLong.load(std::memory_order_relaxed) +
           (m_refused.load(std::memory_order_relaxed) - m_refusedAtStart);
}

double ReceivedLines::cycleValue() const
{
    return m_cycle->valueOrNaN();
}

// A cycle field that does not read as a number at this moment skips the cycle rule for this
// datagram (NaN equals no count); the line is kept either way. The field's text was converted
// when it changed, so neither its value nor its text changes the cost here.
void ReceivedLines::storeLine(std::string_view line, const LineDetails &details)
{
    LineDetails marked = details;
    marked.severity = lineSeverity(line).bits();
    storeOneLine(line, marked);
    m_linesToShow();
}

// Each line of a datagram takes the lock on its own and goes through the cycle rule, so a
// datagram of many lines holds the lock no longer than one of one line.
void ReceivedLines::storeDatagram(const char *data, std::size_t received,
                                  const LineDetails &details)
{
    storeDatagram(data, received, details, lineFormat());
}

void ReceivedLines::storeDatagram(const char *data, std::size_t received,
                                  const LineDetails &details, LineFormat format)
{
    const std::span<const std::string_view> lines = m_datagramLines.cut(data, received, format);
    const std::span<const DatagramLines::Cut> cuts = m_datagramLines.cuts();
    LineDetails marked = details;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Where it was cut and what level its header gives are decided here, once, outside
        // the lock: the list only draws them.
        marked.cutAt = cuts[i].at;
        marked.cutBytes = cuts[i].bytes;
        marked.severity = lineSeverity(lines[i]).bits();
        storeOneLine(lines[i], marked);
    }
}

void ReceivedLines::setLineFormat(LineFormat format)
{
    m_lineFormat.store((format.splitAtLineBreaks ? kSplitBit : 0) |
                           (format.removeColourCodes ? kColoursBit : 0) |
                           (format.longDatagrams ? kLongBit : 0) |
                           (format.keepColourCodes ? kKeepColoursBit : 0),
                       std::memory_order_relaxed);
}

LineFormat ReceivedLines::lineFormat() const
{
    const unsigned bits = m_lineFormat.load(std::memory_order_relaxed);
    return {(bits & kSplitBit) != 0, (bits & kColoursBit) != 0, (bits & kLongBit) != 0,
            (bits & kKeepColoursBit) != 0};
}

void ReceivedLines::storeOneLine(std::string_view line, const LineDetails &details)
{
    bool stored = false;
    bool senderNotKept = false;
    FreedBlocks freed; // memory the cycle's clear let go of, freed after the lock
    {
        ListLockGuard guard(m_flags);
        const std::uint64_t notKept = m_store.sendersNotKept();
        const double c = cycleValue();
        if (c != 0 && c == static_cast<double>(m_store.count()))
            freed = m_store.clearForCycle();
        LineRecorder *const recorder = m_recorder.load(std::memory_order_relaxed);
        const std::uint64_t lost = recorder ? m_store.lostAfter() : 0;
        try {
            stored = m_store.append(line, details);
        } catch (const std::bad_alloc &) {
        }
        // Under the lock, so that a "Clear" either counts this line out or in, never half.
        if (stored)
            m_received.store(m_received.load(std::memory_order_relaxed) + 1,
                             std::memory_order_relaxed);
        senderNotKept = m_store.sendersNotKept() != notKept;
        // The recorder copies the line here, in the order lines are stored: the cycle's clear
        // reuses the memory of lines nobody has seen, so reading them later could miss them.
        // Its queue's lock is held by its thread only to swap two buffers.
        if (recorder) {
            if (stored) {
                LineDetails marked = details;
                marked.lostBefore = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(lost, std::numeric_limits<std::uint32_t>::max()));
                recorder->pushLine(line, marked);
            } else {
                recorder->pushMark(RecordMark::Refused, 1, details.arrivalMs);
            }
        }
    }
    if (stored)
        lineStored();
    else
        lineRefused();
    if (senderNotKept)
        senderLeftOut();
}

void ReceivedLines::senderLeftOut()
{
    if (m_senderNoticed)
        return;
    m_senderNoticed = true;
    // Once a listening: every line after it is in the same case until the list is cleared.
    // The thread does not wait for the box.
    m_linesToShow();
    m_senderNoticeBox.show(sendersNotKeptMessage());
}

LineStore::Snapshot ReceivedLines::snapshot()
{
    ListLockGuard guard(m_flags);
    return m_store.snapshot();
}

void ReceivedLines::clearLines()
{
    ListLockGuard guard(m_flags);
    // "Clear" forgets a gap after the last line; a recording keeps it.
    if (LineRecorder *recorder = m_recorder.load(std::memory_order_relaxed);
        recorder && m_store.lostAfter() != 0)
        recorder->pushMark(RecordMark::Dropped, m_store.lostAfter(),
                           QDateTime::currentMSecsSinceEpoch());
    m_store.clear();
    m_received.store(0, std::memory_order_relaxed);
}

void ReceivedLines::prepareBlock()
{
    // One block's pages take about 0.1 ms to map: less than the default receive buffer lasts
    // at 700k short datagrams a second, so what comes meanwhile waits in the queue, not lost.
    // Eight ready (2 MiB) carry a burst of 1400-byte lines at 100k/s for 15 ms; beyond them,
    // or while batches come back full, the store maps its blocks as it writes them. The
    // reserve takes no ListLock: it is the store's for its whole life.
    constexpr std::size_t kReadyBlocks = 8;
    m_store.reserve().fill(kReadyBlocks, 1);
}

void ReceivedLines::setRecorder(LineRecorder *recorder)
{
    ListLockGuard guard(m_flags);
    m_recorder.store(recorder, std::memory_order_relaxed);
}

void ReceivedLines::setHeldBytesLimit(std::size_t bytes)
{
    ListLockGuard guard(m_flags);
    m_store.setByteLimit(bytes);
}

std::size_t ReceivedLines::lineCount()
{
    ListLockGuard guard(m_flags);
    return m_store.count();
}

std::size_t ReceivedLines::heldBytes()
{
    ListLockGuard guard(m_flags);
    return m_store.heldBytes();
}

bool ReceivedLines::appendLine(std::string_view line, const LineDetails &details)
{
    ListLockGuard guard(m_flags);
    return m_store.append(line, details);
}

void ReceivedLines::setFailAllocations(bool fail)
{
    ListLockGuard guard(m_flags);
    m_store.setFailAllocations(fail);
}

void ReceivedLines::setMostIpv6Senders(std::size_t most)
{
    ListLockGuard guard(m_flags);
    m_store.setMostIpv6Senders(most);
}
