/*
 * Recognises the severity a received line declares at its start: a syslog priority "<N>", the
 * kernel's extended record, ESP-IDF's "E (…) tag:" or Zephyr's "<err> tag:". For syslog lines it
 * also splits the RFC 5424 or RFC 3164 header into fields. lineSeverity picks a reader by the
 * line's first byte, lineHeader runs the matching reader again to find where the message starts
 * and what the header holds, and headerDescription turns that into text. Each reader gives npos or
 * false on the first mismatch and leaves what it was filling untouched, so a line that only half
 * matches counts as having no such header. Header fields are string_views into the line and live
 * only as long as its bytes.
 */
#include "line_severity.h"

#include <QStringList>

#include <array>

namespace
{

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Printable ASCII without the space: what RFC 5424's header fields are made of.
bool isPrintable(char c)
{
    return c > ' ' && c < 0x7F;
}

// A decimal number without leading zeros ("0" alone may be 0) of at most maxDigits digits at
// line[at]; its end, or npos.
std::size_t readNumber(std::string_view line, std::size_t at, std::size_t maxDigits,
                       std::uint64_t &value)
{
    std::size_t end = at;
    value = 0;
    // The loop may read one digit beyond maxDigits so that an over-long run can be told from one
    // of exactly maxDigits: with maxDigits 3, "1234" reads four digits and is refused below, and
    // the value of a refused run is never used.
    while (end < line.size() && isDigit(line[end]) && end - at < maxDigits + 1) {
        value = value * 10 + std::uint64_t(line[end] - '0');
        ++end;
    }
    const std::size_t digits = end - at;
    // "0" alone is a number, but "07" is refused, as syslog priorities and the kernel's fields are
    // written without leading zeros.
    if (digits == 0 || digits > maxDigits || (digits > 1 && line[at] == '0'))
        return std::string_view::npos;
    return end;
}

// A syslog priority "<N>" at the start, N 0..191; the end of it, or npos.
std::size_t readPriority(std::string_view line, std::uint64_t &priority)
{
    if (line.empty() || line[0] != '<')
        return std::string_view::npos;
    const std::size_t end = readNumber(line, 1, 3, priority);
    // 191 is the largest priority, facility 23 times 8 plus level 7; "<192>" is no priority.
    if (end == std::string_view::npos || end >= line.size() || line[end] != '>' || priority > 191)
        return std::string_view::npos;
    return end + 1;
}

// Colour codes ("ESC [ 0 ; 31 m") at the start, as ESP-IDF puts them before the level; where
// the text after them starts.
std::size_t skipColourCodes(std::string_view line)
{
    std::size_t at = 0;
    for (int codes = 0; codes < 4; ++codes) {
        // Each code needs ESC and '[' before its digits; at most four codes are skipped, each at
        // most 24 bytes from its ESC.
        if (at + 1 >= line.size() || line[at] != '\x1B' || line[at + 1] != '[')
            break;
        std::size_t end = at + 2;
        while (end < line.size() && end - at < 24 && (isDigit(line[end]) || line[end] == ';'))
            ++end;
        if (end >= line.size() || line[end] != 'm')
            break;
        at = end + 1;
    }
    return at;
}

// A device log's tag and colon after the level's header: one to 64 characters that are no
// colon, control byte or space at its start.
bool hasTag(std::string_view line, std::size_t at)
{
    if (at >= line.size() || line[at] == ' ' || line[at] == ':')
        return false;
    for (std::size_t i = at; i < line.size() && i - at <= 64; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == ':')
            return true;
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return false;
}

// ESP-IDF: "E (123) tag: …", "W (12:00:01.250) tag: …"; the level letters E, W, I, D, V.
bool readEspIdf(std::string_view line, SeverityLevel &level)
{
    const std::size_t at = skipColourCodes(line);
    // Seven bytes at least: letter, space, '(', a digit, ')', space and one byte of tag.
    if (line.size() < at + 7 || line[at + 1] != ' ' || line[at + 2] != '(' ||
        !isDigit(line[at + 3]))
        return false;
    switch (line[at]) {
    case 'E':
        level = SeverityLevel::Error;
        break;
    case 'W':
        level = SeverityLevel::Warning;
        break;
    case 'I':
        level = SeverityLevel::Info;
        break;
    case 'D':
    case 'V':
        level = SeverityLevel::Debug;
        break;
    default:
        return false;
    }
    std::size_t i = at + 3;
    // The time in the parentheses is digits, colons and dots, either ticks "123" or a clock
    // "12:00:01.250", within 32 bytes of the letter.
    while (i < line.size() && i - at < 32 && (isDigit(line[i]) || line[i] == ':' || line[i] == '.'))
        ++i;
    if (i + 1 >= line.size() || line[i] != ')' || line[i + 1] != ' ')
        return false;
    return hasTag(line, i + 2);
}

// Zephyr: "[00:00:01.234,567] <err> main: …", the timestamp optional; err, wrn, inf, dbg.
bool readZephyr(std::string_view line, SeverityLevel &level)
{
    std::size_t at = skipColourCodes(line);
    // The bracketed timestamp is optional, but once a '[' starts the line, it must hold at least
    // one character and end in "] ".
    if (at < line.size() && line[at] == '[') {
        std::size_t i = at + 1;
        while (i < line.size() && i - at < 40 &&
               (isDigit(line[i]) || line[i] == ':' || line[i] == '.' || line[i] == ','))
            ++i;
        if (i == at + 1 || i + 1 >= line.size() || line[i] != ']' || line[i + 1] != ' ')
            return false;
        // Colour codes may also follow the timestamp; skipColourCodes counts from the start of the
        // substring, so i + 2 is added back.
        at = skipColourCodes(line.substr(i + 2)) + i + 2;
    }
    // "<err> " takes six bytes: the word's three letters sit at at+1..at+3 and the '>' at at+4.
    if (line.size() < at + 6 || line[at] != '<' || line[at + 4] != '>' || line[at + 5] != ' ')
        return false;
    const std::string_view word = line.substr(at + 1, 3);
    if (word == "err")
        level = SeverityLevel::Error;
    else if (word == "wrn")
        level = SeverityLevel::Warning;
    else if (word == "inf")
        level = SeverityLevel::Info;
    else if (word == "dbg")
        level = SeverityLevel::Debug;
    else
        return false;
    return hasTag(line, at + 6);
}

// The kernel's extended record, as netconsole sends it with "extended" on:
// "6,1234,5678901,-;message" (facility and level, sequence number, microseconds since boot,
// "-" or "c" or "+", then fields such as "ncfrag=0/1200" before the ';'). Where the message
// starts, or npos.
std::size_t readKernelRecord(std::string_view line, std::uint64_t &prefix)
{
    // "6,1234,5678901,-;msg" gives prefix 6: level 6 (info) and facility 0 (kern), the same split
    // as a syslog priority.
    std::size_t at = readNumber(line, 0, 3, prefix);
    if (at == std::string_view::npos || prefix > 191)
        return std::string_view::npos;
    std::uint64_t unused = 0;
    for (int field = 0; field < 2; ++field) {
        if (at >= line.size() || line[at] != ',')
            return std::string_view::npos;
        at = readNumber(line, at + 1, 19, unused);
        if (at == std::string_view::npos)
            return std::string_view::npos;
    }
    // After the flag there must be at least one more byte, the ';' or the ',' of a further field.
    if (at + 2 >= line.size() || line[at] != ',' ||
        (line[at + 1] != '-' && line[at + 1] != 'c' && line[at + 1] != '+'))
        return std::string_view::npos;
    at += 2;
    // Further fields, each ",name=value" of printable text, up to the ';'.
    while (at < line.size() && line[at] == ',') {
        const std::size_t start = ++at;
        while (at < line.size() && isPrintable(line[at]) && line[at] != ',' && line[at] != ';' &&
               at - start < 64)
            ++at;
        if (at == start)
            return std::string_view::npos;
    }
    if (at >= line.size() || line[at] != ';')
        return std::string_view::npos;
    return at + 1;
}

// A header field of RFC 5424 at line[at], ended by a space: its text, and at moved past the
// space. False when there is no field or no space after it.
bool readField(std::string_view line, std::size_t &at, std::size_t most, std::string_view &field)
{
    const std::size_t start = at;
    // As in readNumber, the loop may read one byte beyond most so that a longer field is refused
    // rather than cut.
    while (at < line.size() && isPrintable(line[at]) && at - start <= most)
        ++at;
    if (at == start || at - start > most || at >= line.size() || line[at] != ' ')
        return false;
    field = line.substr(start, at - start);
    ++at;
    return true;
}

// RFC 5424's structured data at line[at]: "-" or one or more "[id name="value" …]"; its end,
// or npos.
std::size_t readStructuredData(std::string_view line, std::size_t at)
{
    if (at < line.size() && line[at] == '-')
        return at + 1;
    const std::size_t start = at;
    while (at < line.size() && line[at] == '[') {
        ++at;
        bool quoted = false;
        for (;;) {
            if (at >= line.size())
                return std::string_view::npos;
            const char c = line[at++];
            // Inside quotes a backslash takes the next byte with it, so an escaped quote or ']'
            // neither ends the value nor the element.
            if (quoted && c == '\\' && at < line.size()) {
                ++at;
            } else if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && c == ']') {
                break;
            }
        }
    }
    // Neither "-" nor a '[' at at: there is no structured data, which RFC 5424 does not allow.
    return at == start ? std::string_view::npos : at;
}

