/*
 * Tests the path a datagram takes to the screen and into memory. cutLine trims the bytes to a
 * line, decodeLine turns them into text, and displayRuns splits that text into plain runs and
 * marked characters. The display tests go through shownAs, which rebuilds the drawn line from the
 * runs and checks on the way that the runs tile the text. The LineStore tests append lines with
 * their arrival time, address and port, then read them back through snapshots. They check that
 * lines taken by a reader survive clears and that freed blocks return to the BlockReserve. They
 * also check that memory stays bounded across cycle clears and that refused lines leave the store
 * unchanged.
 */
#include "line_display.h"
#include "line_store.h"
#include "line_text.h"

#include <QList>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Failures show texts readably.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{

// A line ends at the first byte below 0x20, tab and NUL included, or after 1600 bytes, whichever
// comes first. For long1600 + "\n" the cut at 1600 comes before the newline is reached. For
// "\x01abc" the control byte is first, so the line is empty. Bytes 0x7F and 0x80 to 0xFF are not
// control bytes here.
TEST(CutLine, EndsAtTheFirstControlByteAndAt1600Bytes)
{
    // One byte past the cut, so the result must be long1600.
    const std::string long1601(1601, 'x');
    const std::string long1600(1600, 'x');
    const struct {
        const char *what;
        std::string datagram;
        std::string line;
    } rows[] = {
        {"CR LF ends the line", "hello\r\n", "hello"},
        {"a tab drops the rest", "a\tb", "a"},
        {"a leading control byte gives an empty line",
         std::string("\x01"
                     "abc"),
         ""},
        {"the empty datagram", "", ""},
        {"NUL ends the line", std::string("ab\0cd", 5), "ab"},
        {"space, 127 and 128..255 stay", "a \x7f\x80\xff", "a \x7f\x80\xff"},
        {"the 1601st byte never belongs to the line", long1601, long1600},
        {"a control byte after 1600 bytes is beyond the cut", long1600 + "\n", long1600},
    };
    // The size is passed with the pointer so that "ab\0cd", built with an explicit length of 5,
    // reaches cutLine whole rather than stopping at its NUL.
    for (const auto &row : rows)
        EXPECT_EQ(cutLine(row.datagram.data(), row.datagram.size()), row.line) << row.what;
}

// Valid UTF-8 sequences become their characters, and every other byte becomes one character by the
// Windows-1252 table. A byte that table leaves undefined becomes the code point of the same value,
// as \x81 gives U+0081. So "ab\xe2\x82" keeps four characters, with the cut-short lead byte shown
// as â and \x82 as U+201A, and no byte is lost. A byte order mark is kept as U+FEFF wherever it
// stands, the first byte included.
TEST(DecodeLine, ShowsEveryByte)
{
    const struct {
        const char *what;
        std::string bytes;
        QString text;
    } rows[] = {
        {"ASCII", "plain <b>x</b>", QStringLiteral("plain <b>x</b>")},
        {"valid UTF-8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80")},
        {"Latin-1 bytes", "\xe9t\xe9", QString::fromUtf8("\xc3\xa9t\xc3\xa9")},
        {"Windows-1252 range", "\x80\x93\x81",
         QString::fromUtf8("\xe2\x82\xac\xe2\x80\x9c\xc2\x81")},
        {"a UTF-8 character cut short", "ab\xe2\x82", QString::fromUtf8("ab\xc3\xa2\xe2\x80\x9a")},
        {"an overlong form is bytes", "\xc0\xaf", QString::fromUtf8("\xc3\x80\xc2\xaf")},
        {"a surrogate is bytes", "\xed\xa0\x80", QString::fromUtf8("\xc3\xad\xc2\xa0\xe2\x82\xac")},
        {"a byte order mark is a character like any other",
         "\xef\xbb\xbf"
         "a\xef\xbb\xbf",
         QString(QChar(0xFEFF)) + QLatin1Char('a') + QChar(0xFEFF)},
    };
    for (const auto &row : rows)
        EXPECT_EQ(decodeLine(row.bytes), row.text) << row.what;
}

// A literal as it stands (QString::fromUtf16 would take a leading BOM as a byte order mark).
QString text16(const char16_t *text)
{
    return QStringView(text).toString();
}

std::string utf8(const char16_t *text)
{
    return text16(text).toStdString();
}

