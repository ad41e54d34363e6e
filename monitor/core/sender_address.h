#pragma once

#include "line_store.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

// The sender of a datagram as the listening socket gave it: an IPv6 socket that also takes
// IPv4 reports its IPv4 senders as ::ffff:a.b.c.d, and those are kept as the IPv4 senders they
// are. False for an address of another family or length (the details then stay as they were).
inline bool takeSenderAddress(const sockaddr *from, socklen_t length, LineDetails &details)
{
    if (length >= sizeof(sockaddr_in6) && from->sa_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, from, sizeof v6);
        details.port = ntohs(v6.sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            std::uint32_t v4;
            std::memcpy(&v4, v6.sin6_addr.s6_addr + 12, 4);
            details.address = ntohl(v4);
            details.ipv6 = false;
        } else {
            std::memcpy(details.address6.data(), v6.sin6_addr.s6_addr, 16);
            details.address = 0;
            details.ipv6 = true;
        }
        return true;
    }
    if (length >= sizeof(sockaddr_in) && from->sa_family == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, from, sizeof v4);
        details.address = ntohl(v4.sin_addr.s_addr);
        details.port = ntohs(v4.sin_port);
        details.ipv6 = false;
        return true;
    }
    return false;
}
