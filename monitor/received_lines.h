#pragma once

#include "line_format.h"
#include "line_store.h"
#include "listener_flags.h"
#include "show_error.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

class LineRecorder;
class NumValueSource;

// What the receive thread says when it cannot store a line. Static text: saying it needs no
// memory.
inline QString refusedLineMessage()
{
    return QStringLiteral("Unable to insert a line");
}

// What the receive thread says, once a listening, when the list has met more distinct IPv6
// senders since it was cleared than it keeps: the lines are stored all the same.
inline QString sendersNotKeptMessage()
{
    return QStringLiteral("Too many IPv6 senders since the list was cleared: further lines are "
                          "kept, but their sender shows as \"IPv6 address not kept\".");
}

// The list of lines as the receive thread and the window share it: the store, the cycle rule,
// the line format and the counts. Every operation on the store takes ListLock itself, does O(1)
// work under it and never waits for anything else there; nobody takes the lock from outside.
class ReceivedLines
{
public:
    // flags holds ListLock; cycle is the cycle field's value as another thread reads it;
    // linesToShow tells the window, without waiting for it, that lines are there to show.
    ReceivedLines(ListenerFlags &flags, std::shared_ptr<const NumValueSource> cycle,
                  std::function<void()> linesToShow);

    // Receive thread. A datagram's lines, cut under the line format in force, each through
    // the cycle rule and then appended, without telling the window: a batch of datagrams tells
    // it once, after its last one. A line that cannot be stored is counted (and the first
    // after stored lines shown in an "Unable to insert a line" box, unless that box is still
    // open; the thread never waits for it). A line whose IPv6 sender the list no longer keeps
    // is stored all the same, and that said in one box a listening.
    void storeDatagram(const char *data, std::size_t received, const LineDetails &details);
    // The same under a line format read once for the datagram, as the receive thread does.
    void storeDatagram(const char *data, std::size_t received, const LineDetails &details,
                       LineFormat format);
    // One line as above, and the window told.
    void storeLine(std::string_view line, const LineDetails &details);
    // Having emptied the socket's queue: makes one more text block ready for the coming lines,
    // while the thread would otherwise wait.
    void prepareBlock();
    // The socket's drop counter (cumulative for the socket, 32 bits that wrap) as a datagram
    // brought it, or as read while the queue was empty; true when it rose. What it rose by is
    // a gap before the next line stored.
    bool noteSystemDrops(std::uint32_t socketDrops)
    {
        // A datagram queued just before a read of the counter brings it from before the read:
        // a count behind the one noted says nothing new.
        const auto rise = static_cast<std::int32_t>(socketDrops - m_lastSocketDrops);
        if (rise <= 0)
            return false;
        noteRise(std::uint32_t(rise));
        m_lastSocketDrops = socketDrops;
        return true;
    }
    // And a datagram too long for a line.
    void datagramTooLong();

    // GUI thread. What the list holds now; the lines of a snapshot never move, so it is read
    // without the lock.
    LineStore::Snapshot snapshot();
    // "Clear": the lines are handed to the next snapshot, to be freed outside the lock.
    void clearLines();
    // A new socket counts its drops from 0; called before its receive thread starts.
    void startCountingDrops();
    // How datagrams are cut into lines from the next one on, and whether long ones are
    // taken (the receive thread then reads into buffers for them). Any thread; the receive
    // thread reads it without waiting.
    void setLineFormat(LineFormat format);
    LineFormat lineFormat() const;
    // The most memory that held lines may take; beyond it datagrams are refused.
    void setHeldBytesLimit(std::size_t bytes);
    // The cycle field's value as the receive thread reads it for every datagram: NaN while
    // its text is not a number.
    double cycleValue() const;

    // GUI thread. From now on every line stored (and every gap and refusal) is also handed to
    // recorder, which must stay alive until this is called with null; null stops the hand-over.
    // Lines then go to the recorder in the order they were stored, cycle or "Clear" aside.
    void setRecorder(LineRecorder *recorder);

    // The counts, any thread. Lines stored since the start, cleared or not: what arrived while
    // the view was held.
    std::uint64_t storedCount() const { return m_stored.load(std::memory_order_relaxed); }
    // Lines stored since the last "Clear" (the cycle rule does not reset it: it counts what
    // arrived, not what the list holds now).
    std::uint64_t receivedCount() const { return m_received.load(std::memory_order_relaxed); }
    // Datagrams received but not stored because the held lines were at their limit or memory
    // ran out.
    std::uint64_t refusedCount() const { return m_refused.load(std::memory_order_relaxed); }
    // Datagrams lost since the receive thread started: dropped by the system because the
    // socket's queue was full (its count as the last datagram brought it), too long for a line,
    // or refused.
    std::uint64_t droppedCount() const;

    // Test and benchmark seams, each under ListLock: the count and memory of the lines, an
    // append as it is (no cycle rule, nobody told), and appends that fail as they do when
    // memory has run out.
    std::size_t lineCount();
    std::size_t heldBytes();
    bool appendLine(std::string_view line, const LineDetails &details);
    void setFailAllocations(bool fail);
    // The distinct IPv6 senders the list keeps between clears (fewer than the store's own
    // limit only in tests).
    void setMostIpv6Senders(std::size_t most);

private:
    void storeOneLine(std::string_view line, const LineDetails &details);
    void noteRise(std::uint32_t drops);
    void lineStored()
    {
        m_refusing = false;
        // Only the storing thread writes it: no read-modify-write needed.
        m_stored.store(m_stored.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    void lineRefused();
    void senderLeftOut();

    ListenerFlags &m_flags;
    LineStore m_store; // changed only under ListLock
    const std::shared_ptr<const NumValueSource> m_cycle;
    const std::function<void()> m_linesToShow;
    std::atomic<std::uint64_t> m_refused{0};
    // Changed under ListLock and read there by the storing thread; one relaxed load tells it
    // whether anything is recorded at all.
    std::atomic<LineRecorder *> m_recorder{nullptr};
    std::atomic<std::uint64_t> m_stored{0};
    std::atomic<unsigned> m_lineFormat{0};    // LineFormat's options as bits
    DatagramLines m_datagramLines;            // the storing thread's alone
    std::atomic<std::uint64_t> m_received{0}; // changed only under ListLock
    // Since the receive thread started; startCountingDrops() resets them before it runs.
    std::atomic<std::uint64_t> m_systemDrops{0};
    std::atomic<std::uint64_t> m_tooLong{0};
    std::uint64_t m_refusedAtStart = 0;
    std::uint32_t m_lastSocketDrops = 0; // the receive thread's
    // The thread that stores lines only (the receive thread, or a test or benchmark standing in
    // for it); kept from one receive thread to the next.
    bool m_refusing = false;
    ErrorBoxGate m_refusedBox;
    // The storing thread's: the notice of senders not kept was given since listening began.
    bool m_senderNoticed = false;
    ErrorBoxGate m_senderNoticeBox;
};
