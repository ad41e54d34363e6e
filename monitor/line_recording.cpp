/*
 * Joins a ReceivedLines store to a LineRecorder and keeps the start and stop actions and a status
 * label in step with it. start stops any running recording, resolves the file and kind, starts the
 * recorder with a callback that queues check onto this object's thread, attaches it to the lines
 * and starts a 500 ms timer. check refreshes the label from the recorder's status or, on failure,
 * tears down and shows one error. finish is the single teardown used by stop, start, check and the
 * destructor, and it detaches the recorder from the lines before stopping it.
 */
#include "line_recording.h"

#include "received_lines.h"
#include "show_error.h"

#include <QDateTime>
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>

namespace
{

// The marker's size is brought up to date this often.
constexpr int kMarkerMs = 500;

// A kind pairs a format with its dialog filter text; the chosen filter is matched back to a format
// by exact text.
struct Kind {
    SaveFormat format;
    const char *filter;
};
constexpr Kind kKinds[] = {
    {SaveFormat::PlainText, "Plain text, one line a row (*.txt)"},
    {SaveFormat::TabSeparated, "Tab-separated: time, sender, line with a header row (*.tsv)"},
    {SaveFormat::JsonLines, "JSON Lines: one object a line, for jq and log shippers (*.jsonl)"},
};

} // namespace

LineRecording::LineRecording(ReceivedLines &lines, QWidget *window)
    : QObject(window), m_lines(lines), m_window(window), m_marker(new QLabel(window)),
      m_startAction(new QAction(QStringLiteral("Record to File\u2026"), this)),
      m_stopAction(new QAction(QStringLiteral("Stop Recording"), this))
{
    connect(m_startAction, &QAction::triggered, this, [this] { chooseFileAndStart(); });
    connect(m_stopAction, &QAction::triggered, this, [this] { stop(); });
    m_stopAction->setVisible(false);
    // The two actions swap visibility on every start and finish, so only one shows in the menu at
    // a time.
    connect(this, &LineRecording::recordingChanged, this, [this](bool on) {
        m_startAction->setVisible(!on);
        m_stopAction->setVisible(on);
    });
    m_marker->setObjectName(QStringLiteral("recordingMarker"));
    m_marker->setTextFormat(Qt::PlainText); // a file's name is never markup
    m_marker->setContentsMargins(6, 2, 6, 2);
    m_marker->hide();
    m_timer.setInterval(kMarkerMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { check(); });
}

LineRecording::~LineRecording()
{
    // Closing the window ends a recording as "Stop Recording" does, without a box.
    (void)finish();
}

RecorderStatus LineRecording::status() const
{
    // While not recording, a default-constructed status is returned.
    return m_recorder ? m_recorder->status() : RecorderStatus{};
}

QString LineRecording::finish()
{
    // Returns an empty error when nothing is recording, which is what lets start, stop and the
    // destructor call it unconditionally.
    if (!m_recorder)
        return {};
    // Detached first: from here on the receive thread hands nothing more to it.
    m_lines.setRecorder(nullptr);
    const QString error = m_recorder->stop();
    m_recorder.reset();
    m_timer.stop();
    m_marker->hide();
    Q_EMIT recordingChanged(false);
    return error;
}

QString LineRecording::start(const QString &fileName, SaveFormat chosen)
{
    (void)finish();
    const SaveTarget target = saveTarget(fileName, chosen);
    // A copy of the current options, so setOptions later affects only recordings started after it.
    RecordOptions options = m_options;
    options.fileName = QFileInfo(target.fileName).absoluteFilePath();
    options.format = target.format;
    QString error;
    // The recorder's news comes on its thread: looked at here, on the window's.
    m_recorder = LineRecorder::start(options, error, [this] {
        // The callback runs on the recorder's thread; the queued call runs check later on the
        // thread this object lives on.
        QMetaObject::invokeMethod(this, [this] { check(); }, Qt::QueuedConnection);
    });
    // On failure nothing is attached, the marker stays hidden and no signal is sent.
    if (!m_recorder)
        return error;
    m_lines.setRecorder(m_recorder.get());
    m_marker->show();
    m_timer.start();
    // Fills the marker at once instead of leaving it blank until the first timer tick.
    check();
    Q_EMIT recordingChanged(true);
    return {};
}

void LineRecording::stop()
{
    if (const QString error = finish(); !error.isEmpty())
        ShowError(error);
}

void LineRecording::check()
{
    if (!m_recorder)
        return;
    const RecorderStatus s = m_recorder->status();
    if (s.failed) {
        // One box; the list goes on without the recording.
        const QString error = finish();
        // The error from stopping is preferred; otherwise the error the status reported is shown.
        ShowError(error.isEmpty() ? s.error : error);
        return;
    }
    const QLocale locale;
    // Reads like "● Recording to log.txt – 1.2 MB", with the count of lines not written appended
    // once any were dropped.
    QString text = QStringLiteral("\u25CF Recording to %1 \u2013 %2")
                       .arg(QFileInfo(s.fileName).fileName(),
                            locale.formattedDataSize(qint64(s.fileBytes)));
    if (s.notWritten != 0)
        text += QStringLiteral(" \u2013 Recording fell behind: %1 lines not written")
                    .arg(locale.toString(qulonglong(s.notWritten)));
    m_marker->setText(text);
    m_marker->setToolTip(QDir::toNativeSeparators(s.fileName));
    m_marker->setAccessibleName(text);
}

void LineRecording::chooseFileAndStart()
{
    QFileDialog dialog(m_window, QStringLiteral("Record to File"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Recording appends to a file that is there: nothing is replaced.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    QStringList filters;
    for (const Kind &kind : kKinds)
        filters << QLatin1String(kind.filter);
    dialog.setNameFilters(filters);
    // Offers a name built from the current time with a .txt suffix.
    dialog.selectFile(QDateTime::currentDateTime().toString(
                          QStringLiteral("'recording-'yyyy-MM-dd-HHmmss")) +
                      QStringLiteral(".txt"));
    if (m_dialogShown)
        m_dialogShown(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // A filter matching no kind leaves plain text.
    SaveFormat chosen = SaveFormat::PlainText;
    for (const Kind &kind : kKinds)
        if (dialog.selectedNameFilter() == QLatin1String(kind.filter))
            chosen = kind.format;
    // start picks the kind from the name's suffix when it has a known one, and uses the chosen
    // filter's kind otherwise.
    if (const QString error = start(dialog.selectedFiles().constFirst(), chosen);
        !error.isEmpty())
        ShowError(error);
}
