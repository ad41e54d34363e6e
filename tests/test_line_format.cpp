/*
 * Checks how DatagramLines::cut turns one received datagram into lines under each LineFormat, and
 * how removeEscapeSequences strips terminal escape sequences. cut returns string views to the
 * lines. cuts() then reports, for each line of that latest call, where the line stopped and how
 * many bytes it left out, so cuts() is read only after cut(). One cutter is reused across table
 * rows and across short and long options, which checks that one call leaves nothing behind for the
 * next. With no options a line ends at its first control byte; the options split at line breaks,
 * remove or keep codes, and let a line run past the 1600-byte look to 8192 bytes.
 */
#include "line_format.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// Fields are positional: the first splits at line breaks and the second removes escape sequences,
// as the rows using these constants show.
constexpr LineFormat kSplit{true, false};
constexpr LineFormat kColours{false, true};
constexpr LineFormat kBoth{true, true};
// The third accepts long datagrams: each line may run to 8192 bytes, where otherwise only the
// first 1600 bytes of the datagram are looked at.
constexpr LineFormat kLong{false, false, true};
constexpr LineFormat kLongSplit{true, false, true};
constexpr LineFormat kLongColours{false, true, true};
// The fourth keeps colour codes (ESC [ parameters m) while other sequences are removed as with the
// second field.
constexpr LineFormat kKeep{false, false, false, true};
constexpr LineFormat kKeepSplit{true, false, false, true};

// Copies each view into an owned string, so the rows compare values and the result does not depend
// on where the views point.
std::vector<std::string> linesOf(DatagramLines &cutter, const std::string &datagram,
                                 LineFormat format)
{
    std::vector<std::string> out;
    for (const std::string_view line : cutter.cut(datagram.data(), datagram.size(), format))
        out.emplace_back(line);
    return out;
}

