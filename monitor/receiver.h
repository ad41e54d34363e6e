#pragma once

#include "line_format.h"
#include "line_store.h"
#include "listener_flags.h"
#include "socket_descriptor.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

class NumValueSource;

// Carries the receive thread's news to the GUI thread as queued signals. The connections are
// made on the GUI thread, so the receive thread hands over nothing but the signal itself: no
// functor of its making is read on the other side.
class ReceiverContact : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void linesArrived();
    void receiverEnded();
};

// What the receive thread says when it cannot store a line. Static text: saying it needs no
// memory.
inline QString refusedLineMessage()
{
    return QStringLiteral("Unable to insert a line");
}

// What the GUI thread and the receive thread share: the listener flags, the line list and the
// cycle field's value. Every operation on the list takes ListLock itself, does O(1) work under
// it and never waits for anything else there; nobody takes the lock from outside. The receive
// thread holds this by shared ownership, so it outlives the window if that thread is still
// held (by an error box, say) when the window goes.
class ReceiverShared : public std::enable_shared_from_this<ReceiverShared>
{
public:
    // Make it with std::make_shared: a receive thread keeps it alive.
    explicit ReceiverShared(std::shared_ptr<const NumValueSource> cycle);

    // The flags word, to look at. Its bits change only through startThread(), requestStop()
    // and the receive thread's end.
    const ListenerFlags &flags() const { return m_flags; }

    // GUI thread: sets Running and starts a receive thread that owns socket (none is allowed:
    // the thread then waits out its passes until it is stopped). Throws std::system_error when
    // the thread cannot start; Running is clear again then, and the socket closed.
    void startThread(SocketDescriptor socket);
    // GUI thread: raises StopRequest while a receive thread runs. Only a running thread clears
    // it again, so raising it otherwise would stop the next thread at its first pass.
    void requestStop();
    // True when no receive thread runs, or when it ended within the timeout.
    bool waitUntilStopped(std::chrono::milliseconds timeout);

    // Whom to tell, on the GUI thread, about new lines and the end of a receive thread: queued
    // calls in window's thread, none once the contact is cleared (before window goes).
    void setContact(QObject *window, std::function<void()> linesArrived,
                    std::function<void()> receiverEnded);
    void clearContact();

    // Receive thread: one datagram's line into the list, all under ListLock: the cycle rule,
    // then the append. Then a refusal is counted (and the first after stored lines shown), and
    // the window told.
    void storeLine(std::string_view line, const LineDetails &details);
    // Receive thread: the lines of received bytes, cut under the line format in force, each
    // stored as by storeLine(), without telling the window: a batch of datagrams tells it once,
    // with notifyLines(), after its last one.
    void storeDatagram(const char *data, std::size_t received, const LineDetails &details);
    // Tells the window that lines arrived: one queued call per burst, which the GUI thread
    // re-arms in linesForView(). Any thread; never waits for the GUI thread.
    void notifyLines();

    // How datagrams are cut into lines from the next one on. Any thread; the receive thread
    // reads it without waiting.
    void setLineFormat(LineFormat format);
    LineFormat lineFormat() const;
    // Lines stored since the start, cleared or not: what arrived while the view was held.
    std::uint64_t storedCount() const { return m_stored.load(std::memory_order_relaxed); }

    // GUI thread, when it shows the lines: later lines tell it again, and the snapshot has
    // what arrived until now.
    LineStore::Snapshot linesForView();
    // "Clear": the lines are handed to the next snapshot, to be freed outside the lock.
    void clearLines();
    // Receive thread, having emptied the socket's queue: makes one more text block ready for
    // the coming lines, while it would otherwise wait.
    void prepareBlock();
    // The most memory that held lines may take; beyond it datagrams are refused.
    void setHeldBytesLimit(std::size_t bytes);

