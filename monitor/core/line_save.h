#pragma once

#include "line_details_text.h"
#include "line_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

enum class SaveFormat {
    // One line a row, UTF-8: each line as it reads on screen (decodeLine), so bytes that are
    // not UTF-8 are saved as the characters shown for them.
    PlainText,
    // A header row "time", "sender", "line", then per line: arrival time (ISO 8601,
    // milliseconds, offset from UTC), tab, sender address:port, tab, line. A field that holds
    // a double quote (or a tab or line break, which lines never hold) is quoted with its
    // quotes doubled, as spreadsheets and Python's excel-tab dialect read it; all others are
    // written as they are.
    TabSeparated,
    // JSON Lines: one object per line with "time" (as above), "sender" (the address),
    // "port", "line" (the text as shown) and, only for a line whose bytes are not valid UTF-8,
    // "raw_base64" (its bytes in base64).
    JsonLines,
};

// Why a name that already holds something other than a regular file (st_mode's type bits)
// cannot be written to: "it is a folder" and the like; empty for a regular file.
QString notRegularReason(unsigned mode);

// The kind's file name suffix, without the dot: "txt", "tsv", "jsonl".
QString saveSuffix(SaveFormat format);

// What a name chosen in the save dialog saves as, with the kind chosen there: a name ending in
// ".txt", ".tsv" or ".jsonl" (in any case) picks that kind; a name with no suffix gets the
// chosen kind's; any other suffix is kept with the chosen kind.
struct SaveTarget {
    QString fileName;
    SaveFormat format = SaveFormat::PlainText;
};
SaveTarget saveTarget(const QString &fileName, SaveFormat chosen);

// The name the save dialog offers: "lines-2024-05-01-140307.tsv" (no colons, which other
// systems refuse in file names).
QString suggestedSaveName(const QDateTime &now, SaveFormat format);

// Appends the rows of a saved file, each ending in a line feed.
class SavedRows
{
public:
    explicit SavedRows(SaveFormat format) : m_format(format) {}
    // What the file starts with: the header row of a tab-separated file, else nothing.
    void appendHeader(QByteArray &out) const;
    void append(QByteArray &out, std::string_view line, const LineDetails &details);

private:
    SaveFormat m_format;
    IsoArrivalTime m_time;
    QByteArray m_shown; // a line's shown text, kept between rows for its buffer
};

// Appends a line's text as shown, in UTF-8, without colour codes kept with it.
void appendShownUtf8(QByteArray &out, std::string_view line);

// Appends a tab-separated field: as it is, or in double quotes with its quotes doubled when
// it holds a quote, a tab or a line break.
void appendTabField(QByteArray &out, QByteArrayView field);

// Appends valid UTF-8 as a JSON string, quotes included. Escapes what JSON requires (quote,
// backslash, characters below U+0020) and U+2028 and U+2029, which JavaScript before ES2019
// took for line ends.
void appendJsonString(QByteArray &out, QByteArrayView utf8);

struct SaveJob {
    QString fileName;
    SaveFormat format = SaveFormat::PlainText;
    // A snapshot of the list: lines [0, count) of lines (null while the list is empty).
    std::shared_ptr<const LineGeneration> lines;
    std::size_t count = 0;
    // The rows to save, in this order (the selection); none: every line of the snapshot.
    // Rows beyond the snapshot are passed over.
    std::optional<std::vector<std::uint32_t>> rows;
};

struct SaveResult {
    enum class Status { Saved, Cancelled, Failed };
    Status status = Status::Saved;
    std::size_t linesSaved = 0;
    // When it failed: the file's name and the system's reason, for an error box.
    QString error;
};

// Called on the saving thread after each chunk of rows; false cancels the save.
using SaveProgress = std::function<bool(std::size_t linesDone, std::size_t linesTotal)>;

// Writes the rows to a temporary file beside fileName and renames it to fileName only when
// all went well, so the name never holds half a file: after a failure or a cancel, whatever
// was there before is still there. A name that holds something other than a regular file (a
// folder, a pipe, a device) is refused. A file replaced keeps its owner and group where the
// process may set them. Reads the snapshot without ListLock; may run on any thread.
SaveResult saveLines(const SaveJob &job, const SaveProgress &progress = {});
