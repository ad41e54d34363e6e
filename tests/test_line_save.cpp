/*
 * Tests saving a snapshot of received lines to a file and the helpers that format it. Lines feeds
 * datagrams through the line cutter into a LineStore, and job copies a snapshot into a SaveJob.
 * saveLines writes that job as plain text, tab-separated rows or JSON Lines, with an optional
 * callback for progress and cancel. The tests read the files back and check content, rows and
 * times; on failure, the error text and the folder contents. The remaining tests call the
 * lower-level helpers directly: shown-text encoding, tab fields, JSON strings, ISO arrival times,
 * and the choice of name and kind.
 */
#include "line_format.h"
#include "line_save.h"
#include "line_text.h"
#include "small_file_system.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace
{

// Returns a marker text instead of an empty array, so a missing file never matches an expected
// empty content such as the empty-list save.
QByteArray contents(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Data is written when the QFile closes at the end of the function. A failed assertion here
// returns only from this helper.
void write(const QString &fileName, const QByteArray &data)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Includes hidden entries, so a leftover temporary file whose name starts with a dot would still
// show.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A list of lines as the receive thread makes them, from datagrams.
struct Lines {
    LineStore store;
    // Each line the cutter yields is appended with the same details. The tests below expect one
    // row per datagram they send.
    void receive(const std::string &datagram, const LineDetails &details = {})
    {
        DatagramLines cutter;
        for (const std::string_view line : cutter.cut(datagram.data(), datagram.size(), {}))
            store.append(line, details);
    }
    // The snapshot is taken at call time, so lines appended later are not in the job. The job
    // holds the snapshot's lines and count, not a copy of the store.
    SaveJob job(const QString &fileName, SaveFormat format = SaveFormat::PlainText)
    {
        const LineStore::Snapshot snapshot = store.snapshot();
        SaveJob job;
        job.fileName = fileName;
        job.format = format;
        job.lines = snapshot.lines;
        job.count = snapshot.count;
        return job;
    }
};

class SaveLines : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST_F(SaveLines, PlainTextHoldsEachLineAsShown)
{
    const std::vector<std::string> datagrams = {
        "plain ASCII <b>",
        "UTF-8 caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        "\x93quoted\x94 \xe9t\xe9",
        "\xef\xbb\xbf"
        "a byte order mark stays",
        "",
        "tab\tand the rest",
        "crlf\r\n",
        "cut short \xf0\x9f\x98",
        std::string(1601, '\xe9'),
    };
    Lines lines;
    for (const std::string &datagram : datagrams)
        lines.receive(datagram);
    ASSERT_EQ(saveLines(lines.job(path("lines.txt"))).status, SaveResult::Status::Saved);

    const QByteArray saved = contents(path("lines.txt"));
    const QList<QByteArray> rows = saved.split('\n');
    // One row per datagram plus the empty piece after the final line feed.
    ASSERT_EQ(rows.size(), qsizetype(datagrams.size()) + 1) << saved.toStdString();
    EXPECT_TRUE(rows.back().isEmpty()) << "the last row ends in a line feed";
    const LineStore::Snapshot snapshot = lines.store.snapshot();
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        // Each saved row must equal the text the list shows for the stored bytes, encoded as
        // UTF-8.
        const QString shown = decodeLine(snapshot.lines->text(i));
        EXPECT_EQ(rows[qsizetype(i)], shown.toUtf8()) << "row " << i;
    }
    EXPECT_EQ(rows[2], "\xe2\x80\x9cquoted\xe2\x80\x9d \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(rows[3], "\xef\xbb\xbf"
                       "a byte order mark stays");
    EXPECT_EQ(rows[5], "tab");
    // The test expects 1600 of the 1601 bytes kept, each saved as a two-byte UTF-8 character, so
    // 3200 bytes.
    EXPECT_EQ(rows[8].size(), 1600 * 2);
}

// Bytes that are UTF-8 are saved as they are, all others as the characters shown for them.
TEST(AppendShownUtf8, SavesWhatTheListShows)
{
    const struct {
        const char *what;
        std::string bytes;
        QByteArray saved;
    } rows[] = {
        {"ASCII", "plain", "plain"},
        {"UTF-8 up to the last plane", "\xc3\xa9\xef\xbf\xbe\xf4\x8f\xbf\xbf",
         "\xc3\xa9\xef\xbf\xbe\xf4\x8f\xbf\xbf"},
        {"beyond the last code point", "\xf4\x90\x80\x80",
         "\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac"},
        {"an overlong slash", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},
        {"a character cut short", "a\xe2\x82", "a\xc3\xa2\xe2\x80\x9a"},
    };
    for (const auto &row : rows) {
        QByteArray saved;
        appendShownUtf8(saved, row.bytes);
        EXPECT_EQ(saved, row.saved) << row.what;
        // Checked against decodeLine as well, so the saved bytes cannot drift from what the list
        // shows.
        EXPECT_EQ(saved, decodeLine(row.bytes).toUtf8()) << row.what;
    }
}

TEST_F(SaveLines, TabSeparatedRowsGiveTimeSenderAndLine)
{
    // Details are given in field order: arrival milliseconds, address, port.
    const struct {
        LineDetails details;
        std::string datagram;
        const char *sender;
        const char *line;
    } rows[] = {
        {{1714564987123, 0xC0A80114, 5000}, "first", "192.168.1.20:5000", "first"},
        {{1714564987999, 0x7F000001, 65535}, "a\tb", "127.0.0.1:65535", "a"},
        {{1714564988000, 0, 0}, "\xe9t\xe9", "0.0.0.0:0", "\xc3\xa9t\xc3\xa9"},
        {{1714564988001, 0xFFFFFFFF, 1}, "", "255.255.255.255:1", ""},
    };
    Lines lines;
    for (const auto &row : rows)
        lines.receive(row.datagram, row.details);
    ASSERT_EQ(saveLines(lines.job(path("lines.tsv"), SaveFormat::TabSeparated)).status,
              SaveResult::Status::Saved);

    QList<QByteArray> saved = contents(path("lines.tsv")).split('\n');
    // Header, four rows and the empty piece after the last line feed.
    ASSERT_EQ(saved.size(), qsizetype(std::size(rows)) + 2);
    EXPECT_EQ(saved.takeFirst(), "time\tsender\tline") << "the header row names the columns";
    // Milliseconds and a numeric offset, never a Z.
    const QRegularExpression iso(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\d\d[+-]\d\d:\d\d$)"));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const QList<QByteArray> fields = saved[qsizetype(i)].split('\t');
        ASSERT_EQ(fields.size(), 3) << saved[qsizetype(i)].toStdString();
        const QString time = QString::fromLatin1(fields[0]);
        EXPECT_TRUE(iso.match(time).hasMatch()) << time.toStdString();
        // Parsing the text back must give the same instant, so the offset written is the one in
        // force at that moment.
        EXPECT_EQ(QDateTime::fromString(time, Qt::ISODateWithMs).toMSecsSinceEpoch(),
                  rows[i].details.arrivalMs)
            << time.toStdString();
        EXPECT_EQ(fields[1], rows[i].sender);
        // The datagram with a tab yields the line "a", so each row still splits into exactly three
        // fields.
        EXPECT_EQ(fields[2], rows[i].line);
    }
}

