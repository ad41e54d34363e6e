/*
 * Tests the filtering of stored log lines. Lines go into a LineStore with details of their sender,
 * severity, loss and cutting, and a snapshot of the store is handed to LineFilter. The filter's
 * step works through a given number of lines at a time and returns true once every line is done.
 * The shown rows come from rows() as a ShownRows: a list of first-line indices that grows in place
 * as lines arrive and can fold consecutive repeats into one row. LinePattern, which matches
 * patterns on the stored bytes, is checked against QRegularExpression on the decoded line.
 */
#include "line_filter.h"
#include "line_severity.h"
#include "line_text.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Rows = std::vector<std::uint32_t>;

// A line to store with its sender; lines that give none share this address and port, so they count
// as one sender.
struct Line {
    std::string text;
    std::uint32_t address = 0x7F000001;
    std::uint16_t port = 5000;
};

// Carries over only the sender; severity, loss and cut details keep their defaults.
LineDetails detailsOf(const Line &line)
{
    LineDetails details;
    details.address = line.address;
    details.port = line.port;
    return details;
}

// Copies the first shownCount() entries of the shared rows, each the index of the first line of a
// shown row.
Rows shownRows(const LineFilter &filter)
{
    Rows rows;
    for (std::size_t i = 0; i < filter.shownCount(); ++i)
        rows.push_back((*filter.rows())[i]);
    return rows;
}

// A table's row: criteria, whether they filter at all, and the lines they show.
struct CriteriaRow {
    const char *what;
    FilterCriteria criteria;
    // The expected isActive(); rows is compared only when this is true, so for an inactive row it
    // goes unchecked.
    bool active;
    Rows rows;
};

// Filters the store's lines by each row's criteria in one step.
template <std::size_t N>
void expectRows(LineStore &store, const CriteriaRow (&rows)[N], std::size_t lineCount)
{
    // Each row gets a fresh filter, and a single step as long as the store must report the work
    // complete.
    for (const CriteriaRow &row : rows) {
        SCOPED_TRACE(row.what);
        LineFilter filter;
        filter.setCriteria(row.criteria);
        filter.setLines(store.snapshot());
        EXPECT_TRUE(filter.step(lineCount));
        EXPECT_EQ(filter.isActive(), row.active);
        if (row.active) {
            EXPECT_EQ(shownRows(filter), row.rows);
        }
    }
}

const std::vector<Line> kLines = {
    {"ERROR disk full", 0x0A000001},           // 0
    {"error: retry in 5 s", 0x0A000002, 6000}, // 1
    {"temp 21.5 C", 0x0A000001, 5001},         // 2 the first sender from another port
    {"caf\xc3\xa9 ok"},                        // 3 UTF-8
    {"\xe9t\xe9 ok"},                          // 4 Windows-1252 bytes
    {""},                                      // 5
    {"WARN fan 3"},                            // 6
};

// Builds a sender from an address alone; the rows below expect it to match every port of that
// address.
FilterSender sender(std::uint32_t address)
{
    LineDetails details;
    details.address = address;
    return FilterSender::of(details);
}

