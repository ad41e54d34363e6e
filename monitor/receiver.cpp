#include "receiver.h"

#include "line_text.h"
#include "num_value_source.h"
#include "sender_address.h"
#include "show_error.h"

#include <QDateTime>
#include <QObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <utility>

namespace
{
constexpr int kPassMs = 50;
constexpr unsigned kSplitBit = 1;
constexpr unsigned kColoursBit = 2;
} // namespace

ReceiverShared::ReceiverShared(std::shared_ptr<const NumValueSource> cycle)
    : m_cycle(std::move(cycle))
{
    m_store.setByteLimit(defaultHeldBytesLimit());
}

void ReceiverShared::startThread(SocketDescriptor socket)
{
    // A new socket counts its drops from 0. No receive thread runs now, and starting one
    // orders these stores before anything it does.
    m_systemDrops.store(0, std::memory_order_relaxed);
    m_tooLong.store(0, std::memory_order_relaxed);
    m_lastSocketDrops = 0;
    m_refusedAtStart = m_refused.load(std::memory_order_relaxed);
    // Running first: the thread may end before this returns, and clears it as it ends.
    m_flags.set(ListenerFlags::Running);
    try {
        std::thread(ReceiveLoop, shared_from_this(), std::move(socket)).detach();
    } catch (...) {
        m_flags.clear(ListenerFlags::Running);
        throw; // the socket went with the thread's arguments and is closed
    }
}

void ReceiverShared::requestStop()
{
    if (m_flags.test(ListenerFlags::Running))
        m_flags.set(ListenerFlags::StopRequest);
}

bool ReceiverShared::waitUntilStopped(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_endMutex);
    return m_ended.wait_for(lock, timeout,
                            [this] { return !m_flags.test(ListenerFlags::Running); });
}

void ReceiverShared::finishThread()
{
    {
        std::lock_guard lock(m_endMutex);
        m_flags.clear(ListenerFlags::Running | ListenerFlags::StopRequest);
    }
    m_ended.notify_all();
    post(&ReceiverContact::receiverEnded);
}

void ReceiverShared::setContact(QObject *window, std::function<void()> linesArrived,
                                std::function<void()> receiverEnded)
{
    ReceiverContact *contact = nullptr;
    if (window) {
        contact = new ReceiverContact(window);
        QObject::connect(contact, &ReceiverContact::linesArrived, window, std::move(linesArrived),
                         Qt::QueuedConnection);
        QObject::connect(contact, &ReceiverContact::receiverEnded, window, std::move(receiverEnded),
                         Qt::QueuedConnection);
    }
    std::lock_guard lock(m_contactMutex);
    delete std::exchange(m_contact, contact); // the receive thread emits only under the mutex
}

void ReceiverShared::clearContact()
{
    setContact(nullptr, {}, {});
}

bool ReceiverShared::post(void (ReceiverContact::*signal)())
{
    // Under the mutex, so the window cannot be destroyed between the test and the post.
    std::lock_guard lock(m_contactMutex);
    try {
        if (m_contact)
            (m_contact->*signal)();
        return true;
    } catch (const std::bad_alloc &) {
        return false; // the queued call needs memory
    }
}

void ReceiverShared::notifyLines()
{
    // A call that could not be posted is posted with the next line.
    if (!m_dirty.exchange(true, std::memory_order_acq_rel) && !post(&ReceiverContact::linesArrived))
        m_dirty.store(false, std::memory_order_release);
}

void ReceiverShared::lineRefused()
{
    m_refused.fetch_add(1, std::memory_order_relaxed);
    if (m_refusing)
        return;
    m_refusing = true;
    // Lines stored before the refusal show while the box holds this thread, even those of a
    // batch that has not told the window yet.
    notifyLines();
    ShowError(refusedLineMessage());
}

void ReceiverShared::datagramTooLong()
{
    m_tooLong.fetch_add(1, std::memory_order_relaxed);
    notifyLines(); // the window shows the counts with the lines
}

std::uint64_t ReceiverShared::droppedCount() const
{
    return m_systemDrops.load(std::memory_order_relaxed) +
           m_tooLong.load(std::memory_order_relaxed) +
           (m_refused.load(std::memory_order_relaxed) - m_refusedAtStart);
}

double ReceiverShared::cycleValue() const
{
    return m_cycle->valueOrNaN();
}

// A cycle field that does not read as a number at this moment skips the cycle rule for this
// datagram (NaN equals no count); the line is kept either way. The field's text was converted
// when it changed, so neither its value nor its text changes the cost here.
void ReceiverShared::storeLine(std::string_view line, const LineDetails &details)
{
    storeOneLine(line, details);
    notifyLines();
}

// Each line of a datagram takes the lock on its own and goes through the cycle rule, so a
// datagram of many lines holds the lock no longer than one of one line.
void ReceiverShared::storeDatagram(const char *data, std::size_t received,
                                   const LineDetails &details)
{
    for (const std::string_view line : m_datagramLines.cut(data, received, lineFormat()))
        storeOneLine(line, details);
}