// The local time zone for a scope, by the TZ variable that the C library reads.
class TimeZone
{
public:
    // Keeps the old value and whether it was set at all. tzset makes the C library's local-time
    // functions read the new zone at once.
    explicit TimeZone(const char *zone)
        : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    // Restores the exact earlier state, unsetting TZ if it was unset, then applies it with tzset.
    ~TimeZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

TEST(IsoArrivalTime, GivesLocalTimeWithTheOffsetInForce)
{
    // POSIX TZ strings, where the number after the name is the offset west of UTC: "-5:30" is
    // ahead of UTC. The last zone switches summer time on and off, and its rows give the last
    // millisecond before each switch and the first one after it.
    const struct {
        const char *zone;
        std::vector<std::pair<std::int64_t, const char *>> times; // in turn, by one formatter
    } rows[] = {
        {"UTC0",
         {{0, "1970-01-01T00:00:00.000+00:00"},
          {-1, "1969-12-31T23:59:59.999+00:00"},
          {1714564987123, "2024-05-01T12:03:07.123+00:00"},
          {1714564987999, "2024-05-01T12:03:07.999+00:00"},
          {1714564988000, "2024-05-01T12:03:08.000+00:00"}}},
        {"<+0530>-5:30", {{1714564987123, "2024-05-01T17:33:07.123+05:30"}}},
        {"<-03>3", {{1714564987123, "2024-05-01T09:03:07.123-03:00"}}},
        {"CET-1CEST,M3.5.0,M10.5.0/3",
         {{1711846799999, "2024-03-31T01:59:59.999+01:00"},
          {1711846800000, "2024-03-31T03:00:00.000+02:00"},
          {1729990799999, "2024-10-27T02:59:59.999+02:00"},
          {1729990800000, "2024-10-27T02:00:00.000+01:00"}}},
    };
    for (const auto &row : rows) {
        const TimeZone zone(row.zone);
        // One formatter per zone, asked in turn, so it must follow an offset change between calls
        // without being rebuilt.
        IsoArrivalTime time;
        for (const auto &[ms, text] : row.times)
            EXPECT_EQ(time.text(ms), QLatin1String(text)) << row.zone << " " << ms;
    }
    {
        const TimeZone zone("UTC0");
        // Time of day with milliseconds only, without date or offset.
        EXPECT_EQ(arrivalClockText(1714564987123), QStringLiteral("12:03:07.123"));
    }
}

TEST_F(SaveLines, SavesTheChosenRowsInTheirOrder)
{
    Lines lines;
    for (const char *line : {"zero", "one", "two", "three"})
        lines.receive(line);
    SaveJob job = lines.job(path("some.txt"));
    // Rows are saved in the order given. Row 99 is beyond the four lines and is skipped, so
    // linesSaved is 2 and the file is "three\none\n".
    job.rows = {3, 1, 99};
    const SaveResult result = saveLines(job);
    EXPECT_EQ(result.status, SaveResult::Status::Saved);
    EXPECT_EQ(result.linesSaved, 2u);
    EXPECT_EQ(contents(path("some.txt")), "three\none\n");

    // The empty list saves an empty file.
    SaveJob none;
    // A default job with no lines still creates the file and reports Saved.
    none.fileName = path("none.txt");
    EXPECT_EQ(saveLines(none).status, SaveResult::Status::Saved);
    EXPECT_EQ(contents(path("none.txt")), "");
}

TEST_F(SaveLines, AFailureNamesTheFileAndLeavesNothingThere)
{
    Lines lines;
    lines.receive("a line");
    const QString readOnly = path("read-only");
    ASSERT_TRUE(QDir().mkpath(readOnly));
    // Read and enter only, no write, so creating a file inside fails for a user other than root.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
    const QString subdirectory = path("a directory");
    ASSERT_TRUE(QDir().mkpath(subdirectory));

    struct Row {
        const char *what;
        QString fileName;
    };
    std::vector<Row> rows = {
        {"a directory that does not exist", path("missing/lines.txt")},
        {"a directory of the kernel's", QStringLiteral("/proc/self/lines.txt")},
        {"the name of a directory", subdirectory},
    };
    // Root writes into a read-only directory all the same.
    if (geteuid() != 0)
        rows.push_back({"a read-only directory", readOnly + QStringLiteral("/lines.txt")});

    // Taken before the saves so that afterwards no temporary or partial file may remain.
    const QStringList before = entries(dir.path());
    for (const Row &row : rows) {
        const SaveResult result = saveLines(lines.job(row.fileName));
        EXPECT_EQ(result.status, SaveResult::Status::Failed) << row.what;
        // The prefix must be followed by a non-empty reason.
        const QString prefix = QStringLiteral("Could not save \"%1\": ").arg(row.fileName);
        EXPECT_TRUE(result.error.startsWith(prefix) && result.error.size() > prefix.size())
            << row.what << ": " << result.error.toStdString();
        EXPECT_EQ(QFileInfo(row.fileName).isFile(), false) << row.what;
    }
    EXPECT_EQ(entries(dir.path()), before);
    EXPECT_TRUE(entries(subdirectory).isEmpty());
    EXPECT_TRUE(entries(readOnly).isEmpty());
    // Write permission is given back so the temporary folder can be removed.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The file size limit makes writes fail part way, as a full disk does, also for root.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Only the soft limit is lowered and the old limits are kept for the destructor.
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Ignoring the signal makes a write past the limit fail with EFBIG instead of ending the
        // process.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(SaveLines, AWriteThatFailsPartWayKeepsTheFileThatWasThere)
{
    Lines lines;
    // About 1.3 MB of text, well past the 300 KiB limit set below.
    for (int i = 0; i < 20000; ++i)
        lines.receive("a line of some length, enough to fill more than the allowed size");
    write(path("kept.txt"), "what was there\n");
    SaveResult result;
    {
        // Scoped so the limit is lifted before the file is read back and the results checked.
        const FileSizeLimit limit(300 * 1024);
        result = saveLines(lines.job(path("kept.txt")));
    }
    EXPECT_EQ(result.status, SaveResult::Status::Failed);
    EXPECT_EQ(result.error, QStringLiteral("Could not save \"%1\": %2")
                                .arg(path("kept.txt"), QString::fromLocal8Bit(std::strerror(EFBIG))))
        << "the system's reason, not the cancel that followed it";
    EXPECT_EQ(contents(path("kept.txt")), "what was there\n");
    // Only the original file remains; the partial temporary file is gone.
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("kept.txt")});
}

