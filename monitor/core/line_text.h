#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

// A datagram's line: its bytes up to the first byte below 32, at most the first 1600.
constexpr std::size_t kReceiveBufferSize = 1601;
constexpr std::size_t kLongestLine = 1600;

// With "Accept Long Datagrams": the buffer holds the largest UDP datagram (65,507 bytes over
// IPv4, 65,527 over IPv6), and a line may be this long. The store's length field would take
// twice as much; 8 KiB takes a syslog message of the usual maximum whole.
constexpr std::size_t kLongReceiveBufferSize = 65536;
constexpr std::size_t kLongestLongLine = 8192;

// The line at data: up to its first byte below 32, at most `longest` bytes.
std::string_view cutLine(const char *data, std::size_t received,
                         std::size_t longest = kLongestLine);

// How a line's bytes read on screen: valid UTF-8 sequences as their characters, every other
// byte as its Windows-1252 character (Latin-1 where 1252 has none), so no byte is hidden.
QString decodeLine(std::string_view bytes);
