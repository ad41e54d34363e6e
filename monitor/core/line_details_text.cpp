/*
 * Turns a line's sender, arrival time, cut and gap details into short texts. Addresses and times
 * are appended as Latin-1 bytes to a QByteArray, and the QString helpers wrap those same
 * appenders, so every view gets one format. IsoArrivalTime keeps the formatted second and UTC
 * offset between calls, so many lines from the same second need only one local-time lookup.
 */
#include "line_details_text.h"

#include <QDateTime>
#include <QLocale>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace
{

void appendNumber(QByteArray &out, unsigned value)
{
    char digits[16];
    // The buffer has room for the 10 digits of a 32-bit unsigned value.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
}

// Whole seconds rounded down, also before 1970, and the milliseconds into that second.
std::int64_t secondOf(std::int64_t ms)
{
    // The result is floored toward minus infinity: -1 gives -1, -1000 gives -1, and -1001 gives
    // -2, so the millisecond remainder stays between 0 and 999.
    return ms >= 0 ? ms / 1000 : -((-(ms + 1)) / 1000) - 1;
}

} // namespace

void appendSenderAddress(QByteArray &out, const LineDetails &details)
{
    // The not-kept case is checked first, whatever ipv6 and the address fields hold.
    if (details.ipv6NotKept) {
        out.append(kSenderNotKept);
        return;
    }
    if (details.ipv6) {
        // RFC 5952's short form.
        char text[INET6_ADDRSTRLEN];
        // If the conversion fails, the address part is left empty.
        if (!::inet_ntop(AF_INET6, details.address6.data(), text, sizeof text))
            text[0] = '\0';
        out.append(text);
        return;
    }
    // The address holds its first byte highest: 0xC0A80114 gives 192.168.1.20.
    for (int shift = 24; shift >= 0; shift -= 8) {
        appendNumber(out, (details.address >> shift) & 0xFF);
        if (shift)
            out.append('.');
    }
}

void appendSender(QByteArray &out, const LineDetails &details)
{
    // An IPv6 address is bracketed so that the port's colon stands apart; the words for one
    // not kept are bracketed already.
    const bool brackets = details.ipv6 && !details.ipv6NotKept;
    if (brackets)
        out.append('[');
    appendSenderAddress(out, details);
    out.append(brackets ? "]:" : ":");
    appendNumber(out, details.port);
}

QString senderText(const LineDetails &details)
{
    QByteArray text;
    appendSender(text, details);
    return QString::fromLatin1(text);
}

QString senderDescription(const LineDetails &details)
{
    if (!details.ipv6NotKept)
        return {};
    return QStringLiteral("The sender's IPv6 address was not kept: the list had met too many "
                          "IPv6 senders since it was cleared.");
}

QString arrivalClockText(std::int64_t arrivalMs)
{
    // Only the local time of day is shown; the date is dropped.
    return QDateTime::fromMSecsSinceEpoch(arrivalMs).time().toString(
        QStringLiteral("HH:mm:ss.zzz"));
}

void IsoArrivalTime::append(QByteArray &out, std::int64_t arrivalMs)
{
    const std::int64_t second = secondOf(arrivalMs);
    if (!m_known || second != m_second) {
        // Offsets change only at whole seconds, so one lookup serves the whole second.
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime);
        const QDate date = local.date();
        const QTime time = local.time();
        const int written = std::snprintf(
            m_secondText, sizeof m_secondText, "%04d-%02d-%02dT%02d:%02d:%02d", date.year(),
            date.month(), date.day(), time.hour(), time.minute(), time.second());
        // snprintf returns the length it would have written, so the result is clamped to the
        // buffer; a negative result leaves the second text empty.
        m_secondSize = written > 0 ? std::min<std::size_t>(written, sizeof m_secondText - 1) : 0;
        const int offset = local.offsetFromUtc();
        // An offset of -12600 seconds gives 210 minutes and "-03:30"; the % 100 keeps the hours to
        // two digits.
        const int minutes = std::abs(offset) / 60;
        std::snprintf(m_offsetText, sizeof m_offsetText, "%c%02d:%02d", offset < 0 ? '-' : '+',
                      minutes / 60 % 100, minutes % 60);
        m_second = second;
        m_known = true;
    }
    // This stays between 0 and 999 before 1970 too: -1 ms lies in second -1 and gives 999.
    const int ms = static_cast<int>(arrivalMs - second * 1000);
    // The fraction is always three digits padded with zeros, so 7 ms gives ".007".
    const char fraction[4] = {'.', char('0' + ms / 100), char('0' + ms / 10 % 10),
                              char('0' + ms % 10)};
    out.append(m_secondText, static_cast<qsizetype>(m_secondSize));
    out.append(fraction, 4);
    out.append(m_offsetText);
}

QString IsoArrivalTime::text(std::int64_t arrivalMs)
{
    QByteArray text;
    append(text, arrivalMs);
    return QString::fromLatin1(text);
}

namespace
{

QString grouped(std::uint64_t n)
{
    // Digits are grouped by the default locale: 2400 shows as "2,400" in an English locale and
    // "2.400" in a German one.
    return QLocale().toString(qulonglong(n));
}

} // namespace

QString cutMarkText(const LineDetails &details)
{
    // Cut codes above kCutAtLength mean the line was not cut.
    if (details.cutAt > kCutAtLength)
        return {};
    QString what;
    switch (details.cutAt) {
    case kCutAtLength:
        what = QStringLiteral("\u2026");
        break;
    case '\r':
    case '\n':
        what = QStringLiteral("\u23CE");
        break;
    case '\t':
        what = QStringLiteral("\u21E5");
        break;
    case 0x1B:
        what = QStringLiteral("ESC");
        break;
    case 0:
        what = QStringLiteral("NUL");
        break;
    default: // caret notation: ^A for 0x01
        what = QStringLiteral("^") + QChar(char16_t(details.cutAt + 0x40));
        break;
    }
    return QStringLiteral("%1 +%2").arg(what, grouped(details.cutBytes));
}

QString cutDescription(const LineDetails &details)
{
    if (details.cutAt > kCutAtLength)
        return {};
    QString where;
    switch (details.cutAt) {
    case kCutAtLength:
        where = QStringLiteral("at the longest line");
        break;
    // Unlike the mark, the words tell a carriage return from a line feed.
    case '\r':
        where = QStringLiteral("at a carriage return");
        break;
    case '\n':
        where = QStringLiteral("at a line feed");
        break;
    case '\t':
        where = QStringLiteral("at a tab");
        break;
    case 0x1B:
        where = QStringLiteral("at an escape (a colour code?)");
        break;
    case 0:
        where = QStringLiteral("at a NUL byte");
        break;
    // The byte is shown as two upper-case hex digits, so 7 gives "at control byte 0x07".
    default:
        where = QStringLiteral("at control byte 0x%1")
                    .arg(QString::number(details.cutAt, 16).toUpper().rightJustified(2, u'0'));
        break;
    }
    // The singular is used only for exactly one byte.
    return QStringLiteral("cut %1: %2 more %3")
        .arg(where, grouped(details.cutBytes),
             details.cutBytes == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"));
}

QString gapMarkText(std::uint64_t lost)
{
    return QStringLiteral("%1 lost").arg(grouped(lost));
}

QString gapDescription(std::uint64_t lost, bool afterLine)
{
    return QStringLiteral("%1 %2 lost %3 this line")
        .arg(grouped(lost), lost == 1 ? QStringLiteral("datagram") : QStringLiteral("datagrams"),
             afterLine ? QStringLiteral("after") : QStringLiteral("before"));
}
