#pragma once

#include "socket_descriptor.h"

#include <cstdint>

// The port field's value truncated toward zero; its low 16 bits are the port. Not a number or
// infinite: 0, which lets the system choose.
std::uint16_t portFromValue(double value);

// The listening UDP socket, made and bound in two steps so that the window can read the port
// field in between (a field that does not read closes the socket on the way out). Each step
// returns 0 or the system's error number; the window turns them into its messages.
class ListenSocket
{
public:
    // Where the system has no IPv6, or a test says so, the socket is IPv4 alone.
    enum class Families { Both, Ipv4Only };

    // One IPv6 socket that takes IPv4 too, so both families arrive on the port in the order
    // they came; IPv4 alone where IPv6 is missing or cannot take IPv4. With the kernel's
    // receive time and drop count asked for on every datagram (lines still arrive without
    // them).
    int open(Families families = Families::Both);
    // Binds to every local address at port (0: the system chooses).
    int bind(std::uint16_t port);

    bool isOpen() const { return m_socket.isValid(); }
    bool isIpv6() const { return m_family == kIpv6; }
    // The port it is bound to; 0 before a bind succeeded.
    std::uint16_t boundPort() const { return m_boundPort; }
    // Hands the socket over (to the receive thread); bound or not, it is closed by its new
    // owner.
    SocketDescriptor release() { return std::move(m_socket); }

private:
    static constexpr int kIpv4 = 4;
    static constexpr int kIpv6 = 6;
    SocketDescriptor m_socket;
    int m_family = 0;
    std::uint16_t m_boundPort = 0;
};