TEST_F(SaveLines, ReportsProgressAndCancels)
{
    Lines lines;
    for (int i = 0; i < 20000; ++i)
        lines.receive("a line of some length, so that the file takes a few chunks");
    const std::size_t total = 20000;

    std::vector<std::size_t> done;
    // The callback receives lines done and the total, and returns true to go on.
    const SaveResult saved =
        saveLines(lines.job(path("all.txt")), [&](std::size_t d, std::size_t t) {
            EXPECT_EQ(t, total);
            done.push_back(d);
            return true;
        });
    EXPECT_EQ(saved.status, SaveResult::Status::Saved);
    EXPECT_EQ(saved.linesSaved, total);
    // More than one call, never going back, and the last call reports all lines.
    ASSERT_GT(done.size(), 1u);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), total);

    write(path("kept.txt"), "what was there\n");
    int calls = 0;
    const SaveResult cancelled = saveLines(lines.job(path("kept.txt")),
                                           [&](std::size_t, std::size_t) { return ++calls < 2; });
    EXPECT_EQ(cancelled.status, SaveResult::Status::Cancelled);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(contents(path("kept.txt")), "what was there\n");
    // all.txt from the first save, and kept.txt unchanged; no temporary file.
    EXPECT_EQ(entries(dir.path()),
              (QStringList{QStringLiteral("all.txt"), QStringLiteral("kept.txt")}));
}