TEST(LineFilter, ShowsTheLinesThatMeetEveryCriterion)
{
    LineStore store;
    for (const Line &line : kLines)
        ASSERT_TRUE(store.append(line.text, detailsOf(line)));

    // Arguments in order: include text, exclude text, whether both are patterns, whether case
    // matters.
    const auto criteria = [](QString include, QString exclude, bool regex, bool matchCase) {
        FilterCriteria c;
        c.include = std::move(include);
        c.exclude = std::move(exclude);
        c.regex = regex;
        c.matchCase = matchCase;
        return c;
    };
    // only and hide build sender criteria with optional include or exclude text, plain and without
    // case.
    const auto only = [&](std::vector<FilterSender> senders, QString include = {}) {
        FilterCriteria c = criteria(std::move(include), {}, false, false);
        c.onlySenders = std::move(senders);
        return c;
    };
    const auto hide = [&](std::vector<FilterSender> senders, QString exclude = {}) {
        FilterCriteria c = criteria({}, std::move(exclude), false, false);
        c.hiddenSenders = std::move(senders);
        return c;
    };
    const CriteriaRow rows[] = {
        {"no criteria: no filter", {}, false, {}},
        {"include, without case", criteria("error", {}, false, false), true, {0, 1}},
        {"include with case", criteria("error", {}, false, true), true, {1}},
        {"exclude", criteria({}, "ok", false, false), true, {0, 1, 2, 5, 6}},
        {"include and exclude", criteria("r", "retry", false, false), true, {0, 6}},
        {"include as shown: 1252 and UTF-8 alike",
         criteria(QString::fromUtf8("\xc3\xa9"), {}, false, true),
         true,
         {3, 4}},
        {"a regular expression", criteria("\\d+\\.\\d", {}, true, false), true, {2}},
        {"a regular expression without case",
         criteria("^(error|warn)", {}, true, false),
         true,
         {0, 1, 6}},
        {"a regular expression over the line as shown, UTF-8 and 1252 alike",
         criteria(QString::fromUtf8("\xc3\xa9 ok$"), {}, true, true),
         true,
         {3, 4}},
        {"a regular expression with case", criteria("^(error|warn)", {}, true, true), true, {1}},
        {"an excluding regular expression", criteria({}, "[0-9]", true, false), true, {0, 3, 4, 5}},
        {"plain text is not a pattern", criteria("21.5", {}, false, false), true, {2}},
        {"a dot in plain text is a dot", criteria("21x5", {}, false, false), true, {}},
        {"an invalid include filters nothing",
         criteria("(error", {}, true, false),
         false,
         {0, 1, 2, 3, 4, 5, 6}},
        {"an invalid exclude filters nothing, the include still does",
         criteria("error", "[a-", true, false),
         true,
         {0, 1}},
        {"only one sender: every port of its address", only({sender(0x0A000001)}), true, {0, 2}},
        {"only two senders", only({sender(0x0A000001), sender(0x0A000002)}), true, {0, 1, 2}},
        {"only a sender, with text", only({sender(0x0A000001)}, "temp"), true, {2}},
        {"hide a sender", hide({sender(0x7F000001)}), true, {0, 1, 2}},
        {"hide a sender and text", hide({sender(0x7F000001)}, "error"), true, {2}},
    };
    expectRows(store, rows, kLines.size());
}

// The severity is read from each line's header when it is stored, as the receive thread does.
TEST(LineFilter, ShowsLinesOfALevelOrWorseAndKeepsOrHidesTheOthers)
{
    const std::vector<std::string> lines = {
        "<8>1 - host app - - - panic",         // 0 emergency (user.emerg)
        "<131>Dec 13 12:00:00 host app: down", // 1 error
        "W (5) fan: slow",                     // 2 warning
        "6,1234,5678901,-;link up",            // 3 info
        "D (7) x: detail",                     // 4 debug
        "plain ERROR text",                    // 5 none
        "",                                    // 6 none
    };
    LineStore store;
    for (const std::string &line : lines) {
        LineDetails details;
        details.address = 0x0A000001;
        details.severity = lineSeverity(line).bits();
        ASSERT_TRUE(store.append(line, details));
    }
    const auto level = [](int atMost, bool keep, QString include = {}) {
        FilterCriteria c;
        c.severityAtMost = atMost;
        c.keepWithoutSeverity = keep;
        c.include = std::move(include);
        return c;
    };
    const CriteriaRow rows[] = {
        {"all levels: no filter, the toggle alone does nothing", level(-1, false), false, {}},
        {"emergency only", level(0, false), true, {0}},
        {"error and worse", level(3, false), true, {0, 1}},
        {"warning and worse", level(4, false), true, {0, 1, 2}},
        {"warning and worse, lines without a level kept", level(4, true), true, {0, 1, 2, 5, 6}},
        {"debug and worse: every line with a level", level(7, false), true, {0, 1, 2, 3, 4}},
        {"with text", level(7, true, QStringLiteral("error")), true, {5}},
        {"text the level hides", level(3, false, QStringLiteral("slow")), true, {}},
    };
    // Criteria count as empty exactly when the filter is inactive, including -1 with nothing else
    // set.
    for (const auto &row : rows)
        EXPECT_EQ(row.criteria.isEmpty(), !row.active) << row.what;
    expectRows(store, rows, lines.size());
}

