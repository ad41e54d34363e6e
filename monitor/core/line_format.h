#pragma once

#include "line_text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// How a device frames its lines, when it does not send one line a datagram.
struct LineFormat {
    // Every CR, LF or CR LF ends a line, so one datagram can give several lines.
    bool splitAtLineBreaks = false;
    // ANSI escape sequences (colours and the like) are dropped before the line is cut.
    bool removeColourCodes = false;
    // "Accept Long Datagrams": the whole datagram is looked at and a line may be
    // kLongestLongLine bytes long, instead of the first kLongestLine bytes only.
    bool longDatagrams = false;
    // "Show as Colours": escape sequences are dropped as with removeColourCodes, but complete
    // colour codes (ESC "[" parameter bytes "m") stay with the line, which is then cut at its
    // first control byte other than their ESC. Their bytes count in the line's length.
    bool keepColourCodes = false;

    friend bool operator==(const LineFormat &, const LineFormat &) = default;
};

// Copies in[0, size) to out without its escape sequences and returns the bytes written (never
// more than size, so out may be in). A sequence is ESC "[", parameter and intermediate bytes
// 0x20..0x3F and a final byte 0x40..0x7E (colours: "ESC [ 1 ; 3 1 m"); or ESC, intermediate
// bytes 0x20..0x2F and one byte 0x30..0x7E ("ESC c", "ESC ( B"). A sequence broken off by
// any other byte, or by the end, is dropped up to that byte, which then counts as usual: a
// line break inside a broken sequence still ends the line, and no ESC is ever left.
//
// A control string (ESC "]" OSC, ESC "P" DCS, ESC "_" APC, ESC "^" PM, ESC "X" SOS: window
// titles, hyperlinks, device controls) goes whole, up to and with its BEL or ESC "", as a
// terminal hides it; every byte inside it is its own, line breaks too. An ESC followed by
// anything else ends it too and starts the next sequence, as a terminal reads it. A control
// string that never ends runs to the end of in: it is dropped too, and *unterminated, when
// given, says how many bytes that was (0 when every string ended), so that the line can say
// it was cut there instead of losing them silently.
// With keepColourCodes, complete colour codes (ESC "[" parameter bytes 0x30..0x3F "m") are
// copied instead of dropped: then every ESC left starts one.
std::size_t removeEscapeSequences(const char *in, std::size_t size, char *out,
                                  std::size_t *unterminated = nullptr,
                                  bool keepColourCodes = false);

// The lines of one datagram under a line format, for the receive thread: no allocation, work
// in proportion to the datagram.
//
// Only the first 1600 bytes are looked at (the 1601st byte of a full buffer never belongs to
// a line); with longDatagrams, the whole datagram, and a line ends at the latest after 8192
// bytes. Without splitting, the datagram is one line, cut at its first byte below 32. With
// splitting, each line break ends a line and each line is cut at its first other control
// byte; an empty line between two breaks is a line the device sent, but nothing after the
// last break is no line ("a\nb\n" is two lines). A datagram always gives at least one line,
// as it does without splitting: an empty datagram gives one empty line.
class DatagramLines
{
public:
    // What of its datagram a line leaves out: nothing (at kNotCut of line_store.h, 0xFF), or
    // the bytes from the control byte it ends at (0..31), or beyond the length limit (32), to
    // the end of its part of the datagram. A line break that ends a split line is no cut;
    // colour codes removed on purpose are not counted. The last line also carries the bytes
    // beyond the 1600 looked at, and those of a control string that never ended (cut at
    // ESC when nothing else cut it first).
    struct Cut {
        std::uint8_t at = 0xFF;
        std::uint32_t bytes = 0;
    };

    // Every line but the last takes at least the byte of its line break.
    static constexpr std::size_t kMostLines = kLongestLine;
    static constexpr std::size_t kMostLongLines = kLongReceiveBufferSize;

    DatagramLines();

    // The lines of received bytes at data. They point into data or into this object and stay
    // valid until the next call or until data changes. With both options off this is exactly
    // cutLine's one line.
    std::span<const std::string_view> cut(const char *data, std::size_t received,
                                          LineFormat format);
    // The cuts of the lines the last cut() gave, in the same order.
    std::span<const Cut> cuts() const { return {m_cuts.data(), m_count}; }

private:
    // Room for long datagrams, made once when one is first cut; false when there was no
    // memory for it (the datagram is then cut as a short one, its cut mark saying so).
    bool makeRoomForLong() noexcept;

    // Sized for kLongestLine and kMostLines, or for long datagrams once one came.
    std::vector<char> m_cleaned;
    std::vector<std::string_view> m_lines;
    std::vector<Cut> m_cuts;
    bool m_roomForLong = false;
    std::size_t m_count = 0;
};
