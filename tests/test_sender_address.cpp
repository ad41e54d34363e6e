// Senders of both families: how the socket's address becomes a line's details, how the store
// keeps IPv6 senders without a bigger record, and how the details read.
#include "line_details_text.h"
#include "line_severity.h"
#include "line_store.h"
#include "sender_address.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

namespace
{

sockaddr_in6 ipv6Sender(const char *address, std::uint16_t port)
{
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    from.sin6_port = htons(port);
    EXPECT_EQ(::inet_pton(AF_INET6, address, &from.sin6_addr), 1) << address;
    return from;
}

LineDetails fromIpv6(const char *address, std::uint16_t port)
{
    const sockaddr_in6 from = ipv6Sender(address, port);
    LineDetails details;
    EXPECT_TRUE(takeSenderAddress(reinterpret_cast<const sockaddr *>(&from), sizeof from, details));
    return details;
}

TEST(SenderAddress, ShowsEachFamilyInItsOwnForm)
{
    struct Row {
        const char *what;
        const char *address; // as an IPv6 socket reports it
        std::uint16_t port;
        const char *shown;
    } const rows[] = {
        {"loopback", "::1", 20010, "[::1]:20010"},
        {"global, zeros compressed", "2001:db8:0:0:0:0:0:7", 5000, "[2001:db8::7]:5000"},
        {"link-local", "fe80::1:2:3:4", 1, "[fe80::1:2:3:4]:1"},
        {"IPv4-mapped shows as IPv4", "::ffff:192.168.1.20", 5000, "192.168.1.20:5000"},
        {"IPv4-mapped loopback", "::ffff:127.0.0.1", 65535, "127.0.0.1:65535"},
        {"IPv4-compatible is IPv6", "::192.168.1.20", 7, "[::192.168.1.20]:7"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(senderText(fromIpv6(row.address, row.port)).toStdString(), row.shown);
    }

    // A socket of the IPv4 fallback reports plain IPv4 senders.
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(40000);
    v4.sin_addr.s_addr = htonl(0x7F000001);
    LineDetails details;
    ASSERT_TRUE(takeSenderAddress(reinterpret_cast<const sockaddr *>(&v4), sizeof v4, details));
    EXPECT_EQ(senderText(details), QStringLiteral("127.0.0.1:40000"));
    // An address cut short is not read.
    EXPECT_FALSE(takeSenderAddress(reinterpret_cast<const sockaddr *>(&v4), 4, details));
}

// IPv6 senders take no more room per line than IPv4 ones: each address is kept once per
// generation, and lines of both families read back with their own senders, also after the
// cycle rule reused a generation's memory.
TEST(SenderAddress, TheStoreKeepsBothFamiliesInTheSameRecord)
{
    LineStore store;
    const LineDetails v4{1714564987123, 0xC0A80114, 5000};
    const LineDetails a = fromIpv6("2001:db8::7", 6000);
    const LineDetails b = fromIpv6("::1", 7000);
    const LineDetails order[] = {v4, a, b, a, v4, b, b};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "fresh generation" : "after the cycle rule's clear");
        for (std::size_t i = 0; i < std::size(order); ++i)
            ASSERT_TRUE(store.append("line " + std::to_string(i), order[i]));
        const LineStore::Snapshot shown = store.snapshot();
        ASSERT_EQ(shown.count, std::size(order));
        for (std::size_t i = 0; i < std::size(order); ++i) {
            EXPECT_EQ(shown.lines->text(i), "line " + std::to_string(i));
            EXPECT_EQ(senderText(shown.lines->details(i)), senderText(order[i])) << i;
        }
        // The next round starts on lines that no reader saw: the cycle drops them in place.
        store.clear();
        ASSERT_TRUE(store.append("unseen", fromIpv6("2001:db8::99", 1)));
        FreedBlocks freed = store.clearForCycle();
        EXPECT_EQ(store.count(), 0u);
    }

    // The same lines from IPv4 and from one IPv6 sender take the same memory, beyond the
    // table's fixed part.
    LineGeneration fromV4, fromV6;
    const std::string line(64, 'x');
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(fromV4.append(line, v4));
        ASSERT_TRUE(fromV6.append(line, a));
    }
    EXPECT_LE(fromV6.allocatedBytes(), fromV4.allocatedBytes() + 64 * 1024);
}