TEST(LineFilter, AnInvalidPatternSaysWhy)
{
    // The error texts are set by setCriteria itself, before any lines are given.
    LineFilter filter;
    FilterCriteria criteria;
    criteria.regex = true;
    criteria.include = QStringLiteral("(open");
    criteria.exclude = QStringLiteral("fine");
    filter.setCriteria(criteria);
    EXPECT_FALSE(filter.includeError().isEmpty());
    EXPECT_TRUE(filter.excludeError().isEmpty());
    // The same text as plain text is no pattern, so nothing is wrong with it.
    criteria.regex = false;
    filter.setCriteria(criteria);
    EXPECT_TRUE(filter.includeError().isEmpty());
    EXPECT_TRUE(filter.isActive());
}

// Patterns are matched on the stored bytes, not through QRegularExpression; a pattern must
// still mean what it means there, on the line as the list shows it.
TEST(LinePattern, MatchesAsQRegularExpressionDoesOnTheShownLine)
{
    // The reference decodes each line with decodeLine, so the byte matcher must read valid UTF-8
    // as its characters and other bytes as the comments here show them.
    const std::string lines[] = {
        "ERROR disk full",
        "caf\xc3\xa9 ok",             // UTF-8
        "\xe9t\xe9 ok",               // Windows-1252 bytes
        "price \x80 5",               // a byte shown as the euro sign
        "half \xc3 of a sequence",    // a broken UTF-8 sequence
        "CAF\xc3\x89 OK",             // upper-case non-ASCII
        "emoji \xf0\x9f\x98\x80 end", // beyond the 16-bit range: one character, two units
        "",
        "tab\x7f"
        "del",
    };
    const struct {
        const char *pattern;
        bool matchCase;
    } patterns[] = {
        {"error", false},
        {"error", true},
        {"^ERROR", true},
        {"ok$", false},
        {"caf\xc3\xa9", false},      // é matches É without case
        {"\xc3\xa9t\xc3\xa9", true}, // the Windows-1252 bytes read as été
        {"\xe2\x82\xac", true},      // the euro sign
        {"\\w+\\s\\d", false},
        {"caf.\\s", false},
        {"^.{7}$", true},
        {"emoji .\\s", true}, // one character for the emoji, as in UTF-16 with UTF mode
        {"\\x{c3}", true},    // the lone byte of a broken sequence shows as Ã
        {"^$", true},
        {"[w-z][a-c]", false},
        {"\\x7f", true},
    };
    // Every pattern runs on every line. For "^.{7}$", "café ok" is 8 bytes but 7 characters, so
    // the byte matcher must count characters, as QRegularExpression does, for the two to agree.
    for (const auto &p : patterns) {
        const QString text = QString::fromUtf8(p.pattern);
        LinePattern pattern;
        // setPattern returns an error text, empty when the pattern compiles; every pattern here
        // must compile.
        ASSERT_TRUE(pattern.setPattern(text, p.matchCase).isEmpty()) << p.pattern;
        const QRegularExpression qt(text, p.matchCase ? QRegularExpression::NoPatternOption
                                                      : QRegularExpression::CaseInsensitiveOption);
        for (const std::string &line : lines) {
            const bool expected = qt.match(decodeLine(line)).hasMatch();
            // Only Result::Match counts as a hit; any other result must line up with
            // QRegularExpression finding none.
            EXPECT_EQ(pattern.match(line) == LinePattern::Result::Match, expected)
                << "pattern " << p.pattern << " on " << line;
        }
    }
}

