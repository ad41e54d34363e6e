/*
 * Records received lines and marks to a file on a thread of its own, at lower priority than the
 * rest of the program. Callers push entries, each a header and the line's bytes, into one bounded
 * byte queue under a mutex. About every 20 ms the writing thread swaps that queue out, and
 * RecordFile formats each entry into its buffer, writes it when 256 KiB gather, rotates by size or
 * at local midnight, and syncs about once a second. On a failure the recorder stops taking
 * entries, keeps the error and calls news; stop() drains the queue and returns that error.
 */
#include "line_recorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// How much lower than the rest of the program the writing thread runs.
constexpr int kRecorderNice = 10;

// The buffer goes to the system when it holds this much, and at every flush.
constexpr qsizetype kWriteBytes = 256 * 1024;

// The steady clock does not jump when the wall clock is set, so lags and sync intervals stay true.
std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Local midnight after the day of timeMs.
std::int64_t dayEndAfter(std::int64_t timeMs)
{
    // Local time: a timeMs at 23:59 gives the following 00:00, and a timeMs at 00:00 gives the
    // midnight a day later.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(timeMs);
    return QDateTime(at.date().addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
}

// A mark byte outside the enum falls through to "not_written" as well.
const char *markName(RecordMark mark)
{
    switch (mark) {
    case RecordMark::Dropped:
        return "dropped";
    case RecordMark::Refused:
        return "refused";
    case RecordMark::TooLong:
        return "too_long";
    case RecordMark::NotWritten:
        break;
    }
    return "not_written";
}

// The row text of a mark in plain text and tab-separated files, without its newline, which
// writeMark adds: Dropped with count 3 gives the prefix, "3" and " datagrams dropped by the system
// here".
QByteArray markText(RecordMark mark, std::uint64_t count)
{
    QByteArray text(kRecordMarkPrefix.data(), qsizetype(kRecordMarkPrefix.size()));
    text.append(QByteArray::number(quint64(count)));
    switch (mark) {
    case RecordMark::Dropped:
        text.append(" datagrams dropped by the system here");
        break;
    case RecordMark::Refused:
        text.append(" lines refused here (the list was full or memory ran out)");
        break;
    case RecordMark::TooLong:
        text.append(" datagrams too long for a line here");
        break;
    case RecordMark::NotWritten:
        text.append(" lines not written here (recording fell behind)");
        break;
    }
    return text;
}

// Queue entries: a header, then the line's bytes.
enum EntryKind : std::uint8_t { kLineEntry = 0, kMarkEntry = 1 };
// Copied in and out of the byte queue with memcpy, so it may sit at any offset there; an entry
// takes sizeof(EntryHeader) plus bytes.
struct EntryHeader {
    LineDetails details;
    std::uint64_t count; // a mark's
    std::uint32_t bytes;
    std::uint8_t kind;
    std::uint8_t mark;
};

} // namespace

RecordFile::RecordFile(RecordOptions options)
    : m_options(std::move(options)), m_rows(m_options.format),
      m_encodedPath(QFile::encodeName(m_options.fileName))
{
    // A keepFiles of 0 or below counts as 1, so rotating then removes the file instead of keeping
    // an older one.
    m_options.keepFiles = std::max(1, m_options.keepFiles);
}

RecordFile::~RecordFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// "log" and 2 give "log.2".
QString RecordFile::rotatedName(const QString &fileName, int number)
{
    return fileName + QLatin1Char('.') + QString::number(number);
}

// Only the first reason is kept, so the cause and not its after-effects is shown; it always
// returns false, so callers can return it directly.
bool RecordFile::failed(const QString &reason)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("Could not record to \"%1\": %2")
                      .arg(QDir::toNativeSeparators(m_options.fileName), reason);
    return false;
}

bool RecordFile::failedErrno(int error)
{
    return failed(QString::fromLocal8Bit(std::strerror(error)));
}

// An earlier error is cleared only here; openFile, also called from rotate, leaves it as it is.
bool RecordFile::open()
{
    m_error.clear();
    return openFile();
}