// A record's length has room for the IPv6 mark only below 32 KiB; longer lines are refused
// rather than read back cut or marked wrongly.
TEST(SenderAddress, TheLongestLineStillReadsBack)
{
    LineGeneration lines;
    const std::string longest(LineGeneration::kLongestLine, 'y');
    const LineDetails v6 = fromIpv6("::1", 9);
    ASSERT_TRUE(lines.append(longest, v6));
    EXPECT_EQ(lines.text(0), longest);
    EXPECT_TRUE(lines.details(0).ipv6);
    EXPECT_FALSE(lines.append(longest + 'y', v6));
    EXPECT_EQ(lines.size(), 1u);
}

// A full IPv6 table never refuses a line: lines from senders beyond it are kept with their
// sender shown as not kept, counted once each; the senders kept read back as before, and a
// clear (or the cycle's) starts the table again. Memory alone still refuses.
TEST(SenderAddress, AFullTableKeepsTheLineAndSaysTheSenderWasNotKept)
{
    LineStore store;
    store.setMostIpv6Senders(2);
    const LineDetails a = fromIpv6("2001:db8::1", 1), b = fromIpv6("2001:db8::2", 2),
                      c = fromIpv6("2001:db8::3", 3), d = fromIpv6("2001:db8::4", 4);
    const LineDetails v4{1714564987123, 0x7F000001, 5000};
    const LineDetails order[] = {a, b, c, a, v4, d, b, c};
    const bool kept[] = {true, true, false, true, true, false, true, false};
    for (const LineDetails &details : order)
        ASSERT_TRUE(store.append("line", details));
    EXPECT_EQ(store.sendersNotKept(), 3u);
    const LineStore::Snapshot shown = store.snapshot();
    ASSERT_EQ(shown.count, std::size(order));
    for (std::size_t i = 0; i < std::size(order); ++i) {
        const LineDetails back = shown.lines->details(i);
        EXPECT_EQ(back.ipv6NotKept, !kept[i]) << i;
        EXPECT_EQ(back.port, order[i].port) << i;
        const QString expected =
            kept[i] ? senderText(order[i])
                    : QStringLiteral("[IPv6 address not kept]:%1").arg(order[i].port);
        EXPECT_EQ(senderText(back), expected) << i;
        EXPECT_EQ(senderDescription(back).isEmpty(), kept[i]) << i;
    }

    store.clear();
    ASSERT_TRUE(store.append("after a clear", c));
    EXPECT_FALSE(store.snapshot().lines->details(0).ipv6NotKept);
    ASSERT_TRUE(store.append("b", b));
    ASSERT_TRUE(store.append("d", d));
    EXPECT_TRUE(store.snapshot().lines->details(2).ipv6NotKept);
    store.clear();
    ASSERT_TRUE(store.append("unseen", a));
    ASSERT_TRUE(store.append("unseen", b));
    FreedBlocks freed = store.clearForCycle(); // reused in place: its table starts empty too
    ASSERT_TRUE(store.append("after the cycle", d));
    EXPECT_FALSE(store.snapshot().lines->details(0).ipv6NotKept);

    // No room for the table's memory is memory, and refuses as before.
    LineStore tight;
    ASSERT_TRUE(tight.append("v4", v4));
    tight.setByteLimit(tight.heldBytes());
    EXPECT_FALSE(tight.append("v6", a));
    EXPECT_EQ(tight.sendersNotKept(), 0u);
}