// The 1600-byte look counts raw bytes before any code is removed. ESC [0m is four bytes, so only
// 1596 of the 1597 x after it fit; and for "ab\n" plus 1598 y, the 1601st byte falls outside,
// leaving a line of 1597 y.
TEST(DatagramLines, GiveTheLinesADeviceMeant)
{
    const std::string x1600(1600, 'x');
    const struct {
        const char *what;
        std::string datagram;
        LineFormat format;
        std::vector<std::string> lines;
    } rows[] = {
        {"options off: one line, cut at CR", "a\r\nb", {}, {"a"}},
        {"options off: an escape cuts the line", "\x1b[31mred", {}, {""}},
        {"a trailing break ends the last line",
         "line one\nline two\n",
         kSplit,
         {"line one", "line two"}},
        {"text after the last break is a line", "one\ntwo", kSplit, {"one", "two"}},
        {"an empty part between breaks is a line", "a\n\nb", kSplit, {"a", "", "b"}},
        {"CR LF is one break, CR and LF alone are breaks",
         "a\r\nb\rc\nd",
         kSplit,
         {"a", "b", "c", "d"}},
        {"LF CR is two breaks", "a\n\rb", kSplit, {"a", "", "b"}},
        {"CR CR LF", "a\r\r\n", kSplit, {"a", ""}},
        {"the empty datagram is one empty line", "", kSplit, {""}},
        {"a lone break is one empty line", "\r\n", kSplit, {""}},
        {"breaks only", "\n\n\n", kSplit, {"", "", ""}},
        {"other control bytes cut their part only",
         "a\tb\nc\x01"
         "d\ne",
         kSplit,
         {"a", "c", "e"}},
        {"a NUL cuts its part", std::string("ab\0cd\nef", 8), kSplit, {"ab", "ef"}},
        {"a last part of a control byte is an empty line", "a\n\x01", kSplit, {"a", ""}},
        {"a break as the 1601st byte changes nothing", x1600 + "\n", kSplit, {x1600}},
        {"the 1601st byte never belongs to a line",
         "ab\n" + std::string(1598, 'y'),
         kSplit,
         {"ab", std::string(1597, 'y')}},
        {"CR as the 1600th byte: the LF after it is beyond the line",
         std::string(1599, 'x') + "\r\n",
         kSplit,
         {std::string(1599, 'x')}},
        {"bytes beyond ASCII pass", "caf\xc3\xa9\n\x80\xff", kSplit, {"caf\xc3\xa9", "\x80\xff"}},

        {"colours of a logger",
         "\x1b[0;32mI (312) wifi: connected\x1b[0m",
         kColours,
         {"I (312) wifi: connected"}},
        {"bold and colour inside a line",
         "disk \x1b[1;31mFULL\x1b[0m now",
         kColours,
         {"disk FULL now"}},
        {"a sequence with an intermediate byte", "\x1b[?25l\x1b[2 qok", kColours, {"ok"}},
        {"ESC and one character",
         "a\x1b"
         "cb\x1b=c",
         kColours,
         {"abc"}},
        {"a character set choice and a reset", "\x1b(B\x1b[mplain", kColours, {"plain"}},
        {"an ESC at the end", "text\x1b", kColours, {"text"}},
        {"a colour code broken off at the end", "text\x1b[1;3", kColours, {"text"}},
        {"two ESCs in a row", "a\x1b\x1b[31mb", kColours, {"ab"}},
        {"an ESC before a byte beyond ASCII keeps the byte",
         "a\x1b\xc3\xa9",
         kColours,
         {"a\xc3\xa9"}},
        {"other control bytes still cut the line", "a\x1b[1mb\tc", kColours, {"ab"}},
        {"a broken sequence does not swallow a break", "a\x1b[31\nb", kColours, {"a"}},
        {"removed codes make no room for the 1601st byte",
         "\x1b[0m" + std::string(1597, 'x'),
         kColours,
         {std::string(1596, 'x')}},
        {"a code cut by the 1600-byte limit",
         std::string(1597, 'x') + "\x1b[31",
         kColours,
         {std::string(1597, 'x')}},

        {"a window title ended by BEL keeps the text after it",
         "\x1b]0;title\x07visible",
         kColours,
         {"visible"}},
        {"a window title ended by ESC backslash",
         "before\x1b]2;title\x1b\\after",
         kColours,
         {"beforeafter"}},
        {"a hyperlink shows its text only",
         "see \x1b]8;;http://example.com\x1b\\link\x1b]8;;\x1b\\ now",
         kColours,
         {"see link now"}},
        {"a device control string goes with its payload", "a\x1bP1$r0m\x1b\\b", kColours, {"ab"}},
        {"application program command, privacy message and start of string go whole",
         "1\x1b_apc\x07"
         "2\x1b^pm\x1b\\"
         "3\x1bXsos\x1b\\"
         "4",
         kColours,
         {"1234"}},
        {"control bytes inside a string are its own",
         "a\x1b]0;x\ty\a"
         "b",
         kColours,
         {"ab"}},
        {"another ESC ends a string and starts its own sequence",
         "a\x1b]0;title\x1b[31mred",
         kColours,
         {"ared"}},
        {"a string that never ends: the text before it", "ok\x1b]0;title", kColours, {"ok"}},
        {"ESC ] at the very end", "ok\x1b]", kColours, {"ok"}},

        {"shown as colours: an ESP-IDF line keeps its codes",
         "\x1b[0;31mE (123) wifi: fail\x1b[0m",
         kKeep,
         {"\x1b[0;31mE (123) wifi: fail\x1b[0m"}},
        {"shown as colours: other sequences go as with Remove",
         "\x1b[2K\x1b]0;title\x07\x1b[1mok\x1b(B",
         kKeep,
         {"\x1b[1mok"}},
        {"shown as colours: a code with an intermediate byte is no colour code",
         "\x1b[1 mx",
         kKeep,
         {"x"}},
        {"shown as colours: a title ended by the next code goes whole, the code stays",
         "a\x1b]0;title\x1b[31mb",
         kKeep,
         {"a\x1b[31mb"}},
        {"shown as colours: a broken code goes", "a\x1b[31", kKeep, {"a"}},
        {"shown as colours: other control bytes still cut", "\x1b[32ma\tb", kKeep, {"\x1b[32ma"}},
        {"shown as colours: split lines keep theirs",
         "\x1b[32mok\x1b[0m\r\n\x1b[31mfail\x1b[0m\r\n",
         kKeepSplit,
         {"\x1b[32mok\x1b[0m", "\x1b[31mfail\x1b[0m"}},
        {"shown as colours: the codes count in the 1600 bytes",
         "\x1b[31m" + std::string(1600, 'x'),
         kKeep,
         {"\x1b[31m" + std::string(1595, 'x')}},

        {"coloured lines in one datagram",
         "\x1b[32mok\x1b[0m\r\n\x1b[31mfail\x1b[0m\r\n",
         kBoth,
         {"ok", "fail"}},
        {"a broken sequence before a break", "a\x1b[31\nb", kBoth, {"a", "b"}},
        {"a line of colour codes only is an empty line", "a\n\x1b[0m\nb", kBoth, {"a", "", "b"}},
        {"a title's line breaks are the title's",
         "a\x1b]0;x\ny\a"
         "b\nc",
         kBoth,
         {"ab", "c"}},
        {"a string that never ends swallows no line before it",
         "a\nb\x1b]0;x\ny",
         kBoth,
         {"a", "b"}},
        {"a string that never ends right after a break is a line of its own",
         "a\n\x1b]0;x\ny",
         kBoth,
         {"a", ""}},
    };
    // One cutter serves all rows, so each cut must start with nothing left over from the row
    // before.
    const auto cutter = std::make_unique<DatagramLines>();
    for (const auto &row : rows)
        EXPECT_EQ(linesOf(*cutter, row.datagram, row.format), row.lines) << row.what;
}