bool RecordFile::openFile()
{
    // Only a regular file is appended to: a folder cannot be, and lines written into a pipe or
    // device would be gone from where the user looks for them.
    struct stat target {};
    // A path that cannot be stat'ed, such as a file not there yet, goes on to open, which creates
    // it.
    if (::stat(m_encodedPath.constData(), &target) == 0) {
        if (const QString reason = notRegularReason(target.st_mode); !reason.isEmpty())
            return failed(reason);
    }
    // O_APPEND puts every write at the end of the file, and O_CLOEXEC keeps the descriptor out of
    // child processes.
    m_fd = ::open(m_encodedPath.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return failedErrno(errno);
    struct stat opened {};
    if (::fstat(m_fd, &opened) != 0)
        return failedErrno(errno);
    // The size already in the file counts toward rotateBytes.
    m_fileBytes = std::uint64_t(opened.st_size);
    // A day end of 0 means not set yet; rowAppended sets it from the file's first row.
    m_dayEndsMs = 0;
    m_headerBytes = 0;
    // The header goes into the buffer, and its length is kept so that a file holding only its
    // header is never rotated.
    if (m_fileBytes == 0) {
        // A file that is appended to has its header already.
        const qsizetype before = m_buffer.size();
        m_rows.appendHeader(m_buffer);
        m_headerBytes = std::uint64_t(m_buffer.size() - before);
    }
    return true;
}

bool RecordFile::writeBuffer()
{
    if (m_fd < 0)
        return false;
    qsizetype done = 0;
    while (done < m_buffer.size()) {
        // A partial write goes on from where it stopped, and an interrupted one is tried again.
        const ssize_t n = ::write(m_fd, m_buffer.constData() + done, m_buffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 is reported as a full disk.
            const int error = n < 0 ? errno : ENOSPC;
            // A row cut short stays out of the file: every complete row before it stays.
            const qsizetype lastEnd = done > 0 ? m_buffer.lastIndexOf('\n', done - 1) + 1 : 0;
            if (done > lastEnd)
                (void)::ftruncate(m_fd, off_t(m_fileBytes + std::uint64_t(lastEnd)));
            // The rest of the buffer is dropped; after this failure nothing more is written.
            m_buffer.clear();
            return failedErrno(error);
        }
        done += n;
    }
    m_fileBytes += std::uint64_t(done);
    m_buffer.resize(0);
    return true;
}

bool RecordFile::flush(bool sync)
{
    if (!m_error.isEmpty() || m_fd < 0)
        return false;
    if (!writeBuffer())
        return false;
    // Writes into a file that was removed would all succeed and go nowhere.
    struct stat opened {};
    // A failing fstat is not treated as removal; only a link count of 0 is.
    if (::fstat(m_fd, &opened) == 0 && opened.st_nlink == 0)
        return failed(QStringLiteral("the file was removed while recording"));
    // Syncing is asked for only about once a second by run, and by close and rotate.
    if (sync && ::fdatasync(m_fd) != 0)
        return failedErrno(errno);
    return true;
}

bool RecordFile::close()
{
    // Flushing with a sync first; a close error is recorded only when the flush worked. The result
    // is true only when no error was recorded at any time.
    const bool flushed = m_fd >= 0 && flush(true);
    if (m_fd >= 0 && ::close(m_fd) != 0 && flushed)
        failedErrno(errno);
    m_fd = -1;
    return m_error.isEmpty();
}

bool RecordFile::rotate()
{
    if (!flush(true))
        return false;
    if (::close(m_fd) != 0) {
        m_fd = -1;
        return failedErrno(errno);
    }
    m_fd = -1;
    const int keep = m_options.keepFiles;
    // With one file kept, the full file is deleted and recording starts over in an empty one.
    if (keep <= 1) {
        if (::unlink(m_encodedPath.constData()) != 0 && errno != ENOENT)
            return failedErrno(errno);
    } else {
        const auto older = [&](int n) {
            return QFile::encodeName(rotatedName(m_options.fileName, n));
        };
        // The oldest kept goes; the others move up one; the current one becomes ".1".
        if (::unlink(older(keep - 1).constData()) != 0 && errno != ENOENT)
            return failedErrno(errno);
        for (int n = keep - 2; n >= 1; --n)
            if (::rename(older(n).constData(), older(n + 1).constData()) != 0 &&
                errno != ENOENT)
                return failedErrno(errno);
        if (::rename(m_encodedPath.constData(), older(1).constData()) != 0)
            return failedErrno(errno);
    }
    // The new file is empty, so openFile puts a header in the buffer.
    return openFile();
}

// Called after one row was appended to the buffer from the offset from. Example: rotateBytes 1000,
// 990 bytes in the file and a 20-byte row make 1010, so the file rotates and the row becomes the
// first of the next file.
bool RecordFile::rowAppended(qsizetype from, std::int64_t timeMs)
{
    if (m_options.rotateDaily && m_dayEndsMs == 0)
        m_dayEndsMs = dayEndAfter(timeMs);
    const std::uint64_t total = m_fileBytes + std::uint64_t(m_buffer.size());
    // Without rows before it, a single row longer than rotateBytes still stays in a file instead
    // of rotating again and again.
    const bool rowsBefore = m_fileBytes + std::uint64_t(from) > m_headerBytes;
    const bool full = m_options.rotateBytes != 0 && total > m_options.rotateBytes;
    // The row's own arrival time decides the day, not the time it is written.
    const bool newDay = m_options.rotateDaily && timeMs >= m_dayEndsMs;
    if (rowsBefore && (full || newDay)) {
        // The row goes whole into the next file.
        const QByteArray row = m_buffer.mid(from);
        m_buffer.truncate(from);
        if (!rotate())
            return false;
        m_buffer.append(row);
        if (m_options.rotateDaily)
            m_dayEndsMs = dayEndAfter(timeMs);
    }
    // Smaller buffers wait for the next flush from run.
    if (m_buffer.size() >= kWriteBytes)
        return writeBuffer();
    return true;
}

bool RecordFile::writeLine(std::string_view line, const LineDetails &details)
{
    if (!m_error.isEmpty() || m_fd < 0)
        return false;
    // A count of datagrams lost before this line is written as a mark first, so the gap is shown
    // where it was.
    if (details.lostBefore != 0 &&
        !writeMark(RecordMark::Dropped, details.lostBefore, details.arrivalMs))
        return false;
    const qsizetype from = m_buffer.size();
    m_rows.append(m_buffer, line, details);
    return rowAppended(from, details.arrivalMs);
}

bool RecordFile::writeMark(RecordMark mark, std::uint64_t count, std::int64_t timeMs)
{
    if (!m_error.isEmpty() || m_fd < 0)
        return false;
    const qsizetype from = m_buffer.size();
    switch (m_options.format) {
    case SaveFormat::PlainText:
        m_buffer.append(markText(mark, count));
        break;
    case SaveFormat::TabSeparated:
        // No sender: a line received always has one.
        m_time.append(m_buffer, timeMs);
        m_buffer.append("\t\t");
        m_buffer.append(markText(mark, count));
        break;
    // Example: {"time":"…","mark":"dropped","count":3}, with the count as a JSON number.
    case SaveFormat::JsonLines:
        m_buffer.append("{\"time\":\"");
        m_time.append(m_buffer, timeMs);
        m_buffer.append("\",\"mark\":\"");
        m_buffer.append(markName(mark));
        m_buffer.append("\",\"count\":");
        m_buffer.append(QByteArray::number(quint64(count)));
        m_buffer.append('}');
        break;
    }
    m_buffer.append('\n');
    return rowAppended(from, timeMs);
}

// --- LineRecorder ---

LineRecorder::LineRecorder(const RecordOptions &options, std::size_t queueBytes,
                           std::function<void()> news)
    : m_file(options), m_queueBytes(queueBytes), m_news(std::move(news))
{
}

// The file is opened and its header flushed here, so a path that cannot be written fails at once
// with error filled in and no thread started.
std::unique_ptr<LineRecorder> LineRecorder::start(const RecordOptions &options, QString &error,
                                                  std::function<void()> news,
                                                  std::size_t queueBytes)
{
    std::unique_ptr<LineRecorder> recorder(
        new LineRecorder(options, queueBytes, std::move(news)));
    if (!recorder->m_file.open() || !recorder->m_file.flush()) {
        error = recorder->m_file.error();
        return nullptr;
    }
    // Both buffers at their bound now: the storing thread never allocates for them. The pages
    // are the system's until first written.
    recorder->m_pending.reserve(queueBytes);
    // The first size is there before the thread's first pass.
    recorder->m_fileBytes.store(recorder->m_file.size(), std::memory_order_relaxed);
    // The thread holds a plain pointer; stop(), called from the destructor, joins it before the
    // object goes.
    recorder->m_thread = std::thread([r = recorder.get()] { r->run(); });
    return recorder;
}

LineRecorder::~LineRecorder()
{
    stop();
}

// Returns false only when the entry does not fit the queue; a closed recorder takes nothing and
// returns true.
bool LineRecorder::push(std::uint8_t kind, RecordMark mark, std::string_view line,
                        const LineDetails &details, std::uint64_t count)
{
    const std::size_t need = sizeof(EntryHeader) + line.size();
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return true; // stopped or failed: nothing more is recorded, and nothing is behind
    // Only while the newest queued entry is a Refused mark the thread has not taken yet: three
    // refusals of 1 become one mark counting 3, at the first one's time.
    if (kind == kMarkEntry && mark == RecordMark::Refused && m_lastMarkAt != SIZE_MAX) {
        // Refusals come in runs while the list is full: one mark counts the run.
        EntryHeader header;
        std::memcpy(&header, m_pending.data() + m_lastMarkAt, sizeof header);
        header.count += count;
        std::memcpy(m_pending.data() + m_lastMarkAt, &header, sizeof header);
        return true;
    }
    if (m_pending.size() + need > m_queueBytes)
        return false;
    // The time the oldest entry of this batch began waiting, for largestLagMs.
    if (m_pending.empty())
        m_pendingSinceMs = steadyMs();
    const EntryHeader header{details, count, std::uint32_t(line.size()), kind,
                             std::uint8_t(mark)};
    const std::size_t at = m_pending.size();
    m_pending.resize(at + need);
    std::memcpy(m_pending.data() + at, &header, sizeof header);
    if (!line.empty())
        std::memcpy(m_pending.data() + at + sizeof header, line.data(), line.size());
    // Any other entry ends the run of refusals.
    m_lastMarkAt = kind == kMarkEntry && mark == RecordMark::Refused ? at : SIZE_MAX;
    return true;
}

// m_unmarkedNotWritten changes without the mutex, so this is for one thread at a time. Example: 5
// lines find the queue full; the next line with room pushes a NotWritten mark counting 5, then
// itself.
void LineRecorder::pushLine(std::string_view line, const LineDetails &details)
{
    // What the queue could not take is marked where it was missing, before the next line.
    if (m_unmarkedNotWritten != 0) {
        LineDetails at;
        at.arrivalMs = details.arrivalMs;
        if (push(kMarkEntry, RecordMark::NotWritten, {}, at, m_unmarkedNotWritten))
            m_unmarkedNotWritten = 0;
    }
    // While the mark has not gone in, the line is not tried either, so no line is queued ahead of
    // its gap.
    if (m_unmarkedNotWritten == 0 && push(kLineEntry, RecordMark::Dropped, line, details, 0))
        return;
    // m_notWritten is the total for status; m_unmarkedNotWritten only the lines still waiting for
    // their mark.
    ++m_unmarkedNotWritten;
    m_notWritten.fetch_add(1, std::memory_order_relaxed);
}

void LineRecorder::pushMark(RecordMark mark, std::uint64_t count, std::int64_t timeMs)
{
    LineDetails at;
    at.arrivalMs = timeMs;
    // A mark that does not fit is lost with the lines around it, which are counted.
    (void)push(kMarkEntry, mark, {}, at, count);
}

// Entries are written in queue order until the first failure; the lines are added to
// m_linesWritten only when the whole batch went through.
bool LineRecorder::writeBatch(const std::vector<char> &batch)
{
    std::size_t at = 0;
    std::uint64_t lines = 0;
    bool ok = true;
    while (ok && at < batch.size()) {
        EntryHeader header;
        std::memcpy(&header, batch.data() + at, sizeof header);
        const std::string_view text(batch.data() + at + sizeof header, header.bytes);
        if (header.kind == kLineEntry) {
            ok = m_file.writeLine(text, header.details);
            ++lines;
        } else {
            ok = m_file.writeMark(RecordMark(header.mark), header.count,
                                  header.details.arrivalMs);
        }
        at += sizeof header + header.bytes;
    }
    if (ok)
        m_linesWritten.fetch_add(lines, std::memory_order_relaxed);
    return ok;
}

void LineRecorder::run()
{
    // On a busy machine the receive thread gets the core first: its socket's queue lasts a few
    // milliseconds, the recorder's queue many seconds. (Per thread on Linux; a process may
    // always lower its own priority.)
    (void)::setpriority(PRIO_PROCESS, ::gettid(), kRecorderNice);
    // Swapped with m_pending each pass, so both buffers keep their reserved size and neither
    // grows.
    std::vector<char> batch;
    batch.reserve(m_queueBytes);
    std::int64_t lastSyncMs = steadyMs();
    bool ok = true;
    for (;;) {
        bool stopping = false;
        std::int64_t since = 0;
        {
            std::unique_lock lock(m_mutex);
            // A batch every 20 ms: at 100k lines a second a few hundred KB, one write.
            m_wake.wait_for(lock, std::chrono::milliseconds(20),
                            [&] { return m_stopping && !m_hold; });
            // holdForTesting keeps the thread here so the queue fills; stop clears the hold.
            while (m_hold && !m_stopping)
                m_wake.wait(lock);
            batch.swap(m_pending);
            m_pending.clear();
            // The merged Refused mark has left the queue, so the next refusal starts a new mark.
            m_lastMarkAt = SIZE_MAX;
            since = m_pendingSinceMs;
            stopping = m_stopping;
        }
        if (!batch.empty()) {
            ok = writeBatch(batch);
            batch.clear();
        }
        // A crash of the machine loses at most about the last second.
        const std::int64_t now = steadyMs();
        // Every pass hands the buffer to the system; fdatasync at most once a second.
        const bool sync = now - lastSyncMs >= 1000;
        if (ok)
            ok = m_file.flush(sync);
        if (sync)
            lastSyncMs = now;
        m_fileBytes.store(m_file.size(), std::memory_order_relaxed);
        if (since != 0) {
            const std::int64_t lag = steadyMs() - since;
            if (lag > m_largestLagMs.load(std::memory_order_relaxed))
                m_largestLagMs.store(lag, std::memory_order_relaxed);
        }
        // Under the mutex: m_closed makes push take nothing more, and the error is ready for
        // status() before m_failed is seen.
        if (!ok) {
            {
                std::lock_guard lock(m_mutex);
                m_closed = true;
                m_pending.clear();
                m_error = m_file.error();
            }
            m_file.close();
            m_failed.store(true, std::memory_order_release);
            if (m_news)
                m_news();
            return;
        }
        // news is called once, when lines are first not written.
        if (!m_toldBehind && m_notWritten.load(std::memory_order_relaxed) != 0) {
            m_toldBehind = true;
            if (m_news)
                m_news();
        }
        // Pushes still arrive while stopping; the loop ends only once a pass leaves the queue
        // empty.
        if (stopping) {
            std::lock_guard lock(m_mutex);
            if (m_pending.empty())
                break;
        }
    }
    // close also syncs the file.
    const bool closed = m_file.close();
    m_fileBytes.store(m_file.size(), std::memory_order_relaxed);
    if (!closed) {
        {
            std::lock_guard lock(m_mutex);
            m_error = m_file.error();
        }
        m_failed.store(true, std::memory_order_release);
        if (m_news)
            m_news();
    }
}

// The thread is joined once; later calls return the same saved error.
QString LineRecorder::stop()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_hold = false;
        }
        m_wake.notify_all();
        m_thread.join();
        std::lock_guard lock(m_mutex);
        // After the join nothing is drained any more, so later pushes are taken as closed.
        m_closed = true;
        m_stopError = m_error;
    }
    return m_stopError;
}

// The error is read under the mutex only after the acquire load sees the failure it was stored
// before.
RecorderStatus LineRecorder::status() const
{
    RecorderStatus s;
    s.fileName = m_file.options().fileName;
    s.fileBytes = m_fileBytes.load(std::memory_order_relaxed);
    s.linesWritten = m_linesWritten.load(std::memory_order_relaxed);
    s.notWritten = m_notWritten.load(std::memory_order_relaxed);
    s.largestLagMs = m_largestLagMs.load(std::memory_order_relaxed);
    s.failed = m_failed.load(std::memory_order_acquire);
    if (s.failed) {
        std::lock_guard lock(m_mutex);
        s.error = m_error;
    }
    return s;
}

// The wait in run is woken so a released hold takes effect at once.
void LineRecorder::holdForTesting(bool hold)
{
    {
        std::lock_guard lock(m_mutex);
        m_hold = hold;
    }
    m_wake.notify_all();
}
