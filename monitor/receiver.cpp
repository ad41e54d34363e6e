#include "receiver.h"

#include "line_text.h"
#include "num_value_source.h"
#include "sender_address.h"

#include <QDateTime>
#include <QObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <linux/sock_diag.h>
#include <memory>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <utility>

namespace
{
constexpr int kPassMs = 50;
} // namespace

ReceiverShared::ReceiverShared(std::shared_ptr<const NumValueSource> cycle)
    : m_lines(m_flags, std::move(cycle), [this] { notifyLines(); })
{
}

void ReceiverShared::startThread(SocketDescriptor socket)
{
    m_lines.startCountingDrops();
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

void ReceiverShared::holdForTesting(bool hold)
{
    {
        std::lock_guard lock(m_holdMutex);
        m_hold.store(hold, std::memory_order_release);
    }
    m_released.notify_all();
}

void ReceiverShared::waitWhileHeldSlow()
{
    std::unique_lock lock(m_holdMutex);
    m_heldNow.store(true, std::memory_order_release);
    m_released.wait(lock, [this] { return !m_hold.load(std::memory_order_acquire); });
    m_heldNow.store(false, std::memory_order_release);
}

LineStore::Snapshot ReceiverShared::linesForView()
{
    m_dirty.store(false, std::memory_order_release); // before the snapshot: later lines post
    return m_lines.snapshot();
}

namespace
{

// Room for the receive time and the drop count, with their headers.
constexpr std::size_t kControlBytes =
    CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(std::uint32_t));

// The kernel's receive time (SO_TIMESTAMPNS) into details, and its drop count (SO_RXQ_OVFL,
// sent only once it is above 0) to shared. The time is when the datagram reached the socket,
// not when this thread got to it: one that waited in the queue while the thread was busy or
// held shows when it came. False when the system gave no time.
bool readControl(msghdr &message, ReceivedLines &lines, LineDetails &details)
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
            lines.noteSystemDrops(drops);
        }
    }
    return timed;
}

// The socket's drop count while its queue is empty. Datagrams bring the count with them, but
// those still queued after a burst bring it from before their drops, and none may come after:
// without this the panel would say nothing of a burst's losses until the next datagram.
// (SO_MEMINFO's drops are the same counter as SO_RXQ_OVFL's.) True when it rose.
bool readIdleDrops(ReceivedLines &lines, int socket)
{
    std::uint32_t info[SK_MEMINFO_VARS]{};
    socklen_t size = sizeof info;
    if (::getsockopt(socket, SOL_SOCKET, SO_MEMINFO, info, &size) != 0 ||
        size < (SK_MEMINFO_DROPS + 1) * sizeof(std::uint32_t))
        return false;
    // A datagram that came meanwhile brings the count itself, in its place among the lines.
    if (info[SK_MEMINFO_RMEM_ALLOC] != 0)
        return false;
    return lines.noteSystemDrops(info[SK_MEMINFO_DROPS]);
}

// The most datagrams one pass takes: enough that a flood costs one system call per 64
// datagrams, few enough that a pass (about 0.1 ms of work for short lines) stays short.
constexpr unsigned kBatchSize = 64;

// What one pass receives into: each datagram with its own buffer, sender and control data, so
// that one call fills them all. It lives on the receive thread's stack (about 105 KB), so a
// pass allocates nothing. With "Accept Long Datagrams" the buffers are one block of about
// 4 MiB on the heap instead, made when the option is first seen on and let go when it is off again:
// 64 buffers of 64 KiB would not belong on a thread's stack, and the kernel maps only the
// pages that datagrams fill (about 256 KiB for a flood of short ones).
struct ReceiveBatch {
    union Sender {
        sockaddr_in v4;
        sockaddr_in6 v6;
    };

    ReceiveBatch() { useBuffers(&shortData[0][0], kReceiveBufferSize, kReceiveBufferSize); }

    // The long buffers lie five cache lines apart beyond their 64 KiB: at exactly 64 KiB
    // apart, the starts of all 64 would compete for the same few cache sets.
    static constexpr std::size_t kLongStride = kLongReceiveBufferSize + 5 * 64;

