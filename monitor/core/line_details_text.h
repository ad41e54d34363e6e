#pragma once

#include "line_store.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// A line's sender and arrival time as text, for the list, the tooltip and saved files.

// "192.168.1.20:5000", or "[2001:db8::7]:5000" for an IPv6 sender, or
// "[IPv6 address not kept]:5000" for one the list did not keep. The one place that knows the
// form of an address.
void appendSender(QByteArray &out, const LineDetails &details);
// The address alone, without brackets or port: "192.168.1.20", "2001:db8::7"; or
// "[IPv6 address not kept]", which no tool takes for an address.
void appendSenderAddress(QByteArray &out, const LineDetails &details);
QString senderText(const LineDetails &details);
inline constexpr char kSenderNotKept[] = "[IPv6 address not kept]";
// Why a sender shows as not kept, for the tooltip; empty for any other sender.
QString senderDescription(const LineDetails &details);

// The mark drawn after a cut line: what it ended at and how many bytes more its datagram had,
// "⏎ +2", "⇥ +12", "ESC +9", "… +2,400" (digits grouped as the locale groups them). Empty for a
// line that is not cut.
QString cutMarkText(const LineDetails &details);
// The same in words, for the tooltip: "cut at a tab: 12 more bytes". Empty when not cut.
QString cutDescription(const LineDetails &details);
// "630 lost": the marker of the datagrams the system dropped between two lines.
QString gapMarkText(std::uint64_t lost);
// "630 datagrams lost before this line" (or "after", for the gap after the newest line), for
// the tooltip.
QString gapDescription(std::uint64_t lost, bool afterLine = false);

// "14:03:07.123", local time: the arrival time shown in a row.
QString arrivalClockText(std::int64_t arrivalMs);

// ISO 8601 local time with milliseconds and the offset from UTC in force then:
// "2024-05-01T14:03:07.123+02:00". Remembers the last second it looked up, since the time
// zone lookup costs far more than the text and lines come many a second.
class IsoArrivalTime
{
public:
    void append(QByteArray &out, std::int64_t arrivalMs);
    QString text(std::int64_t arrivalMs);

private:
    std::int64_t m_second = 0;
    bool m_known = false;
    char m_secondText[32] = {}; // date and time to the second
    char m_offsetText[8] = {};  // "+02:00"
    std::size_t m_secondSize = 0;
};
