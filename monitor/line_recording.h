#pragma once

#include "line_recorder.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QFileDialog;
class QAction;
class QLabel;
class QWidget;
class ReceivedLines;

// "Record to File…" and "Stop Recording": every line the receiver stores from now on is also
// written to a file by a recorder thread (LineRecorder), and a marker shows the file's name
// and size while it runs. A write error stops recording with one "Error" box naming the file
// and the reason; the list goes on as before.
class LineRecording : public QObject
{
    Q_OBJECT

public:
    // Records what lines stores; the marker and dialogs belong to window.
    LineRecording(ReceivedLines &lines, QWidget *window);
    // Stops recording: what is queued is written, the file synced and closed.
    ~LineRecording() override;

    // The marker shown below the list while recording: "Recording to name – 1.2 MB".
    QLabel *marker() const { return m_marker; }
    // The context menu's entries: "Record to File…", visible while not recording, and "Stop
    // Recording", visible while recording. menuAction() is the one that applies now.
    QAction *startAction() const { return m_startAction; }
    QAction *stopAction() const { return m_stopAction; }
    QAction *menuAction() const { return isRecording() ? m_stopAction : m_startAction; }

    // Rotation and the files kept, for the recordings started from now on.
    void setOptions(const RecordOptions &options) { m_options = options; }
    const RecordOptions &options() const { return m_options; }

    // Asks for a file and a kind, then records.
    void chooseFileAndStart();
    // Records to fileName; the suffix picks the kind as in Save (".txt", ".tsv", ".jsonl";
    // another or none: chosen). Stops a recording under way first. The error ("Could not
    // record to …"), empty when recording started.
    QString start(const QString &fileName, SaveFormat chosen = SaveFormat::PlainText);
    // Writes what is queued and closes the file; an error then shows in an "Error" box.
    void stop();
    bool isRecording() const { return m_recorder != nullptr; }
    RecorderStatus status() const;

    // For tests: called with the dialog just before it opens.
    void setDialogHook(std::function<void(QFileDialog *)> hook) { m_dialogShown = std::move(hook); }
    LineRecorder *recorder() const { return m_recorder.get(); }

Q_SIGNALS:
    void recordingChanged(bool on);

private:
    // The marker brought up to date; a failed recorder stopped and said.
    void check();
    // Detaches and stops the recorder; its error, if any.
    QString finish();

    ReceivedLines &m_lines;
    QWidget *m_window;
    QLabel *m_marker;
    QAction *m_startAction;
    QAction *m_stopAction;
    RecordOptions m_options;
    std::unique_ptr<LineRecorder> m_recorder;
    QTimer m_timer;
    std::function<void(QFileDialog *)> m_dialogShown;
};