TEST(DatagramLines, WithOptionsOffAreCutLineItself)
{
    const auto cutter = std::make_unique<DatagramLines>();
    const std::vector<std::string> datagrams = {
        "hello\r\n", "", "\x1b[0mx", "a\nb", std::string(1601, 'z'), std::string("\0x", 2)};
    for (const std::string &datagram : datagrams) {
        const auto lines = cutter->cut(datagram.data(), datagram.size(), {});
        ASSERT_EQ(lines.size(), 1u) << datagram;
        const std::string_view expected = cutLine(datagram.data(), datagram.size());
        // Same pointer as cutLine's result: without options the line is a view into the caller's
        // datagram, not a copy.
        EXPECT_EQ(lines[0].data(), expected.data()) << datagram;
        EXPECT_EQ(lines[0].size(), expected.size()) << datagram;
    }
}

// Each line says what of its datagram it leaves out, for the mark drawn after it: the control
// byte it ends at (or the length limit) and the bytes from there to the end of its part.
TEST(DatagramLines, SayWhereEachLineWasCutAndWhatItLeftOut)
{
    const auto cutter = std::make_unique<DatagramLines>();
    using Cut = DatagramLines::Cut;
    // Markers this test uses for a cut: none for a line that was not cut and length for a stop at
    // the length limit; any other value is the control byte itself.
    constexpr std::uint8_t none = 0xFF, length = 32;
    // bytes counts from the stopping byte to the end of the line's part. "tab\tseparated" stops at
    // the tab and leaves out the tab and the nine letters after it: 10 bytes. For 1590 x, ESC ]0;
    // and 20 t with removal on, the look holds the four-byte opener and six t (10 bytes), and 14 t
    // lie beyond it: 10 + 14.
    const struct {
        const char *what;
        std::string datagram;
        LineFormat format;
        std::vector<std::pair<std::uint8_t, std::uint32_t>> cuts; // at, bytes
    } rows[] = {
        {"a whole line is not cut", "hello", {}, {{none, 0}}},
        {"the empty datagram is not cut", "", {}, {{none, 0}}},
        {"CR LF at the end: two bytes", "hello\r\n", {}, {{'\r', 2}}},
        {"a tab and what follows it", "tab\tseparated", {}, {{'\t', 10}}},
        {"a colour code at the start: all of it",
         "\x1b[0;32mI (312) wifi\x1b[0m",
         {},
         {{0x1B, 23}}},
        {"a NUL", std::string("ab\0cd", 5), {}, {{0, 3}}},
        {"a full buffer: the 1601st byte", std::string(1601, 'x'), {}, {{length, 1}}},
        {"colours removed are no cut", "\x1b[0;32mok\x1b[0m", kColours, {{none, 0}}},
        {"colours removed, then a tab", "\x1b[1ma\tbc", kColours, {{'\t', 3}}},
        {"a title removed is no cut", "\x1b]0;title\x07ok", kColours, {{none, 0}}},
        {"a string that never ends: cut at its ESC, all of it",
         "ok\x1b]0;title",
         kColours,
         {{0x1B, 9}}},
        {"a string that never ends after a tab: the tab's cut, with the string's bytes",
         "a\tb\x1b]0;t",
         kColours,
         {{'\t', 2 + 5}}},
        {"split: a string that never ends cuts the last line",
         "a\nb\x1b]0;x\ny",
         kBoth,
         {{none, 0}, {0x1B, 7}}},
        {"split: after a break, the line it leaves says so",
         "a\n\x1b]0;x",
         kBoth,
         {{none, 0}, {0x1B, 5}}},
        {"a string cut by the 1600-byte limit: cut at its ESC, and the bytes beyond",
         std::string(1590, 'x') + "\x1b]0;" + std::string(20, 't'),
         kColours,
         {{0x1B, 10 + 14}}},
        {"shown as colours: codes kept are no cut", "\x1b[0;32mok\x1b[0m", kKeep, {{none, 0}}},
        {"shown as colours: a tab after a code", "\x1b[1ma\tbc", kKeep, {{'\t', 3}}},
        {"shown as colours: codes after the cut are not counted",
         "\x1b[32ma\tb\x1b[0m",
         kKeep,
         {{'\t', 2}}},
        {"split: breaks are no cut", "a\r\nb\n", kSplit, {{none, 0}, {none, 0}}},
        {"split: a tab cuts its own part only", "a\tbc\nd", kSplit, {{'\t', 3}, {none, 0}}},
        {"split: bytes beyond the 1600 looked at go to the last line",
         "ab\n" + std::string(1700, 'y'),
         kSplit,
         {{none, 0}, {length, 103}}},
        {"split: beyond the look after a break, the last line still says so",
         std::string(1599, 'x') + "\n" + std::string(50, 'y'),
         kSplit,
         {{length, 50}}},
        {"long: 1,700 bytes are no cut", std::string(1700, 'x'), kLong, {{none, 0}}},
        {"long: 20,000 bytes, cut at the longest long line",
         std::string(20000, 'x'),
         kLong,
         {{length, 20000 - 8192}}},
        {"long: a tab after 5,000 bytes", std::string(5000, 'x') + "\tyz", kLong, {{'\t', 3}}},
        {"long: a tab right after the longest line is still a tab's cut",
         std::string(8192, 'x') + "\tyz",
         kLong,
         {{'\t', 3}}},
        {"long, colours removed: what is left counts",
         "\x1b[1m" + std::string(9000, 'x'),
         kLongColours,
         {{length, 9000 - 8192}}},
        {"long, split: each line has its own limit",
         std::string(9000, 'a') + "\n" + std::string(100, 'b') + "\r\n" + std::string(8192, 'c'),
         kLongSplit,
         {{length, 9000 - 8192}, {none, 0}, {none, 0}}},
    };
    for (const auto &row : rows) {
        // The returned lines are not needed here; cuts() describes the latest call, with one entry
        // per line.
        cutter->cut(row.datagram.data(), row.datagram.size(), row.format);
        std::vector<std::pair<std::uint8_t, std::uint32_t>> cuts;
        for (const Cut &c : cutter->cuts())
            cuts.emplace_back(c.at, c.bytes);
        EXPECT_EQ(cuts, row.cuts) << row.what;
    }
}