// A pattern that backtracks without end gives up at PCRE2's limit; the filter then shows the
// line and counts it, for include and exclude alike, rather than hiding it or freezing.
TEST(LinePattern, ALineThePatternGivesUpOnStaysShown)
{
    LineStore store;
    // The closing ! keeps $ from matching, so (a|aa)* is left with every way of splitting the 40 a
    // into ones and twos to try, more than a hundred million.
    const std::string hard = std::string(40, 'a') + "!";
    ASSERT_TRUE(store.append(hard, {}));
    ASSERT_TRUE(store.append("a fine line", {}));
    ASSERT_TRUE(store.append("other", {}));
    LineFilter filter;
    FilterCriteria criteria;
    criteria.regex = true;
    criteria.matchCase = true;
    criteria.include = QStringLiteral("^(a|aa)*$|fine");
    filter.setCriteria(criteria);
    filter.setLines(store.snapshot());
    while (!filter.step(16)) {
    }
    EXPECT_EQ(shownRows(filter), (Rows{0, 1}));
    EXPECT_EQ(filter.undecidedCount(), 1u);

    criteria.include.clear();
    criteria.exclude = QStringLiteral("^(a|aa)*$|other");
    filter.setCriteria(criteria);
    filter.setLines(store.snapshot());
    while (!filter.step(16)) {
    }
    EXPECT_EQ(shownRows(filter), (Rows{0, 1}));
    EXPECT_EQ(filter.undecidedCount(), 1u);
}

TEST(LineFilter, GoesOnAsLinesArriveAndStartsOverAfterAClear)
{
    LineStore store;
    LineFilter filter;
    FilterCriteria criteria;
    criteria.include = QStringLiteral("keep");
    filter.setCriteria(criteria);
    for (int i = 0; i < 10; ++i)
        store.append(i % 2 ? "keep" : "drop", {});
    filter.setLines(store.snapshot());
    // In slices: what was filtered stays, the rest follows.
    EXPECT_FALSE(filter.step(4));
    EXPECT_EQ(shownRows(filter), (Rows{1, 3}));
    // The rows object is kept to check that later steps and new lines extend it rather than
    // replace it.
    const auto firstRows = filter.rows();
    EXPECT_TRUE(filter.step(100));
    EXPECT_EQ(shownRows(filter), (Rows{1, 3, 5, 7, 9}));

    // Lines arriving continue the same rows.
    store.append("keep too", {});
    store.append("drop", {});
    filter.setLines(store.snapshot());
    EXPECT_EQ(filter.filteredCount(), 10u);
    EXPECT_FALSE(filter.isComplete());
    EXPECT_TRUE(filter.step(100));
    EXPECT_EQ(filter.rows(), firstRows);
    EXPECT_EQ(shownRows(filter), (Rows{1, 3, 5, 7, 9, 10}));

    // A clear followed by as many lines again: the clears count tells, not the line count.
    const std::uint64_t restarts = filter.restarts();
    store.clear();
    for (int i = 0; i < 12; ++i)
        store.append(i == 0 ? "keep" : "drop", {});
    filter.setLines(store.snapshot());
    EXPECT_NE(filter.restarts(), restarts);
    EXPECT_NE(filter.rows(), firstRows);
    // Nothing is shown until step runs on the new lines.
    EXPECT_EQ(filter.shownCount(), 0u);
    EXPECT_TRUE(filter.step(100));
    EXPECT_EQ(shownRows(filter), (Rows{0}));

    // New criteria start over on the same lines.
    criteria.include = QStringLiteral("drop");
    filter.setCriteria(criteria);
    // setCriteria drops what was filtered; 11 of the 12 lines say drop.
    EXPECT_EQ(filter.filteredCount(), 0u);
    EXPECT_TRUE(filter.step(100));
    EXPECT_EQ(filter.shownCount(), 11u);
}

// lowerBound gives the first row whose line is at least the value. rows[16383] is 49149 and
// rows[16384] is 49152, so 49151 gives 16384, and a value past the last row gives size().
TEST(LineFilter, ShownRowsGrowAcrossChunksInOrder)
{
    ShownRows rows;
    for (std::uint32_t i = 0; i < 40000; ++i)
        rows.push_back(i * 3);
    ASSERT_EQ(rows.size(), 40000u);
    EXPECT_EQ(rows[0], 0u);
    EXPECT_EQ(rows[16384], 16384u * 3);
    EXPECT_EQ(rows[39999], 39999u * 3);
    EXPECT_EQ(rows.lowerBound(0), 0u);
    EXPECT_EQ(rows.lowerBound(16384u * 3 - 1), 16384u);
    EXPECT_EQ(rows.lowerBound(200000), 40000u);
}

} // namespace