// A line's bytes as drawn: text as it is, each mark as its label in brackets. Checks on the
// way that the runs cover the text in order and that a mark is the one character it names.
QString shownAs(const std::string &bytes)
{
    const QString text = decodeLine(bytes);
    const std::vector<DisplayRun> runs = displayRuns(text);
    QString out;
    qsizetype at = 0;
    for (const DisplayRun &run : runs) {
        // Each run must start where the previous one ended: no gap and no overlap.
        EXPECT_EQ(run.start, at);
        EXPECT_GT(run.length, 0);
        const QString piece = text.mid(run.start, run.length);
        // A run with a pile count is a stack of combining marks. It must hold exactly that many
        // code points, each of them a mark, with run.character the first. It is drawn as one label
        // such as "[7 marks]".
        if (run.isMark && run.piled > 0) {
            const QList<uint> marks = piece.toUcs4();
            EXPECT_EQ(marks.size(), run.piled);
            EXPECT_EQ(marks.front(), uint(run.character));
            for (const uint c : marks)
                EXPECT_TRUE(QChar::isMark(c)) << c;
            out += QLatin1Char('[') + runLabel(run) + QLatin1Char(']');
        } else if (run.isMark) {
            EXPECT_EQ(piece.toUcs4(), QList<uint>{uint(run.character)});
            out += QLatin1Char('[') + markLabel(run.character) + QLatin1Char(']');
        } else {
            out += piece;
        }
        at += run.length;
    }
    // The runs together must reach the end of the text, so nothing trailing is left undrawn.
    EXPECT_EQ(at, text.size());
    return out;
}

TEST(DisplayRuns, MarksWhatWouldDrawNothingActOrBreakTheLine)
{
    // Five tag characters that, after U+1F3F4 and before the cancel tag U+E007F, form a
    // subdivision flag. Doubling them makes the sequence run on, so every tag is marked, the
    // cancel tag as [CTAG].
    const std::string flagTags = utf8(u"\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067");
    // Each row pairs input bytes with the line as drawn. Whether a joiner or selector is marked
    // depends on its neighbours. A ZWJ between two Latin letters, between different scripts, from
    // an emoji to a letter, twice in a row, or after a flag's tags that form no flag is marked.
    // The same ZWJ inside the sequences of the next test is not. A lone 0xAD byte decodes to
    // U+00AD, so it shows as [SHY] just like the valid two-byte form.
    const struct {
        const char *what;
        std::string bytes;
        QString shown;
    } rows[] = {
        {"right-to-left override", utf8(u"abc\u202Edef"), QStringLiteral("abc[RLO]def")},
        {"every bidirectional control",
         utf8(u"\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061C"),
         QStringLiteral("[LRE][RLE][PDF][LRO][LRI][RLI][FSI][PDI][LRM][RLM][ALM]")},
        {"zero-width space, word joiner, BOM", utf8(u"\uFEFFa\u200Bb\u2060c"),
         QStringLiteral("[BOM]a[ZWSP]b[WJ]c")},
        {"a lone 0xAD byte is a soft hyphen",
         "a\xAD"
         "b",
         QStringLiteral("a[SHY]b")},
        {"so is a valid UTF-8 soft hyphen",
         "a\xC2\xAD"
         "b",
         QStringLiteral("a[SHY]b")},
        {"line and paragraph separators", utf8(u"abc\u2028x\u2029y"),
         QStringLiteral("abc[LSEP]x[PSEP]y")},
        {"DEL, NEL and a byte Windows-1252 leaves undefined", "\x7F\xC2\x85\x81",
         QStringLiteral("[DEL][NEL][HOP]")},
        {"invisible operators, fillers, object replacement", utf8(u"a\u2062b\u3164\uFFFC\u034F"),
         QStringLiteral("a[IT]b[HF][OBJ][CGJ]")},
        {"an unassigned default-ignorable", utf8(u"\u2065\U000E0002"),
         QStringLiteral("[U+2065][U+E0002]")},
        {"tags outside a flag show what they hide", utf8(u"ok\U000E0068\U000E0069"),
         QStringLiteral("ok[TAG h][TAG i]")},
        {"a flag whose tags run on",
         utf8(u"\U0001F3F4") + flagTags + flagTags + utf8(u"\U000E007F"),
         text16(u"\U0001F3F4") +
             QStringLiteral("[TAG g][TAG b][TAG e][TAG n][TAG g][TAG g][TAG b][TAG e][TAG n]"
                            "[TAG g][CTAG]")},
        {"ZWJ and ZWNJ between Latin letters", utf8(u"a\u200Db\u200Cc"),
         QStringLiteral("a[ZWJ]b[ZWNJ]c")},
        {"joiners at either end", utf8(u"\u200D\u0645\u200C"), text16(u"[ZWJ]\u0645[ZWNJ]")},
        {"ZWJ from an emoji to a letter", utf8(u"\U0001F600\u200Da"), text16(u"\U0001F600[ZWJ]a")},
        {"two joiners in a row", utf8(u"\U0001F468\u200D\u200D\U0001F469"),
         text16(u"\U0001F468[ZWJ][ZWJ]\U0001F469")},
        {"ZWJ between letters of different scripts", utf8(u"\u0915\u094D\u200D\u0645"),
         text16(u"\u0915\u094D[ZWJ]\u0645")},
        {"a variation selector with nothing to select", utf8(u"\uFE0Fa\u263A\uFE0F\uFE0F"),
         text16(u"[VS16]a\u263A\uFE0F[VS16]")},
        {"hieroglyph controls outside hieroglyphs", utf8(u"a\U00013430b"),
         QStringLiteral("a[U+13430]b")},
        {"hieroglyph controls that lead to no hieroglyph", utf8(u"\U00013000\U00013430\U00013431x"),
         text16(u"\U00013000") + QStringLiteral("[U+13430][U+13431]x")},
        {"ZWJ after the tags of no flag", utf8(u"\U0001F3F4\U000E0067\U000E0062\u200D\U0001F469"),
         text16(u"\U0001F3F4[TAG g][TAG b][ZWJ]\U0001F469")},
        {"ZWJ before a character that is marked", utf8(u"\u1780\u17D2\u200D\u17B4"),
         text16(u"\u1780\u17D2[ZWJ][U+17B4]")},
        {"ZWJ before a variation selector", utf8(u"\u1880\u200D\u180D"),
         text16(u"\u1880[ZWJ][FVS3]")},
    };
    // shownAs adds its own failures for broken runs, and the row's name labels the comparison.
    for (const auto &row : rows)
        EXPECT_EQ(shownAs(row.bytes), row.shown) << row.what;
}

