/*
 * Binds, probes and sends local UDP sockets, and reads the kernel's counters for a socket from the
 * /proc/net tables. bindUdpSocket and localPort give a test a port, and udpPortIsFree checks one
 * by binding it briefly. DatagramSender parses its destination once in the constructor and reuses
 * it for every send. udpSocketCounters scans udp, then udp6, for the first row whose local port
 * matches, then parses that row's receive queue and drops.
 */
#include "udp_support.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>

SocketDescriptor bindUdpSocket(int port, int family, bool v6Only)
{
    SocketDescriptor socket(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.isValid())
        return socket;
    int bound = -1;
    if (family == AF_INET6) {
        // IPV6_V6ONLY must be set before bind; false lets the socket take IPv4 too. If setsockopt
        // fails, bound stays -1 and the socket is closed below.
        const int only = v6Only;
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(static_cast<std::uint16_t>(port));
        if (::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) == 0)
            bound =
                ::bind(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        bound = ::bind(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address);
    }
    // A failed bind closes the descriptor, so callers only need isValid() to tell success.
    if (bound < 0)
        socket.close();
    return socket;
}

int localPort(const SocketDescriptor &socket)
{
    // sin_port and sin6_port sit at the same place.
    sockaddr_in6 bound{};
    socklen_t length = sizeof bound;
    if (!socket.isValid() ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr *>(&bound), &length) < 0)
        return 0;
    return ntohs(bound.sin6_port);
}

bool udpPortIsFree(int port)
{
    // When the dual-stack bind fails, the IPv4 bind alone decides.
    SocketDescriptor both = bindUdpSocket(port, AF_INET6);
    return both.isValid() || bindUdpSocket(port).isValid();
}

DatagramSender::DatagramSender(int port, const char *address)
{
    m_ipv6 = std::strchr(address, ':') != nullptr;
    m_socket =
        SocketDescriptor(::socket(m_ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Both addresses are filled; m_ipv6 decides which one sendto uses.
    m_to.sin_family = AF_INET;
    m_to.sin_port = htons(static_cast<std::uint16_t>(port));
    m_to6.sin6_family = AF_INET6;
    m_to6.sin6_port = m_to.sin_port;
    // An address inet_pton rejects leaves m_addressValid false, so every send returns false
    // without a system call.
    m_addressValid = m_ipv6 ? ::inet_pton(AF_INET6, address, &m_to6.sin6_addr) == 1
                            : ::inet_pton(AF_INET, address, &m_to.sin_addr) == 1;
}

bool DatagramSender::send(std::string_view bytes)
{
    if (!m_socket.isValid() || !m_addressValid)
        return false;
    for (;;) {
        const ssize_t n = m_ipv6
                              ? ::sendto(m_socket.get(), bytes.data(), bytes.size(), 0,
                                         reinterpret_cast<const sockaddr *>(&m_to6), sizeof m_to6)
                              : ::sendto(m_socket.get(), bytes.data(), bytes.size(), 0,
                                         reinterpret_cast<const sockaddr *>(&m_to), sizeof m_to);
        // An empty view sends 0 bytes, which equals its size, so it counts as sent.
        if (n == static_cast<ssize_t>(bytes.size()))
            return true;
        // These errors are waited out with no limit; any other error, or a partial count, returns
        // false.
        if (n < 0 && (errno == ENOBUFS || errno == EAGAIN || errno == EINTR)) {
            std::this_thread::yield();
            continue;
        }
        return false;
    }
}

int sendDatagramOnce(int port, std::string_view bytes, const char *address)
{
    DatagramSender sender(port, address);
    // The port is read after the send, because an unbound socket gets its port at its first
    // sendto.
    return sender.send(bytes) ? sender.localPort() : 0;
}

std::optional<UdpSocketCounters> udpSocketCounters(int port)
{
    // Each row: slot, local address:port, remote address:port, state, tx_queue:rx_queue (both
    // hexadecimal), ..., and last the drops. IPv6 sockets, also those that take IPv4, are in
    // udp6.
    for (const char *path : {"/proc/net/udp", "/proc/net/udp6"})
        if (auto counters = udpSocketCounters(port, path))
            return counters;
    return std::nullopt;
}

std::optional<UdpSocketCounters> udpSocketCounters(int port, const char *path)
{
    std::ifstream table(path);
    std::string row;
    std::getline(table, row); // the header
    while (std::getline(table, row)) {
        std::istringstream fields(row);
        std::string slot, local, remote, state, queues, field, last;
        fields >> slot >> local >> remote >> state >> queues;
        const auto colon = local.find(':');
        // The port after the colon is hexadecimal: "1F90" gives 8080.
        if (colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port)
            continue;
        // The drops are the row's last field, so every field up to the end is read.
        while (fields >> field)
            last = field;
        UdpSocketCounters counters;
        // The rx part after the colon is hexadecimal: "00000000:00000A00" gives 2560.
        counters.queuedBytes = std::stoull(queues.substr(queues.find(':') + 1), nullptr, 16);
        counters.drops = std::stoull(last);
        return counters;
    }
    return std::nullopt;
}