void ReceiverShared::setLineFormat(LineFormat format)
{
    m_lineFormat.store((format.splitAtLineBreaks ? kSplitBit : 0) |
                           (format.removeColourCodes ? kColoursBit : 0),
                       std::memory_order_relaxed);
}

LineFormat ReceiverShared::lineFormat() const
{
    const unsigned bits = m_lineFormat.load(std::memory_order_relaxed);
    return {(bits & kSplitBit) != 0, (bits & kColoursBit) != 0};
}

void ReceiverShared::storeOneLine(std::string_view line, const LineDetails &details)
{
    bool stored = false;
    FreedBlocks freed; // memory the cycle's clear let go of, freed after the lock
    {
        ListLockGuard guard(m_flags);
        const double c = cycleValue();
        if (c != 0 && c == static_cast<double>(m_store.count()))
            freed = m_store.clearForCycle();
        try {
            stored = m_store.append(line, details);
        } catch (const std::bad_alloc &) {
        }
        // Under the lock, so that a "Clear" either counts this line out or in, never half.
        if (stored)
            m_received.store(m_received.load(std::memory_order_relaxed) + 1,
                             std::memory_order_relaxed);
    }
    if (stored)
        lineStored();
    else
        lineRefused();
}

LineStore::Snapshot ReceiverShared::linesForView()
{
    m_dirty.store(false, std::memory_order_release); // before the snapshot: later lines post
    return snapshot();
}

LineStore::Snapshot ReceiverShared::snapshot()
{
    ListLockGuard guard(m_flags);
    return m_store.snapshot();
}

void ReceiverShared::clearLines()
{
    ListLockGuard guard(m_flags);
    m_store.clear();
    m_received.store(0, std::memory_order_relaxed);
}

void ReceiverShared::prepareBlock()
{
    // One block's pages take about 0.1 ms to map: less than the default receive buffer lasts
    // at 700k short datagrams a second, so what comes meanwhile waits in the queue, not lost.
    // Eight ready (2 MiB) carry a burst of 1400-byte lines at 100k/s for 15 ms; beyond them,
    // or while batches come back full, the store maps its blocks as it writes them. The
    // reserve takes no ListLock: it is the store's for its whole life.
    constexpr std::size_t kReadyBlocks = 8;
    m_store.reserve().fill(kReadyBlocks, 1);
}

void ReceiverShared::setHeldBytesLimit(std::size_t bytes)
{
    ListLockGuard guard(m_flags);
    m_store.setByteLimit(bytes);
}

std::size_t ReceiverShared::lineCount()
{
    ListLockGuard guard(m_flags);
    return m_store.count();
}

std::size_t ReceiverShared::heldBytes()
{
    ListLockGuard guard(m_flags);
    return m_store.heldBytes();
}

bool ReceiverShared::appendLine(std::string_view line, const LineDetails &details)
{
    ListLockGuard guard(m_flags);
    return m_store.append(line, details);
}

void ReceiverShared::setFailAllocations(bool fail)
{
    ListLockGuard guard(m_flags);
    m_store.setFailAllocations(fail);
}

namespace
{

// Room for the receive time and the drop count, with their headers.
constexpr std::size_t kControlBytes =
    CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(std::uint32_t));

// The kernel's receive time (SO_TIMESTAMPNS) into details, and its drop count (SO_RXQ_OVFL,
// sent only once it is above 0) to shared. The time is when the datagram reached the socket,
// not when this thread got to it: one that waited in the queue while an error box held the
// thread shows when it came. False when the system gave no time.
bool readControl(msghdr &message, ReceiverShared &shared, LineDetails &details)
{
    bool timed = false;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET)
            continue;
        if (c->cmsg_type == SCM_TIMESTAMPNS && c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
            timespec time;
            std::memcpy(&time, CMSG_DATA(c), sizeof time);
            details.arrivalMs = std::int64_t(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
            timed = true;
        } else if (c->cmsg_type == SO_RXQ_OVFL && c->cmsg_len >= CMSG_LEN(sizeof(std::uint32_t))) {
            std::uint32_t drops;
            std::memcpy(&drops, CMSG_DATA(c), sizeof drops);
            shared.noteSystemDrops(drops);
        }
    }
    return timed;
}

// The most datagrams one pass takes: enough that a flood costs one system call per 64
// datagrams, few enough that a pass (about 0.1 ms of work for short lines) stays short.
constexpr unsigned kBatchSize = 64;

// What one pass receives into: each datagram with its own buffer, sender and control data, so
// that one call fills them all. It lives on the receive thread's stack (about 105 KB), so a
// pass allocates nothing.
struct ReceiveBatch {
    union Sender {
        sockaddr_in v4;
        sockaddr_in6 v6;
    };

