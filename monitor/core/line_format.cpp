#include "line_format.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

namespace
{

constexpr char kEscape = '\x1B';

bool inRange(char c, unsigned char low, unsigned char high)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= low && u <= high;
}

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

constexpr std::uint8_t kAtLength = 32;

// The cut of line, which cutLine took from part [part, part + size): at the control byte
// that ended it, or at the length limit when it ended at a byte of text.
DatagramLines::Cut cutOf(const char *part, std::size_t size, std::string_view line)
{
    if (line.size() < size) {
        const auto ended = static_cast<std::uint8_t>(part[line.size()]);
        return {ended < kAtLength ? ended : kAtLength,
                static_cast<std::uint32_t>(size - line.size())};
    }
    return {};
}

// Adds bytes the line does not show beyond its part (the rest of a datagram past the bytes
// looked at).
void addBeyond(DatagramLines::Cut &cut, std::size_t beyond)
{
    if (beyond == 0)
        return;
    if (cut.at == 0xFF)
        cut.at = kAtLength;
    cut.bytes += static_cast<std::uint32_t>(beyond);
}

// Adds the bytes of a control string that ran to the end of the datagram: the line shows it
// was cut at their ESC, unless something cut it before.
void cutAtEscape(DatagramLines::Cut &cut, std::size_t bytes)
{
    if (bytes == 0)
        return;
    if (cut.at == 0xFF)
        cut.at = static_cast<std::uint8_t>(kEscape);
    cut.bytes += static_cast<std::uint32_t>(bytes);
}

bool startsControlString(char c)
{
    return c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X';
}

// The bytes of the colour codes (ESC "[" parameter bytes "m") in data: after cleaning with
// keepColourCodes, every ESC starts one.
std::size_t colourCodeBytes(const char *data, std::size_t size)
{
    std::size_t bytes = 0;
    for (std::size_t i = 0; i + 2 < size; ++i) {
        if (data[i] != kEscape || data[i + 1] != '[')
            continue;
        std::size_t j = i + 2;
        while (j < size && inRange(data[j], 0x30, 0x3F))
            ++j;
        if (j < size && data[j] == 'm') {
            bytes += j + 1 - i;
            i = j;
        }
    }
    return bytes;
}

// cutLine for lines that keep their colour codes: the ESC that starts one is no cut.
std::string_view cutKeepingCodes(const char *data, std::size_t size, std::size_t longest)
{
    const std::size_t m = std::min(size, longest);
    std::size_t n = 0;
    while (n < m && (static_cast<unsigned char>(data[n]) >= 32 || data[n] == kEscape))
        ++n;
    return {data, n};
}

} // namespace

std::size_t removeEscapeSequences(const char *in, std::size_t size, char *out,
                                  std::size_t *unterminated, bool keepColourCodes)
{
    if (unterminated)
        *unterminated = 0;
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < size) {
        if (in[i] != kEscape) {
            out[written++] = in[i++];
            continue;
        }
        std::size_t j = i + 1;
        if (j < size && startsControlString(in[j])) {
            ++j;
            while (j < size && in[j] != '\a' && in[j] != kEscape)
                ++j;
            if (j == size || (in[j] == kEscape && j + 1 == size)) {
                // Not ended, or the end broke off its terminator.
                if (unterminated)
                    *unterminated = size - i;
                j = size;
            } else if (in[j] == '\a') {
                ++j;
            } else if (j + 1 < size && in[j + 1] == '\\') {
                j += 2; // the string terminator ESC "\"
            }
            // Any other ESC ends the string and is read next as a sequence of its own.
        } else if (j < size && in[j] == '[') {
            ++j;
            bool parametersOnly = true;
            while (j < size && inRange(in[j], 0x20, 0x3F)) {
                parametersOnly = parametersOnly && inRange(in[j], 0x30, 0x3F);
                ++j;
            }
            if (j < size && inRange(in[j], 0x40, 0x7E)) {
                if (keepColourCodes && parametersOnly && in[j] == 'm') {
                    // Never ahead of i, so this works in place too.
                    std::memmove(out + written, in + i, j + 1 - i);
                    written += j + 1 - i;
                }
                ++j;
            }
        } else {
            while (j < size && inRange(in[j], 0x20, 0x2F))
                ++j;
            if (j < size && inRange(in[j], 0x30, 0x7E))
                ++j;
        }
        // Complete or broken off, the sequence so far goes; a breaking byte is read next.
        i = j;
    }
    return written;
}

