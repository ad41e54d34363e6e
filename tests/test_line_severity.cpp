/*
 * Checks the three header readers against tables of sample lines: lineSeverity for the kind, level
 * and facility a line's header gives, lineHeader for where the message begins and the host, app
 * and time it names, and headerDescription for the tooltip text. Each table row carries a label
 * that SCOPED_TRACE attaches to any failure, so a broken row is named in the output. The severity
 * test also packs each result with bits() and unpacks it with fromBits() to show the stored form
 * keeps kind and level.
 */
#include "line_severity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Short aliases keep each table row on one or two lines.
constexpr auto None = SeverityKind::None;
constexpr auto Syslog = SeverityKind::Syslog;
constexpr auto Level = SeverityKind::Level;
constexpr auto Record = SeverityKind::KernelRecord;
using L = SeverityLevel;

// Level and facility default to Emergency and 0; rows of kind None leave them at the defaults
// because the loop never reads them there.
struct SeverityCase {
    const char *what;
    std::string line;
    SeverityKind kind;
    SeverityLevel level = L::Emergency;
    int facility = 0;
};

TEST(LineSeverity, ReadsTheLevelsHeadersGiveAndNothingElse)
{
    // Syslog rows split the priority into facility and level, e.g. 131 = 16 * 8 + 3 gives facility
    // 16 and level 3 (error), and 191 = 23 * 8 + 7 gives facility 23 and debug; the None rows pin
    // down what is refused: values above 191, leading zeros, missing digits or bracket, and a
    // bracket that is not the first character.
    const std::vector<SeverityCase> cases = {
        // Syslog priorities: facility * 8 + level, 0..191.
        {"RFC 5424 from logger",
         "<13>1 2026-12-13T12:36:03.087513+00:00 vm root - - "
         "[timeQuality tzKnown=\"1\"] hello",
         Syslog, L::Notice, 1},
        {"RFC 3164 local0.err", "<131>Dec 13 12:00:00 host app[12]: msg", Syslog, L::Error, 16},
        {"Python's handler, bare priority", "<11>message", Syslog, L::Error, 1},
        {"emergency of the kernel", "<0>panic", Syslog, L::Emergency, 0},
        {"kernel warning", "<4>usb 1-1: reset", Syslog, L::Warning, 0},
        {"highest priority", "<191>x", Syslog, L::Debug, 23},
        {"priority alone", "<7>", Syslog, L::Debug, 0},
        {"beyond 191", "<192>x", None},
        {"leading zero", "<01>x", None},
        {"two zeros", "<00>x", None},
        {"four digits", "<1000>x", None},
        {"no closing bracket", "<13 hello", None},
        {"empty priority", "<>x", None},
        {"markup", "<html>", None},
        {"not at the start", " <13>x", None},
        // ESP-IDF.
        {"ESP-IDF error", "E (123) wifi: fail", Level, L::Error},
        {"ESP-IDF warning", "W (5) boot: slow", Level, L::Warning},
        {"ESP-IDF info", "I (29) boot: ESP-IDF v5.1", Level, L::Info},
        {"ESP-IDF debug", "D (1) x: y", Level, L::Debug},
        {"ESP-IDF verbose is debug", "V (1) x: y", Level, L::Debug},
        {"ESP-IDF system time", "E (12:34:56.789) tag: m", Level, L::Error},
        {"ESP-IDF coloured", "\x1B[0;31mE (123) wifi: fail\x1B[0m", Level, L::Error},
        {"ESP-IDF two colour codes", "\x1B[1m\x1B[0;33mW (9) t: m", Level, L::Warning},
        {"a word only", "Error: disk full", None},
        {"no space before the time", "E(123) tag: m", None},
        {"letters for a time", "E (abc) tag: m", None},
        {"no tag", "E (123) ", None},
        {"tag without colon", "E (123) tag without colon", None},
        {"other letter", "X (123) tag: m", None},
        {"no space after the time", "E (123)tag: m", None},
        {"broken colour code", "\x1B[0;31E (1) t: m", None},
        // Zephyr.
        {"Zephyr with time", "[00:00:01.234,567] <err> main: fail", Level, L::Error},
        {"Zephyr without time", "<wrn> net: slow", Level, L::Warning},
        {"Zephyr info", "<inf> app: up", Level, L::Info},
        {"Zephyr coloured", "[00:00:01.234,567] \x1B[1;31m<err> main: fail\x1B[0m", Level,
         L::Error},
        {"Zephyr unknown word", "<foo> net: slow", None},
        {"Zephyr without tag", "<err> ", None},
        // Netconsole's extended records.
        {"netconsole", "6,1234,5678901,-;netconsole: network logging started", Record, L::Info},
        {"netconsole continued", "3,5,6,c;more", Record, L::Error},
        {"netconsole fragment", "4,416,1758426,-,ncfrag=0/1200;part", Record, L::Warning},
        {"netconsole with facility", "14,1,2,-;user", Record, L::Info, 1},
        {"numbers without a record", "1,2,3", None},
        {"bad flag", "6,1,2,x;m", None},
        {"no semicolon", "6,1,2,-m", None},
        {"a plain number", "42", None},
        {"a decimal", "3.14;", None},
        {"empty", "", None},
    };
    // Every row is checked for its kind; later checks depend on that kind.
    for (const SeverityCase &c : cases) {
        SCOPED_TRACE(c.what);
        const LineSeverity s = lineSeverity(c.line);
        EXPECT_EQ(s.kind, c.kind);
        // A line with no recognised header has no meaningful level or facility, so nothing more is
        // compared.
        if (c.kind == None)
            continue;
        EXPECT_EQ(s.level, c.level);
        // Device-level lines carry no facility; syslog and netconsole records do, e.g.
        // netconsole's leading 14 = 1 * 8 + 6 gives facility 1 and info.
        if (c.kind != Level) {
            EXPECT_EQ(s.facility, c.facility);
        }
        // What the store keeps gives the same kind and level back.
        const LineSeverity kept = LineSeverity::fromBits(s.bits());
        EXPECT_EQ(kept.kind, s.kind);
        EXPECT_EQ(kept.level, s.level);
        // The packed form must fit in six bits.
        EXPECT_LT(s.bits(), 0x40);
    }
    // A default severity packs to 0 and 0 unpacks as unknown, so zero bits in the store mean no
    // severity.
    EXPECT_EQ(LineSeverity{}.bits(), 0);
    EXPECT_FALSE(LineSeverity::fromBits(0).known());
}