namespace
{

// A row as the filter shows it: its first line, how many lines it stands for, the last one.
struct Repeat {
    // first is the index rows[r] returns, count is the number of lines the row stands for, and
    // last is the index of its final line. last can lie beyond first + count - 1 when hidden lines
    // sit between repeats.
    std::uint32_t first = 0;
    std::uint32_t count = 1;
    std::uint32_t last = 0;
    bool operator==(const Repeat &) const = default;
};

// Lets gtest print a Repeat when a comparison fails.
std::ostream &operator<<(std::ostream &out, const Repeat &run)
{
    return out << "{" << run.first << " x" << run.count << " to " << run.last << "}";
}

std::vector<Repeat> shownRuns(const LineFilter &filter)
{
    std::vector<Repeat> runs;
    const ShownRows &rows = *filter.rows();
    for (std::size_t r = 0; r < rows.size(); ++r)
        runs.push_back({rows[r], rows.repeatCount(r), rows.lastIndex(r)});
    return runs;
}

// The lines each row stands for, one after the other.
Rows linesOfRows(const LineGeneration &lines, const ShownRows &rows)
{
    Rows out;
    for (std::size_t r = 0; r < rows.size(); ++r)
        LineFilter::forEachLineOfRow(lines, rows, r,
                                     [&out](std::size_t i) { out.push_back(std::uint32_t(i)); });
    return out;
}

// The order differs from Line: port comes before address, so the rows give text, port, address,
// lost count, cut position and cut bytes.
struct RepeatLine {
    std::string text;
    std::uint16_t port = 5000;
    std::uint32_t address = 0x7F000001;
    std::uint32_t lostBefore = 0;
    std::uint8_t cutAt = kNotCut;
    std::uint32_t cutBytes = 0;
};

} // namespace