    // The cycle field's value as the receive thread reads it for every datagram: NaN while
    // its text is not a number.
    double cycleValue() const;
    // Datagrams received but not stored because the held lines were at their limit or memory
    // ran out.
    std::uint64_t refusedCount() const { return m_refused.load(std::memory_order_relaxed); }
    // The counts the window shows. Lines stored since the last "Clear" (the cycle rule does not
    // reset it: it counts what arrived, not what the list holds now).
    std::uint64_t receivedCount() const { return m_received.load(std::memory_order_relaxed); }
    // Datagrams lost since the receive thread started: dropped by the system because the
    // socket's queue was full (its count as the last datagram brought it), too long for a line,
    // or refused.
    std::uint64_t droppedCount() const;
    // Receive thread: the socket's drop counter as a datagram brought it (cumulative for the
    // socket, 32 bits that wrap), and a datagram too long for a line.
    void noteSystemDrops(std::uint32_t socketDrops)
    {
        if (socketDrops != m_lastSocketDrops) {
            m_systemDrops.fetch_add(std::uint32_t(socketDrops - m_lastSocketDrops),
                                    std::memory_order_relaxed);
            m_lastSocketDrops = socketDrops;
        }
    }
    void datagramTooLong();

    // For tests and the benchmark, each under ListLock: a snapshot without re-arming the
    // window's notification, the count and memory of the lines, an append as it is (no cycle
    // rule, nobody told), and appends that fail as they do when memory has run out.
    LineStore::Snapshot snapshot();
    std::size_t lineCount();
    std::size_t heldBytes();
    bool appendLine(std::string_view line, const LineDetails &details);
    void setFailAllocations(bool fail);

private:
    friend void ReceiveLoop(std::shared_ptr<ReceiverShared> shared, SocketDescriptor socket);

    // Receive thread, as it ends: clears Running and StopRequest in one step and tells the GUI
    // thread and anyone waiting in waitUntilStopped().
    void finishThread();
    // After a datagram's line was stored, or refused. The first refusal after lines were
    // stored says so in a box ("Unable to insert a line"); the ones that follow are only
    // counted, until a line is stored again.
    void lineStored()
    {
        m_refusing = false;
        // Only the storing thread writes it: no read-modify-write needed.
        m_stored.store(m_stored.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    void lineRefused();
    // storeLine() without telling the window.
    void storeOneLine(std::string_view line, const LineDetails &details);
    // Emits one of the contact's signals. False when the call could not be posted (it needs
    // memory).
    bool post(void (ReceiverContact::*signal)());

    ListenerFlags m_flags;
    LineStore m_store; // changed only under ListLock
    const std::shared_ptr<const NumValueSource> m_cycle;
    std::atomic<bool> m_dirty{false};
    std::atomic<std::uint64_t> m_refused{0};
    std::atomic<std::uint64_t> m_stored{0};
    std::atomic<unsigned> m_lineFormat{0};    // LineFormat's options as bits
    DatagramLines m_datagramLines;            // the storing thread's alone
    std::atomic<std::uint64_t> m_received{0}; // changed only under ListLock
    // Since the receive thread started; startThread() resets them before the thread runs.
    std::atomic<std::uint64_t> m_systemDrops{0};
    std::atomic<std::uint64_t> m_tooLong{0};
    std::uint64_t m_refusedAtStart = 0;
    std::uint32_t m_lastSocketDrops = 0; // the receive thread's
    // The thread that stores lines only (the receive thread, or a test or benchmark standing in
    // for it); kept from one receive thread to the next.
    bool m_refusing = false;
    // Held to post a call, so that the window cannot go between the test and the post.
    std::mutex m_contactMutex;
    ReceiverContact *m_contact = nullptr; // a child of the window
    std::mutex m_endMutex;
    std::condition_variable m_ended;
};

// The body of a receive thread that owns socket (none when it could not be made). Pass after
// pass: look at StopRequest, wait at most 50 ms for a datagram, take the datagrams queued by
// then (at most 64), cut each one's lines and store them in order (an error box in its place
// among them), then tell the window once. On StopRequest it closes the socket, then ends.
void ReceiveLoop(std::shared_ptr<ReceiverShared> shared, SocketDescriptor socket);