// The reader of our own: tab-separated rows as spreadsheets and Python's excel-tab dialect
// read them (a field in double quotes holds doubled quotes, tabs and line breaks).
std::vector<std::vector<QByteArray>> readTabSeparated(const QByteArray &data)
{
    std::vector<std::vector<QByteArray>> rows;
    std::vector<QByteArray> row;
    QByteArray field;
    bool quoted = false;
    for (qsizetype i = 0; i < data.size(); ++i) {
        // Inside quotes, a doubled quote is a literal quote and a single quote closes the field.
        // Outside quotes, a quote opens a field only at its start, a tab ends a field, and a line
        // feed ends the field and the row. Any other byte, carriage return included, is data. For
        // example, "a""b" reads as a"b.
        const char c = data[i];
        if (quoted) {
            if (c == '"' && i + 1 < data.size() && data[i + 1] == '"')
                field.append(data[++i]);
            else if (c == '"')
                quoted = false;
            else
                field.append(c);
        } else if (c == '"' && field.isEmpty()) {
            quoted = true;
        } else if (c == '\t') {
            row.push_back(std::exchange(field, {}));
        } else if (c == '\n') {
            row.push_back(std::exchange(field, {}));
            rows.push_back(std::exchange(row, {}));
        } else {
            field.append(c);
        }
    }
    // Data that does not end in a line feed leaves a field or row pending, and this check fails.
    EXPECT_TRUE(field.isEmpty() && row.empty() && !quoted) << "the last row ends in a line feed";
    return rows;
}

LineDetails ipv4(std::int64_t ms, std::uint32_t address, std::uint16_t port)
{
    LineDetails details;
    details.arrivalMs = ms;
    details.address = address;
    details.port = port;
    return details;
}

LineDetails ipv6(std::int64_t ms, Ipv6Address address, std::uint16_t port)
{
    LineDetails details;
    details.arrivalMs = ms;
    details.ipv6 = true;
    details.address6 = address;
    details.port = port;
    return details;
}

