#pragma once

#include "line_save.h"
#include "line_store.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

// Recording: every line received appended to a file as it arrives, in one of the kinds Save
// writes, the file rotated by size (and by day when asked).

// What a file tells about lines that are not in it, in the place where they were missing.
enum class RecordMark : std::uint8_t {
    Dropped,    // datagrams the system dropped (the socket's queue was full)
    Refused,    // lines the list refused (held lines at their limit, or memory ran out)
    TooLong,    // datagrams too long for a line
    NotWritten, // lines the recorder could not keep up with
};

// Plain files carry marks as lines starting with this; no line received can be told from one
// only by its text, but a reader that greps for the prefix finds every gap.
inline constexpr std::string_view kRecordMarkPrefix = "### vestrel: ";

struct RecordOptions {
    QString fileName;
    SaveFormat format = SaveFormat::PlainText;
    // The file starts again when a line would take it beyond this many bytes; 0: never by
    // size. A line longer than that is written whole into a file of its own.
    std::uint64_t rotateBytes = 100ull * 1024 * 1024;
    // And when a line arrives on a later local day than the file's first one.
    bool rotateDaily = false;
    // Files kept, the current one included (at least 1): "name", "name.1" (the newest older
    // one) ... "name.<keep-1>".
    int keepFiles = 10;
};

// The file itself, written by one thread: appends rows, rotates, tells its first error.
class RecordFile
{
public:
    explicit RecordFile(RecordOptions options);
    ~RecordFile();
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    // Opens (appends to) the file; false with error() set when it cannot.
    bool open();
    // Buffered; false once an error happened (the rows are then not written).
    bool writeLine(std::string_view line, const LineDetails &details);
    bool writeMark(RecordMark mark, std::uint64_t count, std::int64_t timeMs);
    // Hands what is buffered to the system and checks the file is still there; syncs it to the
    // disk when sync is set.
    bool flush(bool sync = false);
    // Flushes, syncs and closes; false when anything failed (error() says why).
    bool close();

    // "Could not record to "name": reason"; empty while all went well.
    const QString &error() const { return m_error; }
    // The current file's size, buffered bytes included.
    std::uint64_t size() const { return m_fileBytes + std::uint64_t(m_buffer.size()); }
    const RecordOptions &options() const { return m_options; }
    // Older files' name: "name.1" and so on.
    static QString rotatedName(const QString &fileName, int number);

private:
    bool failed(const QString &reason);
    bool failedErrno(int error);
    // After a row was appended at offset `from` of the buffer: rotates first when it takes the
    // file beyond its limit (or into a new day).
    bool rowAppended(qsizetype from, std::int64_t timeMs);
    bool rotate();
    bool openFile();
    bool writeBuffer();

    RecordOptions m_options;
    SavedRows m_rows;
    QByteArray m_buffer;
    QByteArray m_encodedPath;
    int m_fd = -1;
    std::uint64_t m_fileBytes = 0; // written to the current file
    std::uint64_t m_headerBytes = 0;
    std::int64_t m_dayEndsMs = 0; // local midnight after the file's first day
    IsoArrivalTime m_time;
    QString m_error;
};

// Where a recording stands, for the window.
struct RecorderStatus {
    QString fileName;
    std::uint64_t fileBytes = 0;
    std::uint64_t linesWritten = 0;
    std::uint64_t notWritten = 0; // lines that did not fit in the queue
    std::int64_t largestLagMs = 0; // longest a line waited in memory before it was written
    bool failed = false;
    QString error;
};

// The recorder: the receive thread copies each line (bytes and details) into a bounded queue,
// which a thread of its own writes to the file. The receive thread never waits for the disk:
// the queue's lock is held only for a copy or a swap of two buffers. A full queue counts the
// lines it cannot take ("not written") and writes a mark for them before the next line it
// takes.
class LineRecorder
{
public:
    // Bytes of lines waiting at most (details included), per buffer.
    static constexpr std::size_t kDefaultQueueBytes = 32 * 1024 * 1024;

    // Opens the file and starts writing. Null with error set when the file cannot be opened.
    // news is called on the recorder's thread, without a lock, when it fails or first falls
    // behind.
    static std::unique_ptr<LineRecorder> start(const RecordOptions &options, QString &error,
                                               std::function<void()> news = {},
                                               std::size_t queueBytes = kDefaultQueueBytes);
    ~LineRecorder(); // stop()
    LineRecorder(const LineRecorder &) = delete;
    LineRecorder &operator=(const LineRecorder &) = delete;

    // The storing thread (one at a time), in arrival order.
    void pushLine(std::string_view line, const LineDetails &details);
    void pushMark(RecordMark mark, std::uint64_t count, std::int64_t timeMs);

    // Writes what is queued, syncs, closes and ends the thread; the error, if any. Lines
    // pushed afterwards are dropped. Any thread but the recorder's.
    QString stop();
    // Any thread.
    RecorderStatus status() const;
    bool hasFailed() const { return m_failed.load(std::memory_order_acquire); }
    // For tests: holds the writing thread before it takes the next batch.
    void holdForTesting(bool hold);

private:
    LineRecorder(const RecordOptions &options, std::size_t queueBytes,
                 std::function<void()> news);
    bool push(std::uint8_t kind, RecordMark mark, std::string_view line,
              const LineDetails &details, std::uint64_t count);
    void run();
    bool writeBatch(const std::vector<char> &batch);

    RecordFile m_file; // the writing thread's, once started
    const std::size_t m_queueBytes;
    const std::function<void()> m_news;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<char> m_pending; // what the storing thread queued
    std::int64_t m_pendingSinceMs = 0; // steady clock, when m_pending was empty before
    std::size_t m_lastMarkAt = SIZE_MAX; // a Refused mark last in m_pending, to count on
    bool m_stopping = false;
    bool m_hold = false;
    bool m_closed = false; // stopped or failed: pushes are dropped

    // The storing thread's: lines not taken since the last mark of them.
    std::uint64_t m_unmarkedNotWritten = 0;

    std::atomic<std::uint64_t> m_notWritten{0};
    std::atomic<std::uint64_t> m_linesWritten{0};
    std::atomic<std::uint64_t> m_fileBytes{0};
    std::atomic<std::int64_t> m_largestLagMs{0};
    std::atomic<bool> m_failed{false};
    bool m_toldBehind = false; // the writing thread's
    QString m_error;           // set by the writing thread before m_failed
    QString m_stopError;
    std::thread m_thread;
};
