#include "line_save.h"

#include "line_text.h"
#include "sgr_reader.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Rows are written a chunk at a time: a few system calls for a million lines, and a progress
// report and a chance to cancel a few hundred times a second.
constexpr qsizetype kChunkBytes = 256 * 1024;

bool isAscii(std::string_view bytes)
{
    unsigned char any = 0;
    for (const char c : bytes)
        any |= static_cast<unsigned char>(c);
    return !(any & 0x80);
}

bool isUtf8(std::string_view line)
{
    return isAscii(line) ||
           QByteArrayView(line.data(), static_cast<qsizetype>(line.size())).isValidUtf8();
}

// Writes all of data; a short write is tried again, so that the reason of a failure is the
// system's (a full disk first takes what fits and fails only on the next write).
bool writeAll(QSaveFile &file, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const qint64 n = file.write(data.constData() + done, data.size() - done);
        if (n <= 0)
            return false;
        done += qsizetype(n);
    }
    return true;
}

} // namespace

// QSaveFile would rename its file over a pipe or a device node (even /dev/null as root), and
// whatever used it would lose it.
QString notRegularReason(unsigned mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return {};
    case S_IFDIR:
        return QStringLiteral("it is a folder");
    case S_IFIFO:
        return QStringLiteral("it is a named pipe (FIFO), not a regular file");
    case S_IFCHR:
        return QStringLiteral("it is a character device, not a regular file");
    case S_IFBLK:
        return QStringLiteral("it is a block device, not a regular file");
    case S_IFSOCK:
        return QStringLiteral("it is a socket, not a regular file");
    default:
        return QStringLiteral("it is not a regular file");
    }
}

QString saveSuffix(SaveFormat format)
{
    switch (format) {
    case SaveFormat::TabSeparated:
        return QStringLiteral("tsv");
    case SaveFormat::JsonLines:
        return QStringLiteral("jsonl");
    case SaveFormat::PlainText:
        break;
    }
    return QStringLiteral("txt");
}

SaveTarget saveTarget(const QString &fileName, SaveFormat chosen)
{
    const QString name = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not a suffix.
    const QString suffix = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    for (const SaveFormat format :
         {SaveFormat::PlainText, SaveFormat::TabSeparated, SaveFormat::JsonLines})
        if (suffix == saveSuffix(format))
            return {fileName, format};
    if (dot > 0 && dot + 1 < name.size())
        return {fileName, chosen};
    if (name.isEmpty())
        return {fileName, chosen}; // a folder: the save names the reason
    const QString base = dot > 0 ? fileName.chopped(1) : fileName; // "mixed." as "mixed"
    return {base + QLatin1Char('.') + saveSuffix(chosen), chosen};
}

QString suggestedSaveName(const QDateTime &now, SaveFormat format)
{
    return QStringLiteral("lines-%1.%2")
        .arg(now.toString(QStringLiteral("yyyy-MM-dd-HHmmss")), saveSuffix(format));
}

void appendShownUtf8(QByteArray &out, std::string_view line)
{
    thread_local std::string plain; // a line's text without its colour codes, when it has any
    line = withoutColourCodes(line, plain);
    // Valid UTF-8 is shown as its characters, which are these bytes again.
    if (isUtf8(line))
        out.append(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
    else
        out.append(decodeLine(line).toUtf8());
}

void appendTabField(QByteArray &out, QByteArrayView field)
{
    bool quote = false;
    for (const char c : field)
        quote |= c == '"' || c == '\t' || c == '\n' || c == '\r';
    if (!quote) {
        out.append(field);
        return;
    }
    out.append('"');
    for (const char c : field) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

void appendJsonString(QByteArray &out, QByteArrayView utf8)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.append('"');
    const char *p = utf8.data();
    const char *end = p + utf8.size();
    const char *plain = p; // start of the run not yet appended
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const char *escape = nullptr;
        char unicode[7] = {'\\', 'u', '0', '0', 0, 0, 0};
        qsizetype skip = 1;
        if (c == '"')
            escape = "\\\"";
        else if (c == '\\')
            escape = "\\\\";
        else if (c < 0x20) {
            switch (c) {
            case '\n':
                escape = "\\n";
                break;
            case '\r':
                escape = "\\r";
                break;
            case '\t':
                escape = "\\t";
                break;
            default:
                unicode[4] = kHex[c >> 4];
                unicode[5] = kHex[c & 15];
                escape = unicode;
            }
        } else if (c == 0xE2 && end - p >= 3 && static_cast<unsigned char>(p[1]) == 0x80 &&
                   (static_cast<unsigned char>(p[2]) & 0xFE) == 0xA8) {
            escape = p[2] == char(0xA8) ? "\\u2028" : "\\u2029";
            skip = 3;
        }
        if (!escape)
            continue;
        out.append(plain, p - plain);
        out.append(escape);
        p += skip - 1;
        plain = p + 1;
    }
    out.append(plain, end - plain);
    out.append('"');
}