// Lines that tripped readers, saved in each kind and read back: what each row holds must be
// what the list showed, with its time and sender.
TEST_F(SaveLines, EachKindReadsBackAsTheListShowedIt)
{
    const Ipv6Address doc = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    const Ipv6Address other = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8};
    const struct {
        const char *what;
        std::string bytes;
        LineDetails details;
        QString shown;
        const char *address;
        bool raw; // the bytes are not UTF-8, and JSON carries them too
    } rows[] = {
        {"plain", "<13>Jan  1 12:00:00 host app: ready", ipv4(1714564987123, 0xC0A80114, 514),
         QStringLiteral("<13>Jan  1 12:00:00 host app: ready"), "192.168.1.20", false},
        {"a leading quote", "\"quoted\" at the start", ipv4(1714564987124, 0x7F000001, 5000),
         QStringLiteral("\"quoted\" at the start"), "127.0.0.1", false},
        {"quotes inside", R"(File "x.py", line 3, in <module> "")",
         ipv4(1714564987125, 0x7F000001, 5000),
         QStringLiteral(R"(File "x.py", line 3, in <module> "")"), "127.0.0.1", false},
        {"NA", "NA", ipv4(1714564987126, 0x0A000001, 1), QStringLiteral("NA"), "10.0.0.1",
         false},
        {"empty", "", ipv4(1714564987127, 0x0A000001, 65535), QString(), "10.0.0.1", false},
        {"Windows-1252 bytes", "\x93\xe9t\xe9\x94 \x80 \\ back", ipv4(1714564987128, 1, 2),
         QStringLiteral("\u201C\u00E9t\u00E9\u201D \u20AC \\ back"), "0.0.0.1", true},
        {"an IPv6 sender, UTF-8 and a line separator", "caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80",
         ipv6(1714564987129, doc, 40000), QStringLiteral("caf\u00E9 \u2028 \U0001F600"),
         "2001:db8::7", false},
        {"an IPv6 sender the list did not keep", "from afar", ipv6(1714564987130, other, 40001),
         QStringLiteral("from afar"), "[IPv6 address not kept]", false},
    };
    Lines lines;
    // The second IPv6 sender is saved with a placeholder address, which the sender lambda and the
    // JSON check expect.
    lines.store.setMostIpv6Senders(1); // the first IPv6 sender is kept, the second not
    for (const auto &row : rows)
        lines.store.append(row.bytes, row.details);
    // IPv6 addresses go in brackets before the port in the tab-separated sender field. The
    // placeholder already starts with a bracket, so it is used as it is.
    const auto sender = [](const auto &row) {
        return row.details.ipv6 && row.address[0] != '['
                   ? QStringLiteral("[%1]:%2").arg(row.address).arg(row.details.port)
                   : QStringLiteral("%1:%2").arg(row.address).arg(row.details.port);
    };
    // Parses an ISO time with milliseconds back to milliseconds since the epoch.
    const auto timeOf = [](const QByteArray &text) {
        return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs)
            .toMSecsSinceEpoch();
    };

    {
        SCOPED_TRACE("plain text");
        ASSERT_EQ(saveLines(lines.job(path("lines.txt"))).status, SaveResult::Status::Saved);
        const QList<QByteArray> saved = contents(path("lines.txt")).split('\n');
        ASSERT_EQ(saved.size(), qsizetype(std::size(rows)) + 1);
        for (std::size_t i = 0; i < std::size(rows); ++i)
            EXPECT_EQ(QString::fromUtf8(saved[qsizetype(i)]), rows[i].shown) << rows[i].what;
    }
    {
        SCOPED_TRACE("tab-separated");
        ASSERT_EQ(saveLines(lines.job(path("lines.tsv"), SaveFormat::TabSeparated)).status,
                  SaveResult::Status::Saved);
        const auto saved = readTabSeparated(contents(path("lines.tsv")));
        // The header row plus one row per line.
        ASSERT_EQ(saved.size(), std::size(rows) + 1);
        EXPECT_EQ(saved[0], (std::vector<QByteArray>{"time", "sender", "line"}));
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const auto &fields = saved[i + 1];
            ASSERT_EQ(fields.size(), 3u) << rows[i].what;
            EXPECT_EQ(timeOf(fields[0]), rows[i].details.arrivalMs) << rows[i].what;
            EXPECT_EQ(QString::fromLatin1(fields[1]), sender(rows[i])) << rows[i].what;
            EXPECT_EQ(QString::fromUtf8(fields[2]), rows[i].shown) << rows[i].what;
        }
        // Quoted only where a quote is: the rest reads as before with a plain split at tabs.
        const QList<QByteArray> raw = contents(path("lines.tsv")).split('\n');
        EXPECT_TRUE(raw[1].endsWith("\t<13>Jan  1 12:00:00 host app: ready"));
        // A field that starts with a quote is wrapped in quotes, with its inner quotes doubled.
        EXPECT_TRUE(raw[2].endsWith("\t\"\"\"quoted\"\" at the start\""));
        EXPECT_TRUE(raw[4].endsWith("\tNA"));
        // The empty line leaves the row ending in a tab.
        EXPECT_TRUE(raw[5].endsWith("\t"));
    }
    {
        SCOPED_TRACE("JSON Lines");
        ASSERT_EQ(saveLines(lines.job(path("lines.jsonl"), SaveFormat::JsonLines)).status,
                  SaveResult::Status::Saved);
        const QList<QByteArray> saved = contents(path("lines.jsonl")).split('\n');
        ASSERT_EQ(saved.size(), qsizetype(std::size(rows)) + 1);
        EXPECT_TRUE(saved.back().isEmpty());
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const QByteArray &text = saved[qsizetype(i)];
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(text, &error);
            ASSERT_TRUE(document.isObject()) << rows[i].what << ": " << text.toStdString() << ": "
                                             << error.errorString().toStdString();
            const QJsonObject object = document.object();
            EXPECT_EQ(timeOf(object.value("time").toString().toLatin1()), rows[i].details.arrivalMs)
                << rows[i].what;
            // JSON keeps the address without port or brackets; the port is its own field.
            EXPECT_EQ(object.value("sender").toString(), QLatin1String(rows[i].address))
                << rows[i].what;
            EXPECT_EQ(object.value("port").toInt(-1), rows[i].details.port) << rows[i].what;
            EXPECT_EQ(object.value("line").toString(), rows[i].shown) << rows[i].what;
            EXPECT_EQ(object.contains("raw_base64"), rows[i].raw) << rows[i].what;
            if (rows[i].raw) {
                EXPECT_EQ(QByteArray::fromBase64(object.value("raw_base64").toString().toLatin1()),
                          QByteArray::fromStdString(rows[i].bytes))
                    << rows[i].what;
            }
            // time, sender, port and line, plus raw_base64 only when the bytes were not UTF-8.
            EXPECT_EQ(object.keys().size(), rows[i].raw ? 5 : 4) << rows[i].what;
        }
    }
}