TEST(DatagramLines, AFullBufferOfBreaksGivesTheMostLines)
{
    const auto cutter = std::make_unique<DatagramLines>();
    // A whole receive buffer of breaks gives the most lines the cutter allows, each one empty,
    // both with and without removal.
    const std::string breaks(kReceiveBufferSize, '\n');
    for (const LineFormat format : {kSplit, kBoth}) {
        const auto lines = cutter->cut(breaks.data(), breaks.size(), format);
        EXPECT_EQ(lines.size(), DatagramLines::kMostLines);
        for (const std::string_view line : lines)
            ASSERT_TRUE(line.empty());
    }
}

// "Accept Long Datagrams": every line of a long datagram comes, up to the most a datagram can
// hold, each at most 8192 bytes; and the same cutter cuts short ones as before afterwards.
TEST(DatagramLines, LongDatagramsGiveAllTheirLines)
{
    const auto cutter = std::make_unique<DatagramLines>();
    std::string chunk; // as `socat < file` sends a log: 8192-byte pieces of many lines
    for (int i = 0; chunk.size() < 8192; ++i)
        chunk += "2026-12-13 15:10:30 status installed line " + std::to_string(i) + "\n";
    // Cut to exactly 8192 bytes, so the last line is partial and has no break.
    chunk.resize(8192);
    const auto lines = cutter->cut(chunk.data(), chunk.size(), kLongSplit);
    std::string joined;
    for (const std::string_view line : lines)
        joined.append(line).append("\n");
    // Each line plus a newline rebuilds the chunk; joined ends with one extra newline after the
    // partial last line, so only the chunk's length is compared.
    EXPECT_EQ(joined.substr(0, chunk.size()), chunk) << "no line left out";
    EXPECT_GT(lines.size(), 150u);

    const std::string whole(kLongestLongLine, 'w');
    // A line exactly kLongestLongLine bytes long comes back whole.
    ASSERT_EQ(cutter->cut(whole.data(), whole.size(), kLong).front(), whole);

    const std::string breaks(kLongReceiveBufferSize, '\n');
    EXPECT_EQ(cutter->cut(breaks.data(), breaks.size(), kLongSplit).size(),
              DatagramLines::kMostLongLines);

    // Off again: the first 1600 bytes only, as before.
    const auto again = cutter->cut(chunk.data(), chunk.size(), kSplit);
    // With the short options only the first 1600 bytes are looked at, so far fewer lines come
    // back.
    EXPECT_LT(again.size(), 40u);
    // With no options the same w's are cut to kLongestLine, so nothing of the long mode is left in
    // the cutter.
    EXPECT_EQ(cutter->cut(whole.data(), whole.size(), {}).front().size(), kLongestLine);
}

