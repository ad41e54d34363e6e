#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

// How urgent a line says it is, read from the header its sender put at its start: a syslog
// priority "<N>" (RFC 3164, RFC 5424, the kernel's "<3>"), an ESP-IDF or Zephyr level
// ("E (123) tag:", "<err> module:"), or the extended header of the kernel's netconsole
// ("6,1234,5678901,-;"). Decided once, when the line is stored, and kept in one byte.
enum class SeverityLevel : std::uint8_t {
    Emergency = 0,
    Alert = 1,
    Critical = 2,
    Error = 3,
    Warning = 4,
    Notice = 5,
    Info = 6,
    Debug = 7,
};

// Where the level came from, which also says how the rest of the header reads.
enum class SeverityKind : std::uint8_t {
    None = 0,         // no header that gives a level
    Syslog = 1,       // "<N>" with facility and level; RFC 5424 or RFC 3164 after it
    Level = 2,        // a device log's level letter or word
    KernelRecord = 3, // netconsole's extended header, facility and level in its first field
};

struct LineSeverity {
    SeverityKind kind = SeverityKind::None;
    SeverityLevel level = SeverityLevel::Emergency;
    std::uint8_t facility = 0; // syslog and kernel records only, 0..23

    bool known() const { return kind != SeverityKind::None; }

    // The byte kept with the line: 0 for none, else 0x20 | kind << 3 | level. The facility is
    // not kept: the tooltip reads it again from the text.
    std::uint8_t bits() const
    {
        return known() ? std::uint8_t(0x20 | std::uint8_t(kind) << 3 | std::uint8_t(level)) : 0;
    }
    static LineSeverity fromBits(std::uint8_t bits);
    bool operator==(const LineSeverity &) const = default;
};

// The level a line's header gives; kind None when it gives none. Strict: a line that merely
// starts with "<" or "E" is not read as a level ("<html>", "Error:", "<192>", "<01>",
// "E(1)", "E (abc)"). Colour codes before a device's level letter (ESP-IDF colours its lines)
// are skipped. Reads at most the first couple of hundred bytes.
LineSeverity lineSeverity(std::string_view line);

// The parts of a syslog or netconsole header, as byte offsets into the line. Header fields
// are ASCII, so for a header that parses they are offsets into the line's text too.
struct LineHeader {
    LineSeverity severity;
    // RFC 5424's version (1), or 0 for RFC 3164 and the bare "<N>".
    int version = 0;
    std::string_view timestamp; // empty or "-" when not given
    std::string_view host;
    std::string_view app;
    std::string_view procId;
    std::string_view msgId;
    std::string_view structuredData; // RFC 5424's, as it is ("-" or "[...]...")
    // Where the message starts: the header before it is what a tidy row folds away. 0 when
    // the line has no header to fold (device log levels have none: the letter is the text).
    std::size_t messageStart = 0;
};

// The header of a line whose severity kind is Syslog or KernelRecord; messageStart 0 and kind
// None otherwise.
LineHeader lineHeader(std::string_view line);

// "error", "warning" … as syslog names them; "emerg" … "debug" abbreviated for the row's tag.
QString severityName(SeverityLevel level);
QString severityTag(SeverityLevel level);
// "kern", "user", … "local7"; a number for none known.
QString facilityName(int facility);
// The decoded header for the tooltip, a line per field that it has: "Severity: error",
// "Facility: local0", "Host: vm", "App: root", "Time: 2026-12-13T12:36:03Z". Empty when the line
// has no severity.
QString headerDescription(std::string_view line);