TEST(AppendTabField, QuotesOnlyWhatAReaderWouldTakeForQuotingOrAnEnd)
{
    const struct {
        const char *what;
        QByteArray field, written;
    } rows[] = {
        {"plain", "plain text", "plain text"},
        {"empty", "", ""},
        {"NA stays as it is", "NA", "NA"},
        {"a leading quote", "\"a\" b", "\"\"\"a\"\" b\""},
        {"a quote inside", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"only a quote", "\"", "\"\"\"\""},
        {"a tab", "a\tb", "\"a\tb\""},
        {"a line break", "a\r\nb", "\"a\r\nb\""},
        {"a comma and an apostrophe", "a, b's", "a, b's"},
    };
    for (const auto &row : rows) {
        // Starts with "x" to show the field is appended, not written over.
        QByteArray out("x");
        appendTabField(out, row.field);
        EXPECT_EQ(out, "x" + row.written) << row.what;
    }
}

// Every character JSON must escape, and the two line separators, read back as they were.
TEST(AppendJsonString, EscapesWhatJsonAndJavaScriptNeed)
{
    QString all;
    // Every character below 0x20 is added.
    for (char16_t c = 0; c < 0x20; ++c)
        all.append(QChar(c));
    all += QStringLiteral("\"\\/ \u007F \u00E9 \u2028\u2029 \u2027\u202A \U0001F600 end");
    QByteArray out;
    appendJsonString(out, all.toUtf8());
    for (const char c : out)
        EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "no control byte is written as it is";
    EXPECT_FALSE(out.contains("\xe2\x80\xa8"));
    EXPECT_FALSE(out.contains("\xe2\x80\xa9"));
    EXPECT_TRUE(out.contains("\\u2028\\u2029"));
    EXPECT_TRUE(out.contains("\xe2\x80\xa7\xe2\x80\xaa")) << "the neighbours stay UTF-8";
    // Wrapped in brackets so the parser reads the string as an array element.
    const QJsonDocument document = QJsonDocument::fromJson("[" + out + "]");
    ASSERT_TRUE(document.isArray()) << out.toStdString();
    EXPECT_EQ(document.array().at(0).toString(), all);

    const struct {
        QByteArray in, out;
    } rows[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"\"", "\"\\\"\""},
        {"\\", "\"\\\\\""},
        {"\t\n\r\x01", "\"\\t\\n\\r\\u0001\""},
        {"\xe2\x80", "\"\xe2\x80\""}, // cut short: never read beyond the end
    };
    for (const auto &row : rows) {
        QByteArray written;
        appendJsonString(written, row.in);
        EXPECT_EQ(written, row.out) << row.in.toStdString();
    }
}