TEST(RemoveEscapeSequences, SaysHowManyBytesAStringThatNeverEndedTook)
{
    // unterminated counts the bytes of a string sequence still open at the end: "a\x1b]0;t" leaves
    // ESC ] 0 ; t open, 5 bytes, and a trailing ESC counts too, giving 6 in the last row.
    const struct {
        const char *what;
        std::string in;
        std::string out;
        std::size_t unterminated;
    } rows[] = {
        {"no strings", "a\x1b[1mb", "ab", 0},
        {"an ended string",
         "a\x1b]0;t\a"
         "b",
         "ab", 0},
        {"an unended string", "a\x1b]0;t", "a", 5},
        {"an unended string after an ended one",
         "\x1b]1\a"
         "a\x1bPxy",
         "a", 4},
        {"an ESC breaks it off: no string runs to the end",
         "\x1b]0;t\x1b"
         "cz",
         "z", 0},
        {"an ESC at the end may be its terminator broken off", "a\x1b]0;t\x1b", "a", 6},
    };
    for (const auto &row : rows) {
        // The output gets as many bytes as the input; the return value is the length written, and
        // the string is trimmed to it.
        std::string out(row.in.size(), '\0');
        // Set to 99 first, so a row expecting 0 shows that the function wrote the value.
        std::size_t unterminated = 99;
        out.resize(removeEscapeSequences(row.in.data(), row.in.size(), out.data(), &unterminated));
        EXPECT_EQ(out, row.out) << row.what;
        EXPECT_EQ(unterminated, row.unterminated) << row.what;
    }
}

TEST(RemoveEscapeSequences, WorksInPlace)
{
    // The literal is split after \x1b so that the c is not read as part of the hex escape.
    std::string text = "\x1b[1mbold\x1b[0m and \x1b"
                       "cplain";
    // The output pointer is the input pointer; the string is trimmed to the returned length.
    text.resize(removeEscapeSequences(text.data(), text.size(), text.data()));
    EXPECT_EQ(text, "bold and plain");
}

} // namespace