// Each row must come back as a single unmarked run from 0 over the whole text. It must also
// survive the round trip through its UTF-8 bytes and decodeLine unchanged. The rows cover joiners,
// selectors, tags and format characters that these scripts and emoji sequences need.
TEST(DisplayRuns, KeepsTextAndTheSequencesThatNeedJoinersOrSelectors)
{
    const struct {
        const char *what;
        const char16_t *text;
    } rows[] = {
        {"plain text, markup and spaces", u"a <b>x</b> \u00A0\u2003\u3000 z"},
        {"Hebrew", u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"},
        {"Arabic with vowel signs", u"\u0645\u064E\u0631\u062D\u0628\u064B\u0627"},
        {"Persian ZWNJ", u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
        {"ZWNJ after a vowel sign", u"\u0628\u064E\u200C\u0628"},
        {"Devanagari half form with ZWJ", u"\u0915\u094D\u200D\u0937"},
        {"Devanagari explicit virama with ZWNJ", u"\u0915\u094D\u200C\u0937"},
        {"Sinhala yansaya", u"\u0DC1\u0DCA\u200D\u0DBB\u0DD3"},
        {"family emoji", u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"},
        {"skin tone before ZWJ", u"\U0001F469\U0001F3FD\u200D\U0001F4BB"},
        {"presentation selector before ZWJ", u"\U0001F3F3\uFE0F\u200D\U0001F308"},
        {"ZWJ to a symbol", u"\u2764\uFE0F\u200D\U0001F525 \U0001F9D4\u200D\u2642\uFE0F"},
        {"subdivision flag",
         u"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"},
        {"keycap", u"#\uFE0F\u20E3"},
        {"ideographic variation", u"\u845B\U000E0100"},
        {"Mongolian free variation selector", u"\u1820\u180B"},
        {"visible format characters", u"\u0600\u0661\u0662 \u06DD\u0661"},
        {"hieroglyphs in a quadrat", u"\U00013000\U00013430\U00013001"},
    };
    for (const auto &row : rows) {
        const QString text = text16(row.text);
        // The expected value is built as a one-element vector, so the comparison also fails if the
        // text is split into more runs.
        EXPECT_EQ(displayRuns(text), (std::vector<DisplayRun>{{0, text.size(), false, 0}}))
            << row.what;
        EXPECT_EQ(shownAs(text.toStdString()), text) << row.what;
    }
}

// count copies of piece joined; a count of zero or less gives an empty string.
std::string times(const std::string &piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// Hundreds of combining marks on one letter cost the drawing tens of milliseconds a row: more
// than a few in a row are one mark with their count, the letter still text before it.
TEST(DisplayRuns, PileManyCombiningMarksOnOneCharacterIntoOneMark)
{
    const std::string acute = "\xcc\x81";    // U+0301
    const std::string ring = "\xe2\x83\x9d"; // U+20DD, enclosing
    // Piles start at seven marks in a row: six stay text. Nonspacing and enclosing marks count
    // together, so "x" plus four acute-and-ring pairs is a pile of 8. CGJ (bytes CD 8F) is marked
    // on its own and ends a pile, so four marks before it and four after stay text. A variation
    // selector after a pile is marked because the pile leaves it no character to select.
    const struct {
        const char *what;
        std::string bytes;
        QString shown;
    } rows[] = {
        {"799 marks on one letter", "a" + times(acute, 799) + "b", QStringLiteral("a[799 marks]b")},
        {"six marks stay text", "a" + times(acute, 6), QString::fromUtf8("a" + times(acute, 6))},
        {"seven make a pile", "a" + times(acute, 7), QStringLiteral("a[7 marks]")},
        {"nonspacing and enclosing marks together", "x" + times(acute + ring, 4),
         QStringLiteral("x[8 marks]")},
        {"a pile at the start of the line", times(acute, 10) + "z", QStringLiteral("[10 marks]z")},
        {"a variation selector after a pile has no character to select",
         "a" + times(acute, 9) + "\xef\xb8\x8f", QStringLiteral("a[9 marks][VS16]")},
        {"a mark that is drawn as one of its own ends a pile",
         "a" + times(acute, 4) + "\xcd\x8f" + times(acute, 4),
         QString::fromUtf8("a" + times(acute, 4)) + QStringLiteral("[CGJ]") +
             QString::fromUtf8(times(acute, 4))},
        {"piles on many letters", times("o" + times(acute, 8), 3),
         QStringLiteral("o[8 marks]o[8 marks]o[8 marks]")},
        {"Vietnamese and Hebrew with their marks are text",
         "Vi\xe1\xbb\x87t \xd7\xa9\xd6\xb8\xd7\x81\xd7\x9c\xd7\x95\xd6\xb9",
         QString::fromUtf8("Vi\xe1\xbb\x87t \xd7\xa9\xd6\xb8\xd7\x81\xd7\x9c\xd7\x95\xd6\xb9")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(shownAs(row.bytes), row.shown) << row.what;
}

// No byte sequence can produce a lone surrogate, since decodeLine reads surrogate bytes one by
// one. The surrogate is therefore inserted into the text directly. It becomes its own
// one-character mark between two plain runs.
TEST(DisplayRuns, ALoneSurrogateIsAMark)
{
    QString text = QStringLiteral("ab");
    text.insert(1, QChar(0xD800));
    EXPECT_EQ(displayRuns(text),
              (std::vector<DisplayRun>{{0, 1, false, 0}, {1, 1, true, 0xD800}, {2, 1, false, 0}}));
}

TEST(LineStore, KeepsLinesAcrossBlocksPagesAndClears)
{
    LineStore store;
    // An empty store reports no lines and a selected index of -1.
    EXPECT_EQ(store.count(), 0u);
    EXPECT_EQ(store.selectedIndex(), -1);
    // Enough lines to span several index pages and blocks, of every length up to 1600.
    const std::size_t n = 5000;
    for (std::size_t i = 0; i < n; ++i) {
        // Lengths cycle through 0 to 1600, empty lines included, and letters cycle through a to z,
        // so each line's content can be recomputed from i.
        std::string line(i % 1601, char('a' + i % 26));
        // The details are arrival time, address and port in that order, as the reads below check.
        ASSERT_TRUE(store.append(line, {std::int64_t(i), std::uint32_t(i * 7), std::uint16_t(i)}));
    }
    LineStore::Snapshot before = store.snapshot();
    ASSERT_EQ(before.count, n);
    // After appends the selection is the last line appended.
    EXPECT_EQ(store.selectedIndex(), std::ptrdiff_t(n - 1));
    // Every 97th line is sampled across the whole range.
    for (std::size_t i = 0; i < n; i += 97) {
        EXPECT_EQ(before.lines->text(i), std::string(i % 1601, char('a' + i % 26)));
        const LineDetails d = before.lines->details(i);
        EXPECT_EQ(d.arrivalMs, std::int64_t(i));
        EXPECT_EQ(d.address, i * 7);
        EXPECT_EQ(d.port, std::uint16_t(i));
    }

    // A clear hands the old lines over: a reader holding them keeps reading them.
    store.clear();
    store.append("after", {});
    LineStore::Snapshot after = store.snapshot();
    EXPECT_EQ(after.count, 1u);
    // Each clear raises the snapshot's clears count by one.
    EXPECT_EQ(after.clears, before.clears + 1);
    // The first snapshot after a clear carries the cleared generation as retired, so its lines can
    // be released where the reader lives.
    EXPECT_NE(after.retired, nullptr);
    EXPECT_EQ(before.lines->text(n - 1), std::string((n - 1) % 1601, char('a' + (n - 1) % 26)));
    EXPECT_EQ(after.lines->text(0), "after");
    EXPECT_EQ(store.snapshot().retired, nullptr); // handed over once
}

// Full blocks of cleared lines come back to the reserve and carry the next lines, and blocks
// made ready beforehand are used; either way every line reads back as it was appended.
TEST(LineStore, TakesFullBlocksFromTheReserveAndGivesThemBack)
{
    LineStore store;
    BlockReserve &reserve = store.reserve();
    // Asks for three ready blocks at most two at a time. The first call stops at 2 and the second
    // reaches 3.
    reserve.fill(3, 2);
    EXPECT_EQ(reserve.readyCount(), 2u); // at most two made per call
    reserve.fill(3, 2);
    EXPECT_EQ(reserve.readyCount(), 3u);

    // About 2 MB of lines: past the growing first blocks, then several full ones.
    const std::size_t n = 1300;
    // Lines of 1500 to 1599 bytes, so 1300 of them come to about 2 MB.
    const auto lineOf = [](std::size_t i, char c) { return std::string(1500 + i % 100, c); };
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_TRUE(store.append(lineOf(i, 'a'), {}));
    // All three ready blocks have been taken by the appends.
    EXPECT_EQ(reserve.readyCount(), 0u);
    LineStore::Snapshot first = store.snapshot();
    for (std::size_t i = 0; i < n; i += 61)
        EXPECT_EQ(first.lines->text(i), lineOf(i, 'a'));

    store.clear();
    // Dropping the only snapshot leaves the cleared lines with no reader.
    first = {};
    store.snapshot(); // the cleared lines go, their full blocks back to the reserve
    const std::size_t returned = reserve.readyCount();
    // At least the three reserved blocks, now full, have come back.
    EXPECT_GE(returned, 3u);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_TRUE(store.append(lineOf(i, 'b'), {}));
    // The second round of appends draws on the returned blocks.
    EXPECT_LT(reserve.readyCount(), returned);
    const LineStore::Snapshot second = store.snapshot();
    ASSERT_EQ(second.count, n);
    for (std::size_t i = 0; i < n; i += 61)
        EXPECT_EQ(second.lines->text(i), lineOf(i, 'b'));
}

TEST(LineStore, UsesAboutOneByteACharacter)
{
    LineGeneration lines;
    const std::string line(64, 'x');
    // 100000 lines of 64 bytes each.
    for (int i = 0; i < 100000; ++i)
        lines.append(line, {});
    // 64 bytes of text, 16 of details and length, 8 of index, plus block slack.
    EXPECT_LT(lines.allocatedBytes() / 100000.0, 96.0);
}

// The cycle rule's clear: lines no reader has seen are dropped in place and their memory
// carries the next lines; lines a reader took stay readable. With no reader taking snapshots
// (the GUI thread held), the memory stays at about two cycles' worth, whatever the count.
TEST(LineStore, CycleClearsReuseMemoryAndStayBoundedWithoutAReader)
{
    const std::size_t cycle = 100;
    const auto lineOf = [](std::size_t i) { return std::string(1400, char('a' + i % 26)); };
    // One cycle's lines in a generation of their own, used as the yardstick for how much memory
    // one cycle takes.
    LineGeneration one;
    for (std::size_t i = 0; i < cycle; ++i)
        one.append(lineOf(i), {});

    LineStore store;
    for (std::size_t i = 0; i < cycle; ++i)
        ASSERT_TRUE(store.append(lineOf(i), {}));
    const LineStore::Snapshot seen = store.snapshot(); // a reader holds these lines
    for (int round = 0; round < 50; ++round) {
        (void)store.clearForCycle();
        EXPECT_EQ(store.count(), 0u);
        for (std::size_t i = 0; i < cycle; ++i)
            ASSERT_TRUE(store.append(lineOf(round + i), {}));
        // With only the first generation held by a reader, memory stays under two cycles' worth in
        // every one of the 50 rounds.
        EXPECT_LE(store.heldBytes(), 2 * one.allocatedBytes()) << "round " << round;
    }
    EXPECT_EQ(seen.lines->text(cycle - 1), lineOf(cycle - 1));
    const LineStore::Snapshot now = store.snapshot();
    ASSERT_EQ(now.count, cycle);
    // The last round was 49, and its first line is lineOf(49 + 0).
    EXPECT_EQ(now.lines->text(0), lineOf(49));
    EXPECT_EQ(now.clears, seen.clears + 50);
    EXPECT_NE(now.retired, nullptr); // the lines the reader had seen, handed back once

    // Refilled in place the lines take no new memory; fewer lines let the rest go.
    (void)store.clearForCycle(); // seen by the snapshot above: handed over
    store.snapshot();
    for (std::size_t i = 0; i < cycle; ++i)
        ASSERT_TRUE(store.append(lineOf(i), {}));
    const std::size_t held = store.heldBytes();
    (void)store.clearForCycle();
    for (std::size_t i = 0; i < cycle; ++i)
        ASSERT_TRUE(store.append(lineOf(i), {}));
    // The same count of lines appended after a cycle clear fits into the memory already held.
    EXPECT_EQ(store.heldBytes(), held);
    (void)store.clearForCycle();
    // Only 3 lines this time, so the next clear can let most blocks go.
    for (std::size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(store.append(lineOf(i), {}));
    (void)store.clearForCycle();
    EXPECT_LT(store.heldBytes(), held / 2);
    ASSERT_TRUE(store.append("last", {}));
    EXPECT_EQ(store.snapshot().lines->text(0), "last");
}

// Lines that need memory beyond the limit, or whose memory cannot be had, are not stored;
// the lines already there stay as they were, and after a clear lines are stored again.
TEST(LineStore, RefusesLinesBeyondTheLimitOrWithoutMemory)
{
    const std::string line(1000, 'q');
    // Two passes: one with a byte limit of 256 KiB, one where allocations fail after 20 lines are
    // stored.
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "memory runs out" : "at the byte limit");
        LineStore store;
        std::size_t stored = 0;
        if (failing) {
            // Twenty lines are stored before failure is switched on, so refusals start from a
            // non-empty store.
            for (; stored < 20; ++stored)
                ASSERT_TRUE(store.append(line, {}));
            store.setFailAllocations(true);
        } else {
            store.setByteLimit(256 * 1024);
        }
        std::size_t refused = 0;
        for (int i = 0; i < 1000; ++i) {
            // A refusal may come as a false return or as std::bad_alloc; both count as refused.
            try {
                if (store.append(line, {}))
                    ++stored;
                else
                    ++refused;
            } catch (const std::bad_alloc &) {
                ++refused;
            }
        }
        EXPECT_GT(refused, 0u);
        // Refused lines leave no trace: the count equals exactly the lines accepted.
        EXPECT_EQ(store.count(), stored);
        if (!failing) {
            EXPECT_LE(store.heldBytes(), 256u * 1024);
        }
        const LineStore::Snapshot full = store.snapshot();
        ASSERT_EQ(full.count, stored);
        // The last accepted line still reads back whole after the refusals.
        EXPECT_EQ(full.lines->text(stored - 1), line);

        // Allocations must succeed again before the clear and the new append.
        store.setFailAllocations(false);
        store.clear();
        store.snapshot(); // the cleared lines go
        ASSERT_TRUE(store.append("again", {}));
        EXPECT_EQ(store.count(), 1u);
    }
}

} // namespace