// A name that holds a pipe, a device or a socket is left as it is, and the box says why.
TEST_F(SaveLines, RefusesTargetsThatAreNotRegularFiles)
{
    Lines lines;
    lines.receive("a line");
    struct Row {
        const char *what;
        QString name;
        const char *reason;
    };
    std::vector<Row> rows;
    const QString fifo = path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    rows.push_back({"a named pipe", fifo, "named pipe"});
    const QString link = path("link to the pipe");
    // A link to the pipe must be judged by what it points to, and left as it is.
    ASSERT_TRUE(QFile::link(fifo, link));
    rows.push_back({"a link to a named pipe", link, "named pipe"});
    // A copy of /dev/null: as root the real one would be replaced the same way.
    const QString null = path("null");
    // Creating a device node usually needs root; elsewhere this row is left out.
    if (::mknod(QFile::encodeName(null).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        rows.push_back({"a character device", null, "character device"});
    const QString socketName = path("socket");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(socketName);
    // The socket row is added only when the path fits the address field and bind succeeds.
    if (encoded.size() < qsizetype(sizeof address.sun_path)) {
        std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            rows.push_back({"a socket", socketName, "socket"});
    }
    const QString folder = path("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    rows.push_back({"a folder", folder, "folder"});

    const QStringList before = entries(dir.path());
    for (const Row &row : rows) {
        struct stat was {};
        // Stat before and after: the same mode, inode and device number show the node was neither
        // replaced nor written.
        ASSERT_EQ(::stat(QFile::encodeName(row.name).constData(), &was), 0) << row.what;
        const SaveResult result = saveLines(lines.job(row.name));
        EXPECT_EQ(result.status, SaveResult::Status::Failed) << row.what;
        EXPECT_TRUE(result.error.startsWith(QStringLiteral("Could not save \"%1\": ").arg(row.name)))
            << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(QLatin1String(row.reason))) << result.error.toStdString();
        struct stat now {};
        ASSERT_EQ(::stat(QFile::encodeName(row.name).constData(), &now), 0) << row.what;
        EXPECT_EQ(now.st_mode, was.st_mode) << row.what << ": still what it was";
        EXPECT_EQ(now.st_ino, was.st_ino) << row.what;
        EXPECT_EQ(now.st_rdev, was.st_rdev) << row.what;
    }
    // The socket file was already among the entries before the saves, so it does not count as left
    // behind.
    EXPECT_EQ(entries(dir.path()), before) << "no temporary file left behind";
    ::close(fd);
}

// A small file system of its own that fills up: the reason given is the system's, not what
// the save did about it. Needs the right to mount (root, as in the CI container).
TEST_F(SaveLines, AFullDiskGivesTheSystemsReason)
{
    const QString mountPoint = path("small");
    const SmallFileSystem small(mountPoint, "64k");
    if (!small.isMounted())
        GTEST_SKIP() << "cannot mount a small file system here: " << small.error();

    Lines lines;
    for (int i = 0; i < 5000; ++i)
        lines.receive("a line of some length, enough to fill more than the file system holds");
    const QString name = mountPoint + QStringLiteral("/lines.txt");
    write(name, "what was there\n");
    const SaveResult result = saveLines(lines.job(name));
    EXPECT_EQ(result.status, SaveResult::Status::Failed);
    EXPECT_EQ(result.error, QStringLiteral("Could not save \"%1\": %2")
                                .arg(name, QString::fromLocal8Bit(std::strerror(ENOSPC))));
    EXPECT_EQ(contents(name), "what was there\n");
    // The temporary file is removed after the failure.
    EXPECT_EQ(entries(mountPoint), QStringList{QStringLiteral("lines.txt")});
}

// Replacing a file keeps who owns it (root may give any owner; others keep their own).
TEST_F(SaveLines, AReplacedFileKeepsItsOwnerGroupAndPermissions)
{
    Lines lines;
    lines.receive("new");
    const QString name = path("owned.txt");
    write(name, "old\n");
    const QByteArray encoded = QFile::encodeName(name);
    ASSERT_EQ(::chmod(encoded.constData(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        // Ids that need not exist on the system; only root can give them.
        ASSERT_EQ(::chown(encoded.constData(), 4321, 8765), 0);
    }
    struct stat was {};
    ASSERT_EQ(::stat(encoded.constData(), &was), 0);

    ASSERT_EQ(saveLines(lines.job(name)).status, SaveResult::Status::Saved);
    EXPECT_EQ(contents(name), "new\n");
    struct stat now {};
    ASSERT_EQ(::stat(encoded.constData(), &now), 0);
    // A new inode shows the file was replaced, yet owner, group and mode still match the old file.
    EXPECT_NE(now.st_ino, was.st_ino) << "replaced, not written into";
    EXPECT_EQ(now.st_uid, was.st_uid);
    EXPECT_EQ(now.st_gid, was.st_gid);
    EXPECT_EQ(now.st_mode & 07777, 0640u);
}

// The kind follows a suffix typed in the dialog; a bare name gets the chosen kind's suffix.
TEST(SaveTarget, TheNameSuffixPicksTheKindAndABareNameGetsOne)
{
    using F = SaveFormat;
    const struct {
        const char *name;
        F chosen;
        const char *fileName;
        F format;
    } rows[] = {
        {"/home/u/mixed", F::TabSeparated, "/home/u/mixed.tsv", F::TabSeparated},
        {"/home/u/mixed", F::JsonLines, "/home/u/mixed.jsonl", F::JsonLines},
        {"/home/u/mixed", F::PlainText, "/home/u/mixed.txt", F::PlainText},
        {"/home/u/mixed.tsv", F::PlainText, "/home/u/mixed.tsv", F::TabSeparated},
        {"/home/u/mixed.TSV", F::JsonLines, "/home/u/mixed.TSV", F::TabSeparated},
        {"/home/u/mixed.jsonl", F::TabSeparated, "/home/u/mixed.jsonl", F::JsonLines},
        {"/home/u/mixed.txt", F::JsonLines, "/home/u/mixed.txt", F::PlainText},
        {"/home/u/mixed.log", F::TabSeparated, "/home/u/mixed.log", F::TabSeparated},
        {"/home/u/mixed.", F::JsonLines, "/home/u/mixed.jsonl", F::JsonLines},
        {"/home/u/.hidden", F::TabSeparated, "/home/u/.hidden.tsv", F::TabSeparated},
        {"/home/u.d/mixed", F::TabSeparated, "/home/u.d/mixed.tsv", F::TabSeparated},
        {"/home/u/", F::PlainText, "/home/u/", F::PlainText},
    };
    for (const auto &row : rows) {
        const SaveTarget target = saveTarget(QString::fromUtf8(row.name), row.chosen);
        EXPECT_EQ(target.fileName, QString::fromUtf8(row.fileName)) << row.name;
        EXPECT_EQ(target.format, row.format) << row.name;
    }
    // The suggested name holds the date and time to the second; the milliseconds are dropped.
    const QDateTime at(QDate(2024, 5, 1), QTime(14, 3, 7, 123));
    EXPECT_EQ(suggestedSaveName(at, F::TabSeparated), QStringLiteral("lines-2024-05-01-140307.tsv"));
    EXPECT_EQ(suggestedSaveName(at, F::JsonLines), QStringLiteral("lines-2024-05-01-140307.jsonl"));
    EXPECT_EQ(suggestedSaveName(at, F::PlainText), QStringLiteral("lines-2024-05-01-140307.txt"));
}

} // namespace
