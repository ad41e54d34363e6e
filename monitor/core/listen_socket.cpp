/*
 * Makes the UDP receive socket and binds it, recording the family it got and the port the system
 * gave. open tries one IPv6 socket that also takes IPv4 and otherwise falls back to IPv4. bind
 * needs an open socket and picks the address form that matches that family. Both steps return 0 or
 * an errno value. portFromValue turns a field's number into a port.
 */
#include "listen_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <netinet/in.h>
#include <sys/socket.h>

std::uint16_t portFromValue(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Examples: 65537.9 truncates to 65537 and leaves 1; -1 leaves -1, which the next step turns
    // into 65535.
    double low = std::fmod(std::trunc(value), 65536.0); // exact, also beyond 32 bits
    if (low < 0)
        low += 65536.0;
    return static_cast<std::uint16_t>(low);
}

int ListenSocket::open(Families families)
{
    // The earlier socket and its state are cleared first, so a failed open leaves nothing stale
    // behind.
    m_socket.close();
    m_family = 0;
    m_boundPort = 0;
    if (families == Families::Both) {
        m_socket = SocketDescriptor(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (m_socket.isValid()) {
            const int off = 0;
            if (::setsockopt(m_socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) < 0)
                m_socket.close(); // IPv6 alone would lose every IPv4 sender: take IPv4 instead
            else
                m_family = kIpv6;
        } else if (errno != EAFNOSUPPORT) {
            // Any failure other than missing IPv6 support is reported; EAFNOSUPPORT falls through
            // to IPv4.
            return errno;
        }
    }
    if (!m_socket.isValid()) {
        m_socket = SocketDescriptor(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!m_socket.isValid())
            return errno;
        m_family = kIpv4;
    }
    // The results of these two options are ignored, so a kernel that refuses them still gives a
    // working socket.
    const int on = 1;
    ::setsockopt(m_socket.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    ::setsockopt(m_socket.get(), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    return 0;
}

int ListenSocket::bind(std::uint16_t port)
{
    // The port is cleared first, so a failed bind leaves boundPort at 0.
    m_boundPort = 0;
    if (!m_socket.isValid())
        return EBADF;
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_ANY);
    v4.sin_port = htons(port);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_any;
    v6.sin6_port = htons(port);
    const int bound =
        isIpv6() ? ::bind(m_socket.get(), reinterpret_cast<const sockaddr *>(&v6), sizeof v6)
                 : ::bind(m_socket.get(), reinterpret_cast<const sockaddr *>(&v4), sizeof v4);
    if (bound < 0)
        return errno;
    union {
        sockaddr_in v4;
        sockaddr_in6 v6;
    } local{};
    socklen_t length = sizeof local;
    // This reads the port the system chose when 0 was asked. If the call fails, boundPort stays 0
    // even though the bind worked.
    if (::getsockname(m_socket.get(), reinterpret_cast<sockaddr *>(&local), &length) == 0)
        m_boundPort = ntohs(isIpv6() ? local.v6.sin6_port : local.v4.sin_port);
    return 0;
}