    ReceiveBatch()
    {
        for (unsigned i = 0; i < kBatchSize; ++i) {
            parts[i] = {data[i], kReceiveBufferSize};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
    }

    // Before each call: the kernel shortens the lengths to what it filled in.
    void rearm()
    {
        for (unsigned i = 0; i < kBatchSize; ++i) {
            msghdr &header = messages[i].msg_hdr;
            header.msg_name = &from[i];
            header.msg_namelen = sizeof from[i];
            header.msg_control = control[i];
            header.msg_controllen = sizeof control[i];
            header.msg_flags = 0;
        }
    }

    char data[kBatchSize][kReceiveBufferSize];
    alignas(cmsghdr) char control[kBatchSize][kControlBytes];
    Sender from[kBatchSize];
    iovec parts[kBatchSize];
    mmsghdr messages[kBatchSize]{};
};
static_assert(kControlBytes % alignof(cmsghdr) == 0, "each control buffer stays aligned");

// One received datagram into its lines, or its error box when it did not fit the buffer.
void takeDatagram(ReceiverShared &shared, ReceiveBatch &batch, unsigned i)
{
    msghdr &message = batch.messages[i].msg_hdr;
    LineDetails details;
    const bool timed = readControl(message, shared, details);
    // With MSG_TRUNC, msg_len is the datagram's real length; the flag says the same, and is
    // looked at too in case the length ever comes back as what was copied.
    const std::size_t length = batch.messages[i].msg_len;
    if (length > kReceiveBufferSize || (message.msg_flags & MSG_TRUNC)) {
        shared.datagramTooLong(); // tells the window, so the lines before the box show first
        ShowError(QStringLiteral("recvfrom() failed: %1").arg(EMSGSIZE));
        return;
    }
    if (!timed) // now is the closest we know
        details.arrivalMs = QDateTime::currentMSecsSinceEpoch();
    takeSenderAddress(reinterpret_cast<const sockaddr *>(message.msg_name), message.msg_namelen,
                      details);
    shared.storeDatagram(batch.data[i], length, details);
}

void receivePasses(ReceiverShared &shared, SocketDescriptor &socket)
{
    ReceiveBatch batch;
    bool fullBatch = false; // the last call filled the batch: more are likely queued
    for (;;) {
        if (shared.flags().test(ListenerFlags::StopRequest)) {
            socket.close(); // before Running clears: the port is free once it reads clear
            return;
        }
        if (!socket.isValid()) {
            // No socket to wait on: wait out the pass instead of circling.
            std::this_thread::sleep_for(std::chrono::milliseconds(kPassMs));
            continue;
        }
        // Under a flood the wait is skipped while batches come back full: it would return at
        // once, and costs a system call. The next call says EAGAIN if the queue ran dry.
        if (!std::exchange(fullBatch, false)) {
            // The queue is empty: time to prepare the memory the next lines will need, which
            // the thread would otherwise spend asleep.
            shared.prepareBlock();
            pollfd watch{socket.get(), POLLIN, 0};
            const auto passStart = std::chrono::steady_clock::now();
            const int ready = ::poll(&watch, 1, kPassMs);
            if (ready < 0) {
                // A failed wait is silent, but still takes its 50 ms.
                std::this_thread::sleep_until(passStart + std::chrono::milliseconds(kPassMs));
                continue;
            }
            if (ready == 0)
                continue;
            if (!(watch.revents & POLLIN)) {
                ShowError(QStringLiteral("Socket error."));
                continue;
            }
        }
        // One call brings what is queued now, up to a batch: each datagram with its sender,
        // the kernel's receive time and the socket's drop count. MSG_TRUNC makes Linux report
        // a datagram's real length, so one that did not fit its buffer is detected instead of
        // silently cut. An error after the first datagram comes back from the next call, in
        // its place.
        batch.rearm();
        const int taken =
            ::recvmmsg(socket.get(), batch.messages, kBatchSize, MSG_DONTWAIT | MSG_TRUNC, nullptr);
        if (taken < 0) {
            const int error = errno;
            if (error != EAGAIN && error != EWOULDBLOCK) // gone since the wait: nothing to say
                ShowError(QStringLiteral("recvfrom() failed: %1").arg(error));
            continue;
        }
        fullBatch = taken == int(kBatchSize);
        for (int i = 0; i < taken; ++i) {
            // An error box may have held this thread for long: a stop asked for meanwhile ends
            // the batch, as it would have ended the pass. The socket goes with what is left.
            if (shared.flags().test(ListenerFlags::StopRequest))
                break;
            try {
                takeDatagram(shared, batch, static_cast<unsigned>(i));
            } catch (const std::exception &) {
                // Out of memory for a message: that datagram is lost, the batch goes on.
            }
        }
        shared.notifyLines(); // once for the batch
    }
}

} // namespace

void ReceiveLoop(std::shared_ptr<ReceiverShared> shared, SocketDescriptor socket)
{
    for (;;) {
        try {
            receivePasses(*shared, socket);
            shared->finishThread();
            return;
        } catch (const std::exception &) {
            // Out of memory for a message about the socket: the next pass goes on. (A
            // datagram's own troubles are caught where it is taken.)
        }
    }
}