// Cut, gap and severity marks ride in the record only when a line has them, and read back
// with the text unchanged, beside IPv6 senders and at the longest line.
TEST(LineMarks, ReadBackBesideTextAndSenderAtNoCostWhenAbsent)
{
    const struct {
        const char *what;
        std::uint8_t cutAt;
        std::uint32_t cutBytes;
        std::uint32_t lostBefore;
        bool ipv6;
        std::size_t length;
        std::uint8_t severity = 0;
    } rows[] = {
        {"neither", kNotCut, 0, 0, false, 64},
        {"cut at CR, 2 bytes", '\r', 2, 0, false, 64},
        {"cut at the length, 63,907 bytes", kCutAtLength, 63907, 0, false, 1600},
        {"a gap only", kNotCut, 0, 630, false, 10},
        {"both, from IPv6", '\t', 128, 4'000'000'000u, true, 0},
        {"both at the longest line", 0x1B, 1, 1, true, LineGeneration::kLongestLine},
        {"severity only, emergency", kNotCut, 0, 0, false, 64,
         LineSeverity{SeverityKind::Syslog, SeverityLevel::Emergency}.bits()},
        {"severity and a cut at NUL", 0, 1, 0, false, 64,
         LineSeverity{SeverityKind::Level, SeverityLevel::Debug}.bits()},
        {"severity, gap and cut from IPv6", '\n', 300, 7, true, 5,
         LineSeverity{SeverityKind::KernelRecord, SeverityLevel::Warning}.bits()},
        {"severity and gap at the longest line", kNotCut, 0, 1, false, LineGeneration::kLongestLine,
         LineSeverity{SeverityKind::Syslog, SeverityLevel::Debug}.bits()},
    };
    for (const auto &row : rows) {
        LineGeneration lines;
        LineDetails d = row.ipv6 ? fromIpv6("2001:db8::7", 5000) : LineDetails{};
        d.arrivalMs = 1'700'000'000'123;
        d.cutAt = row.cutAt;
        d.cutBytes = row.cutBytes;
        d.lostBefore = row.lostBefore;
        d.severity = row.severity;
        const std::string text(row.length, 'q');
        ASSERT_TRUE(lines.append(text, d)) << row.what;
        ASSERT_TRUE(lines.append("next", LineDetails{})) << row.what;
        EXPECT_EQ(lines.text(0), text) << row.what;
        const LineDetails back = lines.details(0);
        EXPECT_EQ(back.cutAt, row.cutAt) << row.what;
        EXPECT_EQ(back.cutBytes, row.cutBytes) << row.what;
        EXPECT_EQ(back.lostBefore, row.lostBefore) << row.what;
        EXPECT_EQ(back.severity, row.severity) << row.what;
        EXPECT_EQ(back.ipv6, row.ipv6) << row.what;
        EXPECT_EQ(back.arrivalMs, d.arrivalMs) << row.what;
        EXPECT_EQ(lines.text(1), "next") << row.what;
        EXPECT_EQ(lines.details(1).cutAt, kNotCut) << row.what;
        EXPECT_EQ(lines.details(1).severity, 0) << row.what;
    }

    // A line cut at its CR LF costs two bytes more than one that is not cut.
    LineGeneration plain, cut;
    LineDetails crlf;
    crlf.cutAt = '\r';
    crlf.cutBytes = 2;
    const std::string line(64, 'x');
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(plain.append(line, LineDetails{}));
        ASSERT_TRUE(cut.append(line, crlf));
    }
    EXPECT_LE(cut.allocatedBytes(), plain.allocatedBytes() + 2 * 20000 + 64 * 1024);

    // A line with a severity costs one byte more, and one with a severity and a cut three.
    LineGeneration levelled, levelledCut;
    LineDetails level;
    level.severity = LineSeverity{SeverityKind::Syslog, SeverityLevel::Error}.bits();
    LineDetails levelCrlf = crlf;
    levelCrlf.severity = level.severity;
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(levelled.append(line, level));
        ASSERT_TRUE(levelledCut.append(line, levelCrlf));
    }
    EXPECT_LE(levelled.allocatedBytes(), plain.allocatedBytes() + 20000 + 64 * 1024);
    EXPECT_LE(levelledCut.allocatedBytes(), plain.allocatedBytes() + 3 * 20000 + 64 * 1024);
}

// The system's drops after the newest line wait in the store as a gap after it, and the next
// line carries them as the gap before it. "Clear" forgets them; the cycle's clear keeps them
// for the line that starts the new cycle.
TEST(LineMarks, AGapAfterTheNewestLineGoesToTheNextLine)
{
    LineStore store;
    ASSERT_TRUE(store.append("before", {}));
    store.addLostAfter(600);
    store.addLostAfter(30);
    LineStore::Snapshot s = store.snapshot();
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.lostAfter, 630u);
    ASSERT_TRUE(store.append("after", {}));
    s = store.snapshot();
    EXPECT_EQ(s.lostAfter, 0u);
    EXPECT_EQ(s.lines->details(0).lostBefore, 0u);
    EXPECT_EQ(s.lines->details(1).lostBefore, 630u);
    EXPECT_EQ(s.lines->text(1), "after");

    store.addLostAfter(5);
    (void)store.clearForCycle();
    ASSERT_TRUE(store.append("first of a cycle", {}));
    EXPECT_EQ(store.snapshot().lines->details(0).lostBefore, 5u);

    store.addLostAfter(7);
    store.clear();
    EXPECT_EQ(store.snapshot().lostAfter, 0u);
    ASSERT_TRUE(store.append("after a clear", {}));
    EXPECT_EQ(store.snapshot().lines->details(0).lostBefore, 0u);
}

} // namespace
