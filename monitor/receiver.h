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

private:
    friend void ReceiveLoop(std::shared_ptr<ReceiverShared> shared, SocketDescriptor socket);

    // Receive thread, as it ends: clears Running and StopRequest in one step and tells the GUI
    // thread and anyone waiting in waitUntilStopped().
    void finishThread();
    // Emits one of the contact's signals. False when the call could not be posted (it needs
    // memory).
    bool post(void (ReceiverContact::*signal)());

    ListenerFlags m_flags;
    ReceivedLines m_lines;
    std::atomic<bool> m_dirty{false};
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