DatagramLines::DatagramLines() : m_cleaned(kLongestLine), m_lines(kMostLines), m_cuts(kMostLines) {}

bool DatagramLines::makeRoomForLong() noexcept
{
    if (m_roomForLong)
        return true;
    try {
        m_cleaned.resize(kLongReceiveBufferSize);
        m_lines.resize(kMostLongLines);
        m_cuts.resize(kMostLongLines);
        m_roomForLong = true;
    } catch (const std::bad_alloc &) {
    }
    return m_roomForLong;
}

std::span<const std::string_view> DatagramLines::cut(const char *data, std::size_t received,
                                                     LineFormat format)
{
    const bool longLines = format.longDatagrams && makeRoomForLong();
    const std::size_t longest = longLines ? kLongestLongLine : kLongestLine;
    // A long datagram is looked at whole: its lines are cut one by one, each at the limit.
    std::size_t size = std::min(received, longLines ? kLongReceiveBufferSize : kLongestLine);
    const std::size_t beyond = received - size;
    if (!format.splitAtLineBreaks && !format.removeColourCodes && !format.keepColourCodes) {
        m_lines[0] = cutLine(data, size, longest);
        m_cuts[0] = cutOf(data, size, m_lines[0]);
        addBeyond(m_cuts[0], beyond);
        m_count = 1;
        return {m_lines.data(), 1};
    }

    std::size_t unterminated = 0; // the bytes of a control string that never ended
    const bool cleaning = format.removeColourCodes || format.keepColourCodes;
    if (cleaning && size > 0 && std::memchr(data, kEscape, size)) {
        size = removeEscapeSequences(data, size, m_cleaned.data(), &unterminated,
                                     format.keepColourCodes);
        data = m_cleaned.data();
    }
    const auto cutLine = [&](const char *part, std::size_t partSize, std::size_t most) {
        return format.keepColourCodes ? cutKeepingCodes(part, partSize, most)
                                      : ::cutLine(part, partSize, most);
    };
    // Colour codes kept in what a line leaves out are not counted, as removed ones are not.
    const auto cutOf = [&](const char *part, std::size_t partSize, std::string_view line) {
        DatagramLines::Cut cut = ::cutOf(part, partSize, line);
        if (format.keepColourCodes && cut.bytes > 0)
            cut.bytes -= static_cast<std::uint32_t>(
                colourCodeBytes(part + line.size(), partSize - line.size()));
        return cut;
    };
    if (!format.splitAtLineBreaks) {
        m_lines[0] = cutLine(data, size, longest);
        m_cuts[0] = cutOf(data, size, m_lines[0]);
        cutAtEscape(m_cuts[0], unterminated);
        addBeyond(m_cuts[0], beyond);
        m_count = 1;
        return {m_lines.data(), 1};
    }

    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < size && !isLineBreak(data[end]))
            ++end;
        if (end == size) {
            // Text after the last break is a line; the end of the datagram after a break is
            // not, unless it is all there is or a control string that never ended left it.
            if (end > start || count == 0 || unterminated > 0) {
                m_lines[count] = cutLine(data + start, end - start, longest);
                m_cuts[count] = cutOf(data + start, end - start, m_lines[count]);
                ++count;
            }
            break;
        }
        assert(count < m_lines.size());
        m_lines[count] = cutLine(data + start, end - start, longest);
        m_cuts[count] = cutOf(data + start, end - start, m_lines[count]);
        ++count;
        start = end + 1;
        if (data[end] == '\r' && start < size && data[start] == '\n')
            ++start;
    }
    // What was not looked at is missing from the last line shown.
    cutAtEscape(m_cuts[count - 1], unterminated);
    addBeyond(m_cuts[count - 1], beyond);
    m_count = count;
    return {m_lines.data(), count};
}