void SavedRows::appendHeader(QByteArray &out) const
{
    if (m_format == SaveFormat::TabSeparated)
        out.append("time\tsender\tline\n");
}

void SavedRows::append(QByteArray &out, std::string_view line, const LineDetails &details)
{
    // Colour codes kept with a line are no part of its text, nor of its bytes in raw_base64.
    thread_local std::string plain;
    line = withoutColourCodes(line, plain);
    switch (m_format) {
    case SaveFormat::PlainText:
        appendShownUtf8(out, line);
        break;
    case SaveFormat::TabSeparated:
        m_time.append(out, details.arrivalMs);
        out.append('\t');
        appendSender(out, details);
        out.append('\t');
        // Only a quote byte shows as a quote (UTF-8 sequences and Windows-1252's curly quotes
        // never do), and stored lines hold no byte below 32: a line without one goes out as
        // it is, found by memchr. (find_first_of over four bytes tripled the save's time.)
        if (line.find('"') == std::string_view::npos) {
            appendShownUtf8(out, line);
        } else {
            m_shown.resize(0);
            appendShownUtf8(m_shown, line);
            appendTabField(out, m_shown);
        }
        break;
    case SaveFormat::JsonLines: {
        out.append("{\"time\":\"");
        m_time.append(out, details.arrivalMs);
        out.append("\",\"sender\":\"");
        appendSenderAddress(out, details);
        out.append("\",\"port\":");
        out.append(QByteArray::number(details.port));
        out.append(",\"line\":");
        m_shown.resize(0);
        appendShownUtf8(m_shown, line);
        appendJsonString(out, m_shown);
        // The shown text cannot tell which bytes arrived where they were not UTF-8 (a shown
        // "é" may have been 0xE9 or C3 A9): those lines carry their bytes as well.
        if (!isUtf8(line)) {
            out.append(",\"raw_base64\":\"");
            out.append(QByteArray::fromRawData(line.data(), qsizetype(line.size())).toBase64());
            out.append('"');
        }
        out.append('}');
        break;
    }
    }
    out.append('\n');
}

SaveResult saveLines(const SaveJob &job, const SaveProgress &progress)
{
    SaveResult result;
    const auto failedBecause = [&](const QString &reason) {
        result.status = SaveResult::Status::Failed;
        result.linesSaved = 0;
        result.error = QStringLiteral("Could not save \"%1\": %2")
                           .arg(QDir::toNativeSeparators(job.fileName), reason);
        return result;
    };

    // stat follows a symbolic link, as QSaveFile does: what counts is where the file goes.
    struct stat target {};
    const bool exists = ::stat(QFile::encodeName(job.fileName).constData(), &target) == 0;
    if (exists) {
        if (const QString reason = notRegularReason(target.st_mode); !reason.isEmpty())
            return failedBecause(reason);
    }

    QSaveFile file(job.fileName);
    // Never write straight into the file when no temporary file can be made beside it.
    file.setDirectWriteFallback(false);
    const auto failed = [&] {
        // The reason first: cancelWriting() puts its own "canceled" text in its place.
        const QString reason = file.errorString();
        file.cancelWriting();
        return failedBecause(reason);
    };
    // Unbuffered: every chunk reaches the system at once, so a failure shows at its write and
    // not in a flush that commit() would not look at.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed();
    if (exists) {
        // The file that replaces it has the same owner and group, as far as the process may
        // give them (root may; a user may give the group of a file of theirs if a member).
        if (::fchown(file.handle(), target.st_uid, target.st_gid) != 0)
            (void)::fchown(file.handle(), uid_t(-1), target.st_gid);
    }

    const std::size_t count = job.lines ? job.count : 0;
    const std::size_t total = job.rows ? job.rows->size() : count;
    SavedRows rows(job.format);
    QByteArray chunk;
    chunk.reserve(kChunkBytes + 16 * kLongestLine);
    rows.appendHeader(chunk);
    for (std::size_t k = 0; k < total; ++k) {
        const std::size_t row = job.rows ? (*job.rows)[k] : k;
        if (row < count) {
            rows.append(chunk, job.lines->text(row), job.lines->details(row));
            ++result.linesSaved;
        }
        if (chunk.size() < kChunkBytes && k + 1 < total)
            continue;
        if (!writeAll(file, chunk))
            return failed();
        chunk.resize(0); // keeps the buffer
        if (progress && !progress(k + 1, total)) {
            file.cancelWriting();
            result.status = SaveResult::Status::Cancelled;
            result.linesSaved = 0;
            return result;
        }
    }
    // The header of an empty list.
    if (!chunk.isEmpty() && !writeAll(file, chunk))
        return failed();
    if (!file.commit())
        return failedBecause(file.errorString());
    return result;
}