    void useBuffers(char *buffers, std::size_t size, std::size_t stride)
    {
        bufferSize = size;
        for (unsigned i = 0; i < kBatchSize; ++i) {
            parts[i] = {buffers + i * stride, size};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
    }

    // Long buffers while the option is on, the short ones on the stack while it is off or
    // when there is no memory for the long ones (long datagrams then get their box, as with
    // the option off).
    void followOption(bool acceptLong)
    {
        if (acceptLong == (longData != nullptr))
            return;
        if (acceptLong) {
            longData.reset(new (std::nothrow) char[kBatchSize * kLongStride]);
            if (longData)
                useBuffers(longData.get(), kLongReceiveBufferSize, kLongStride);
        } else {
            useBuffers(&shortData[0][0], kReceiveBufferSize, kReceiveBufferSize);
            longData.reset();
        }
    }

    char *buffer(unsigned i) const { return static_cast<char *>(parts[i].iov_base); }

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

    std::size_t bufferSize = 0;
    std::unique_ptr<char[]> longData;
    char shortData[kBatchSize][kReceiveBufferSize];
    alignas(cmsghdr) char control[kBatchSize][kControlBytes];
    Sender from[kBatchSize];
    iovec parts[kBatchSize];
    mmsghdr messages[kBatchSize]{};
};
static_assert(kControlBytes % alignof(cmsghdr) == 0, "each control buffer stays aligned");

// One received datagram into its lines, or its error box when it did not fit the buffer.
void takeDatagram(ReceiverShared &shared, ReceiveBatch &batch, unsigned i)
{
    ReceivedLines &lines = shared.lines();
    msghdr &message = batch.messages[i].msg_hdr;
    LineDetails details;
    const bool timed = readControl(message, lines, details);
    // Read once for the datagram: the option may change meanwhile, and a datagram taken into
    // a long buffer just after it went off is refused as it would have been.
    const LineFormat format = lines.lineFormat();
    const std::size_t fits = format.longDatagrams ? batch.bufferSize : kReceiveBufferSize;
    // With MSG_TRUNC, msg_len is the datagram's real length; the flag says the same, and is
    // looked at too in case the length ever comes back as what was copied.
    const std::size_t length = batch.messages[i].msg_len;
    if (length > fits || (message.msg_flags & MSG_TRUNC)) {
        lines.datagramTooLong(); // counted, and the lines before the box show first
        shared.receiveFailedBox().show(QStringLiteral("recvfrom() failed: %1").arg(EMSGSIZE));
        return;
    }
    if (!timed) // now is the closest we know
        details.arrivalMs = QDateTime::currentMSecsSinceEpoch();
    takeSenderAddress(reinterpret_cast<const sockaddr *>(message.msg_name), message.msg_namelen,
                      details);
    lines.storeDatagram(batch.buffer(i), length, details, format);
}

void receivePasses(ReceiverShared &shared, SocketDescriptor &socket)
{
    ReceiveBatch batch;
    bool fullBatch = false; // the last call filled the batch: more are likely queued
    for (;;) {
        shared.waitWhileHeld();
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
            shared.lines().prepareBlock();
            pollfd watch{socket.get(), POLLIN, 0};
            const auto passStart = std::chrono::steady_clock::now();
            const int ready = ::poll(&watch, 1, kPassMs);
            if (ready < 0) {
                // A failed wait is silent, but still takes its 50 ms.
                std::this_thread::sleep_until(passStart + std::chrono::milliseconds(kPassMs));
                continue;
            }
            if (ready == 0) {
                // A quiet pass: at most 20 reads a second, none under load.
                if (readIdleDrops(shared.lines(), socket.get()))
                    shared.notifyLines(); // the panel shows the count, the list the gap
                continue;
            }
            if (!(watch.revents & POLLIN)) {
                shared.socketErrorBox().show(QStringLiteral("Socket error."));
                // No box holds the thread now: an error that stays would otherwise make the
                // wait return at once, pass after pass.
                std::this_thread::sleep_until(passStart + std::chrono::milliseconds(kPassMs));
                continue;
            }
        }
        // One call brings what is queued now, up to a batch: each datagram with its sender,
        // the kernel's receive time and the socket's drop count. MSG_TRUNC makes Linux report
        // a datagram's real length, so one that did not fit its buffer is detected instead of
        // silently cut. An error after the first datagram comes back from the next call, in
        // its place.
        batch.followOption(shared.lines().lineFormat().longDatagrams);
        batch.rearm();
        const int taken =
            ::recvmmsg(socket.get(), batch.messages, kBatchSize, MSG_DONTWAIT | MSG_TRUNC, nullptr);
        if (taken < 0) {
            const int error = errno;
            if (error != EAGAIN && error != EWOULDBLOCK) { // gone since the wait: nothing to say
                shared.receiveFailedBox().show(QStringLiteral("recvfrom() failed: %1").arg(error));
                // As above: a failure that stays must not turn the loop into a spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(kPassMs));
            }
            continue;
        }
        fullBatch = taken == int(kBatchSize);
        for (int i = 0; i < taken; ++i) {
            // A stop asked for meanwhile ends the batch, as it would have ended the pass. The
            // socket goes with what is left.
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