// RFC 3164's "Mmm dd hh:mm:ss" at line[at].
bool isBsdTimestamp(std::string_view line, std::size_t at)
{
    static constexpr std::array<std::string_view, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Sixteen bytes: the fifteen of "Mmm dd hh:mm:ss" and the space after them; a day below 10 may
    // be padded with a space, as in "Oct  5".
    if (line.size() < at + 16 || line[at + 15] != ' ')
        return false;
    const std::string_view month = line.substr(at, 3);
    bool known = false;
    for (const std::string_view m : kMonths)
        known = known || m == month;
    const auto digit = [&](std::size_t i) { return isDigit(line[at + i]); };
    return known && line[at + 3] == ' ' && (line[at + 4] == ' ' || digit(4)) && digit(5) &&
           line[at + 6] == ' ' && digit(7) && digit(8) && line[at + 9] == ':' && digit(10) &&
           digit(11) && line[at + 12] == ':' && digit(13) && digit(14);
}

void readRfc5424(std::string_view line, std::size_t at, LineHeader &h)
{
    // "1 " after the priority; then timestamp, host, app, procid, msgid, each ended by a space.
    std::size_t i = at + 2;
    // Fields are read into a copy and given to h only when the whole header parsed, so a broken
    // header leaves h with just the severity and the message starting after the priority.
    LineHeader fields = h;
    fields.version = 1;
    if (!readField(line, i, 64, fields.timestamp) || !readField(line, i, 255, fields.host) ||
        !readField(line, i, 48, fields.app) || !readField(line, i, 128, fields.procId) ||
        !readField(line, i, 32, fields.msgId))
        return;
    const std::size_t end = readStructuredData(line, i);
    if (end == std::string_view::npos || (end < line.size() && line[end] != ' '))
        return;
    fields.structuredData = line.substr(i, end - i);
    // Structured data that ends the line leaves an empty message at its end.
    fields.messageStart = end < line.size() ? end + 1 : end;
    h = fields;
}

