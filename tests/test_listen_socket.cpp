// The listening socket without a window: the port the field's value gives, both families on
// one socket or IPv4 alone, binding and the bound port, and the errors handed back.
#include "listen_socket.h"
#include "udp_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <poll.h>
#include <sys/socket.h>

namespace
{

// Each row's expected port is the value truncated to its low 16 bits: -1 gives 65535, 4294987306
// (2^32 + 20010) gives 20010, and NaN or either infinity gives 0.
TEST(ListenSocket, PortIsTheValueTruncatedToItsLow16Bits)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        std::uint16_t port;
    } rows[] = {
        {20010, 20010},   {0, 0},          {65535, 65535},       {65536, 0},
        {65537, 1},       {20010.9, 20010}, {-0.5, 0},           {-1, 65535},
        {-65536, 0},      {4294987306.0, 20010}, {1e20, 0},      {std::nan(""), 0},
        {inf, 0},         {-inf, 0},
    };
    for (const auto &row : rows)
        EXPECT_EQ(portFromValue(row.value), row.port) << row.value;
}

// Whether a datagram sent to 127.0.0.1 (or ::1) at port reaches socket within a second.
bool receives(int socket, int port, const char *address)
{
    // A zero result counts as nothing sent, so nothing can arrive.
    if (sendDatagramOnce(port, "hello", address) == 0)
        return false;
    pollfd watch{socket, POLLIN, 0};
    // Waits up to 1000 ms; a timeout (0) or an error (-1) counts as not received.
    if (::poll(&watch, 1, 1000) != 1)
        return false;
    char buffer[16];
    // "hello" is five bytes, so a whole datagram reads back as 5.
    return ::recv(socket, buffer, sizeof buffer, 0) == 5;
}

TEST(ListenSocket, BothFamiliesArriveOnOneSocketOrIpv4Alone)
{
    for (const auto families : {ListenSocket::Families::Both, ListenSocket::Families::Ipv4Only}) {
        const bool both = families == ListenSocket::Families::Both;
        SCOPED_TRACE(both ? "both" : "IPv4 only");
        ListenSocket listen;
        ASSERT_EQ(listen.open(families), 0);
        EXPECT_EQ(listen.isIpv6(), both);
        // The port reads 0 until a bind succeeds.
        EXPECT_EQ(listen.boundPort(), 0) << "not bound yet";
        // Port 0 lets the system pick a free port.
        ASSERT_EQ(listen.bind(0), 0);
        const int port = listen.boundPort();
        ASSERT_GT(port, 0) << "the port the system chose";
        // After release the descriptor belongs to the SocketDescriptor and the ListenSocket
        // reports itself closed.
        const SocketDescriptor socket = listen.release();
        EXPECT_FALSE(listen.isOpen()) << "handed over";
        EXPECT_TRUE(receives(socket.get(), port, "127.0.0.1"));
        if (both) {
            // Only the dual-family socket is expected to take a datagram from ::1.
            EXPECT_TRUE(receives(socket.get(), port, "::1"));
        }
    }
}

TEST(ListenSocket, ErrorsComeBackAsTheSystemsNumbers)
{
    ListenSocket first;
    ASSERT_EQ(first.open(), 0);
    // The first socket holds a port, so binding a second socket to it must fail.
    ASSERT_EQ(first.bind(0), 0);
    for (const auto families : {ListenSocket::Families::Both, ListenSocket::Families::Ipv4Only}) {
        ListenSocket second;
        ASSERT_EQ(second.open(families), 0);
        // The failure comes back as the system's errno value, and no port is recorded.
        EXPECT_EQ(second.bind(first.boundPort()), EADDRINUSE);
        EXPECT_EQ(second.boundPort(), 0);
        EXPECT_TRUE(second.isOpen()) << "open and unbound: its new owner closes it";
    }
    // A socket that was never opened gives EBADF.
    EXPECT_EQ(ListenSocket().bind(0), EBADF) << "nothing to bind";
}

} // namespace