TEST(LineFilter, CollapsesConsecutiveRepeatsOfTheLinesShown)
{
    const struct {
        const char *what;
        std::vector<RepeatLine> lines;
        QString include;
        bool collapse;
        std::vector<Repeat> runs;
    } rows[] = {
        {"runs of the same line",
         {{"a"}, {"a"}, {"a"}, {"b"}, {"b"}, {"a"}},
         {},
         true,
         {{0, 3, 2}, {3, 2, 4}, {5, 1, 5}}},
        {"off: a row a line", {{"a"}, {"a"}, {"b"}}, {}, false, {{0, 1, 0}, {1, 1, 1}, {2, 1, 2}}},
        {"another port is the same sender (logger sends each message from a new port)",
         {{"a"}, {"a", 5001}, {"a", 5002}},
         {},
         true,
         {{0, 3, 2}}},
        {"another address is another sender",
         {{"a"}, {"a", 5000, 0x7F000002}},
         {},
         true,
         {{0, 1, 0}, {1, 1, 1}}},
        {"datagrams lost before a repeat keep their mark on a row of its own",
         {{"a"}, {"a"}, {"a", 5000, 0x7F000001, 3}, {"a"}},
         {},
         true,
         {{0, 2, 1}, {2, 2, 3}}},
        {"a line cut elsewhere is not a repeat",
         {{"a"}, {"a", 5000, 0x7F000001, 0, 0, 7}, {"a", 5000, 0x7F000001, 0, 0, 7}},
         {},
         true,
         {{0, 1, 0}, {1, 2, 2}}},
        {"prefixes and case are other lines",
         {{"ab"}, {"a"}, {"A"}, {"a"}},
         {},
         true,
         {{0, 1, 0}, {1, 1, 1}, {2, 1, 2}, {3, 1, 3}}},
        {"repeats of the lines shown, across hidden lines",
         {{"keep a"}, {"drop"}, {"keep a"}, {"keep a"}, {"drop"}, {"keep b"}, {"keep a"}},
         QStringLiteral("keep"),
         true,
         {{0, 3, 3}, {5, 1, 5}, {6, 1, 6}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        LineStore store;
        for (const RepeatLine &line : row.lines) {
            LineDetails details;
            details.address = line.address;
            details.port = line.port;
            details.lostBefore = line.lostBefore;
            details.cutAt = line.cutAt;
            details.cutBytes = line.cutBytes;
            ASSERT_TRUE(store.append(line.text, details));
        }
        FilterCriteria criteria;
        criteria.include = row.include;
        criteria.collapseRepeats = row.collapse;
        LineFilter filter;
        filter.setCriteria(criteria);
        // Collapsing alone makes the filter active but hides no line, so isFiltering follows the
        // include text only.
        EXPECT_EQ(filter.isActive(), row.collapse || !row.include.isEmpty());
        EXPECT_EQ(filter.isFiltering(), !row.include.isEmpty());
        const LineStore::Snapshot snapshot = store.snapshot();
        filter.setLines(snapshot);
        // A line at a time: a run goes on across slices.
        while (!filter.step(1)) {
        }
        EXPECT_EQ(shownRuns(filter), row.runs);

        // The expected lines are all of them, or with an include only those starting with keep.
        // The run counts must add up to shownLineCount, and the runs' lines must give exactly that
        // list in order.
        std::size_t lines = 0;
        Rows expected;
        for (const Repeat &run : row.runs)
            lines += run.count;
        for (std::uint32_t i = 0; i < row.lines.size(); ++i)
            if (row.include.isEmpty() || row.lines[i].text.starts_with("keep"))
                expected.push_back(i);
        EXPECT_EQ(filter.shownLineCount(), lines);
        EXPECT_EQ(linesOfRows(*snapshot.lines, *filter.rows()), expected)
            << "every line shown, each once, in order";
    }
}

TEST(LineFilter, ARunGrowsInPlaceAsRepeatsArrive)
{
    LineStore store;
    LineFilter filter;
    FilterCriteria criteria;
    criteria.collapseRepeats = true;
    filter.setCriteria(criteria);
    store.append("ping", {});
    filter.setLines(store.snapshot());
    filter.step(100);
    // The rows object from the first line; each repeat must grow its run in it instead of adding a
    // row.
    const auto rows = filter.rows();
    for (int i = 0; i < 3; ++i) {
        store.append("ping", {});
        filter.setLines(store.snapshot());
        filter.step(100);
    }
    EXPECT_EQ(filter.rows(), rows) << "the same rows, not started over";
    EXPECT_EQ(shownRuns(filter), (std::vector<Repeat>{{0, 4, 3}}));
    store.append("pong", {});
    filter.setLines(store.snapshot());
    filter.step(100);
    EXPECT_EQ(shownRuns(filter), (std::vector<Repeat>{{0, 4, 3}, {4, 1, 4}}));
}

TEST(LineFilter, RowsOfRepeatsCostTheirRowsAndAFewBytesARun)
{
    ShownRows rows;
    // 40,000 rows over chunks, every other one a run of three lines.
    for (std::uint32_t r = 0, line = 0; r < 40000; ++r) {
        rows.push_back(line++);
        if (r % 2) {
            rows.repeatLast(line++);
            rows.repeatLast(line++);
        }
    }
    EXPECT_EQ(rows.size(), 40000u);
    EXPECT_EQ(rows.runCount(), 20000u);
    EXPECT_EQ(rows.lineCount(), 80000u);
    EXPECT_EQ(rows.repeatCount(0), 1u);
    EXPECT_EQ(rows.lastIndex(0), 0u);
    EXPECT_EQ(rows.repeatCount(1), 3u);
    EXPECT_EQ(rows[1], 1u);
    EXPECT_EQ(rows.lastIndex(1), 3u);
    EXPECT_EQ(rows.repeatCount(39999), 3u);
    EXPECT_EQ(rows.lastIndex(39999), 79999u);
    EXPECT_EQ(rows.repeatCount(39998), 1u);
    EXPECT_EQ(rows.lowerBound(2), 2u) << "a row is found by its first line";
    // The bound is three blocks of 16384 four-byte entries for the 40,000 rows, plus 13 bytes for
    // each of the 20,000 runs and 1024 to spare.
    EXPECT_LE(rows.bytesUsed(), 3 * 16384 * 4 + 20000 * 13 + 1024);
}