void readRfc3164(std::string_view line, std::size_t at, LineHeader &h)
{
    if (!isBsdTimestamp(line, at))
        return;
    LineHeader fields = h;
    fields.timestamp = line.substr(at, 15);
    std::size_t i = at + 16;
    std::string_view host;
    if (!readField(line, i, 255, host))
        return;
    fields.host = host;
    // Set before the tag is looked for: a message without a tag starts right after the host.
    fields.messageStart = i;
    // "app[12]: " or "app: ": the tag goes with the header; a message without one starts here.
    const std::size_t start = i;
    while (i < line.size() && isPrintable(line[i]) && line[i] != '[' && line[i] != ':' &&
           i - start < 48)
        ++i;
    // In "host app[12]: text" the app is "app", the process "12" and the message "text"; without a
    // proper "app:" or "app[n]:" the host is still kept.
    if (i == start)
        return void(h = fields);
    const std::size_t appEnd = i;
    std::size_t procStart = 0, procEnd = 0;
    if (i < line.size() && line[i] == '[') {
        procStart = ++i;
        while (i < line.size() && isPrintable(line[i]) && line[i] != ']' && i - procStart < 32)
            ++i;
        if (i >= line.size() || line[i] != ']')
            return void(h = fields);
        procEnd = i++;
    }
    if (i >= line.size() || line[i] != ':')
        return void(h = fields);
    ++i;
    if (i < line.size() && line[i] == ' ')
        ++i;
    fields.app = line.substr(start, appEnd - start);
    if (procEnd > procStart)
        fields.procId = line.substr(procStart, procEnd - procStart);
    fields.messageStart = i;
    h = fields;
}

} // namespace

LineSeverity LineSeverity::fromBits(std::uint8_t bits)
{
    LineSeverity s;
    // Bit 0x20 marks a known severity; bits 3 and 4 hold the kind and bits 0 to 2 the level, so
    // 0x2B gives kind 1 and level 3.
    if (!(bits & 0x20))
        return s;
    s.kind = SeverityKind((bits >> 3) & 3);
    s.level = SeverityLevel(bits & 7);
    return s;
}

