#pragma once

#include "line_store.h"
#include "listener_flags.h"
#include "received_lines.h"
#include "socket_descriptor.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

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

// The receive thread's life and its news to the window. It owns the listener flags and the
// line list both threads share (lines()). The receive thread holds this by shared ownership,
// so it outlives the window if that thread is still held (by an error box, say) when the
// window goes.
class ReceiverShared : public std::enable_shared_from_this<ReceiverShared>
{
public:
    // Make it with std::make_shared: a receive thread keeps it alive.
    explicit ReceiverShared(std::shared_ptr<const NumValueSource> cycle);

    // The flags word, to look at. Its bits change only through startThread(), requestStop()
    // and the receive thread's end.
    const ListenerFlags &flags() const { return m_flags; }
    ReceivedLines &lines() { return m_lines; }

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
    // Tells the window that lines arrived: one queued call per burst, which the GUI thread
    // re-arms in linesForView(). Any thread; never waits for the GUI thread.
    void notifyLines();
    // GUI thread, when it shows the lines: later lines tell it again, and the snapshot has
    // what arrived until now.
    LineStore::Snapshot linesForView();

    // Test seam: while held, the receive thread waits before its next pass and takes nothing
    // from the socket, so the socket's queue fills and the system drops what does not fit. It
    // does not look at StopRequest until released. heldNow() says it has reached the hold.
    void holdForTesting(bool hold);
    bool heldNow() const { return m_heldNow.load(std::memory_order_acquire); }

    // Receive thread, between passes: waits while a test holds it.
    void waitWhileHeld()
    {
        if (m_hold.load(std::memory_order_acquire))
            waitWhileHeldSlow();
    }
    // The receive thread's boxes: each kind shows once at a time, and none holds the thread.
    ErrorBoxGate &receiveFailedBox() { return m_receiveFailedBox; }
    ErrorBoxGate &socketErrorBox() { return m_socketErrorBox; }

private:
    friend void ReceiveLoop(std::shared_ptr<ReceiverShared> shared, SocketDescriptor socket);

    // Receive thread, as it ends: clears Running and StopRequest in one step and tells the GUI
    // thread and anyone waiting in waitUntilStopped().
    void finishThread();
    // Emits one of the contact's signals. False when the call could not be posted (it needs
    // memory).
    bool post(void (ReceiverContact::*signal)());
    void waitWhileHeldSlow();

    ListenerFlags m_flags;
    ReceivedLines m_lines;
    std::atomic<bool> m_dirty{false};
    // Held to post a call, so that the window cannot go between the test and the post.
    std::mutex m_contactMutex;
    ReceiverContact *m_contact = nullptr; // a child of the window
    std::mutex m_endMutex;
    std::condition_variable m_ended;
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_heldNow{false};
    std::mutex m_holdMutex;
    std::condition_variable m_released;
    ErrorBoxGate m_receiveFailedBox;
    ErrorBoxGate m_socketErrorBox;
};

// The body of a receive thread that owns socket (none when it could not be made). Pass after
// pass: look at StopRequest, wait at most 50 ms for a datagram, take the datagrams queued by
// then (at most 64), cut each one's lines and store them in order (an error box asked for in
// its place among them, never waited for), then tell the window once. On StopRequest it closes
// the socket, then ends.
void ReceiveLoop(std::shared_ptr<ReceiverShared> shared, SocketDescriptor socket);