// Empty host, app or time means the header does not give that field.
struct HeaderCase {
    const char *what;
    std::string line;
    std::string message; // what follows the header
    std::string host, app, time;
};

TEST(LineSeverity, FindsWhereTheMessageStarts)
{
    // The broken structured data row falls back to a bare priority: the message begins straight
    // after "<13>" and no host, app or time is taken from the rest.
    const std::vector<HeaderCase> cases = {
        {"RFC 5424 with structured data",
         "<13>1 2026-12-13T12:36:03.087513+00:00 vm root - - [timeQuality tzKnown=\"1\" "
         "isSynced=\"0\"] hello",
         "hello", "vm", "root", "2026-12-13T12:36:03.087513+00:00"},
        {"RFC 5424 without structured data",
         "<165>1 2003-10-11T22:14:15.003Z mymachine evntslog "
         "- ID47 - An application event",
         "An application event", "mymachine", "evntslog", "2003-10-11T22:14:15.003Z"},
        {"RFC 5424 escaped bracket in a value", "<13>1 - h a - - [x y=\"a\\]b\"][z] m", "m", "h",
         "a", "-"},
        {"RFC 5424 without a message", "<13>1 - h a p m -", "", "h", "a", "-"},
        {"RFC 5424 broken structured data", "<13>1 - h a p m [x y=\"1\" msg",
         "1 - h a p m [x y=\"1\" msg", "", "", ""},
        {"RFC 3164", "<131>Dec 13 12:00:00 host app[12]: msg", "msg", "host", "app",
         "Dec 13 12:00:00"},
        {"RFC 3164 single-digit day", "<14>Dec  3 02:00:00 host cron: tick", "tick", "host", "cron",
         "Dec  3 02:00:00"},
        {"RFC 3164 without a tag", "<14>Dec  3 02:00:00 host just text", "just text", "host", "",
         "Dec  3 02:00:00"},
        {"bare priority", "<11>message", "message", "", "", ""},
        {"netconsole", "6,1234,5678901,-;started", "started", "", "", ""},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.what);
        const LineHeader h = lineHeader(c.line);
        // Every case here has a header, so the message starts after at least one character and no
        // later than the line's end; the end itself is allowed, as the row without a message
        // shows.
        ASSERT_GT(h.messageStart, 0u);
        ASSERT_LE(h.messageStart, c.line.size());
        EXPECT_EQ(c.line.substr(h.messageStart), c.message);
        EXPECT_EQ(h.host, c.host);
        EXPECT_EQ(h.app, c.app);
        EXPECT_EQ(h.timestamp, c.time);
    }
    // Device levels are part of the text: nothing is folded.
    EXPECT_EQ(lineHeader("E (123) wifi: fail").messageStart, 0u);
    // A start of 0 means nothing is skipped as header.
    EXPECT_EQ(lineHeader("plain").messageStart, 0u);
}

TEST(LineSeverity, DescribesTheHeaderForTheTooltip)
{
    // Fields appear in a fixed order, one per line, with facilities named: 16 is local0 and 165 =
    // 20 * 8 + 5 gives local4 with notice.
    EXPECT_EQ(headerDescription("<131>Dec 13 12:00:00 host app[12]: msg"),
              QStringLiteral("Severity: error\nFacility: local0\nHost: host\nApp: app\n"
                             "Process: 12\nTime: Dec 13 12:00:00"));
    EXPECT_EQ(headerDescription("<165>1 2003-10-11T22:14:15.003Z mymachine evntslog - ID47 - m"),
              QStringLiteral("Severity: notice\nFacility: local4\nHost: mymachine\n"
                             "App: evntslog\nMessage ID: ID47\nTime: 2003-10-11T22:14:15.003Z"));
    // A device-level line yields only its severity; a line with no header yields an empty
    // description.
    EXPECT_EQ(headerDescription("W (5) boot: slow"), QStringLiteral("Severity: warning"));
    EXPECT_TRUE(headerDescription("hello").isEmpty());
}

} // namespace