LineSeverity lineSeverity(std::string_view line)
{
    LineSeverity s;
    if (line.empty())
        return s;
    const char first = line[0];
    std::uint64_t value = 0;
    // A '<' may start a syslog priority or a Zephyr line without a timestamp; the priority is
    // tried first.
    if (first == '<') {
        if (readPriority(line, value) != std::string_view::npos) {
            s.kind = SeverityKind::Syslog;
            s.level = SeverityLevel(value & 7);
            s.facility = std::uint8_t(value >> 3);
            return s;
        }
        if (readZephyr(line, s.level))
            s.kind = SeverityKind::Level;
        return s;
    }
    // A line starting with a digit can only be the kernel's record.
    if (isDigit(first)) {
        if (readKernelRecord(line, value) != std::string_view::npos) {
            s.kind = SeverityKind::KernelRecord;
            s.level = SeverityLevel(value & 7);
            s.facility = std::uint8_t(value >> 3);
        }
        return s;
    }
    // ESC or '[' may open ESP-IDF's colour codes or Zephyr's timestamp, so both are tried.
    if (first == '\x1B' || first == '[') {
        if (readEspIdf(line, s.level) || readZephyr(line, s.level))
            s.kind = SeverityKind::Level;
        return s;
    }
    // Any other first byte can only be ESP-IDF's level letter.
    if (readEspIdf(line, s.level))
        s.kind = SeverityKind::Level;
    return s;
}

LineHeader lineHeader(std::string_view line)
{
    LineHeader h;
    h.severity = lineSeverity(line);
    std::uint64_t value = 0;
    if (h.severity.kind == SeverityKind::KernelRecord) {
        // For the kernel's record the header is only its prefix, and the message starts after the
        // ';'.
        h.messageStart = readKernelRecord(line, value);
        return h;
    }
    if (h.severity.kind != SeverityKind::Syslog)
        return h;
    const std::size_t at = readPriority(line, value);
    h.messageStart = at;
    // A "1 " right after the priority is RFC 5424's version; anything else is read as RFC 3164,
    // and a line matching neither keeps its message starting after the priority.
    if (line.size() > at + 1 && line[at] == '1' && line[at + 1] == ' ')
        readRfc5424(line, at, h);
    else
        readRfc3164(line, at, h);
    return h;
}

QString severityName(SeverityLevel level)
{
    static const char *const kNames[] = {"emergency", "alert",  "critical", "error",
                                         "warning",   "notice", "info",     "debug"};
    // The mask keeps any level inside the eight names.
    return QString::fromLatin1(kNames[int(level) & 7]);
}

QString severityTag(SeverityLevel level)
{
    static const char *const kTags[] = {"EMERG", "ALERT", "CRIT", "ERR",
                                        "WARN",  "NOTE",  "INFO", "DEBUG"};
    return QString::fromLatin1(kTags[int(level) & 7]);
}

QString facilityName(int facility)
{
    static const char *const kNames[] = {
        "kern",   "user",   "mail",     "daemon", "auth",   "syslog",   "lpr",     "news",
        "uucp",   "cron",   "authpriv", "ftp",    "ntp",    "security", "console", "solaris-cron",
        "local0", "local1", "local2",   "local3", "local4", "local5",   "local6",  "local7"};
    // Facilities beyond the 24 named ones, up to 23 from a priority but not from fromBits, are
    // shown as their number.
    if (facility >= 0 && facility < int(std::size(kNames)))
        return QString::fromLatin1(kNames[facility]);
    return QString::number(facility);
}

QString headerDescription(std::string_view line)
{
    const LineHeader h = lineHeader(line);
    if (!h.severity.known())
        return {};
    QStringList parts;
    parts.append(QStringLiteral("Severity: %1").arg(severityName(h.severity.level)));
    // ESP-IDF and Zephyr levels carry no facility.
    if (h.severity.kind != SeverityKind::Level)
        parts.append(QStringLiteral("Facility: %1").arg(facilityName(h.severity.facility)));
    const auto add = [&parts](const char *name, std::string_view value) {
        // "-" is RFC 5424's "not given".
        if (!value.empty() && value != "-")
            parts.append(QStringLiteral("%1: %2").arg(
                QLatin1String(name), QString::fromLatin1(value.data(), qsizetype(value.size()))));
    };
    add("Host", h.host);
    add("App", h.app);
    add("Process", h.procId);
    add("Message ID", h.msgId);
    add("Time", h.timestamp);
    // Each part goes on a line of its own; fields left out or given as "-" add none.
    return parts.join(QLatin1Char('\n'));
}
