#pragma once

#include "socket_descriptor.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace Ui
{
class Form1;
}
class ColourCodesChoice;
class LineDelegate;
class LineFeed;
class LineFilterController;
class LineFindController;
class LineHighlights;
class LineModel;
class LinePane;
class LineRecording;
class LineSaver;
class PacedCall;
class QAction;
class QCheckBox;
class QLabel;
class QListView;
class QPushButton;
class ReceiverShared;
class SeverityDisplay;
class TNumEdit;

// The main window: the list of received lines and the panel with the port field, "Listen",
// "Clear", the cycle field and the counts. Built from its stored form; one handler per user
// event. The features around the list are objects of their own that the window wires up: the
// pane (list, held marker, find strip), find, save and the feed of view updates.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    TNumEdit *nePort() const;
    QCheckBox *cbListen() const;
    QPushButton *btnClear() const;
    TNumEdit *neCycle() const;
    QListView *lb1() const;
    // The counts below the cycle field: lines received, datagrams dropped, the bound port.
    QLabel *lblReceived() const;
    QLabel *lblDropped() const;
    QLabel *lblListening() const;

    LineModel *lines() const { return m_model; }
    ReceiverShared &receiver() const { return *m_shared; }
    LinePane *pane() const { return m_pane; }
    LineFindController *find() const { return m_find; }
    LineFilterController *filter() const { return m_filter; }
    LineSaver *saver() const { return m_saver; }
    LineRecording *recording() const { return m_recording; }
    LineFeed *lineFeed() const { return m_feed; }
    SeverityDisplay *severity() const { return m_severity; }
    // The UDP port the last socket was bound to (0 when none), e.g. after the system chose it.
    int boundPort() const { return m_boundPort; }

    // The handlers.
    void cbListenClick();
    void btnClearClick();
    void FormClose();
    // Makes the listening socket and binds it to the port field's port. Failures are shown; the
    // socket is then none (it could not be made) or unbound. Throws tk::EConvertError when the
    // port field does not read as a number, and closes the socket then.
    SocketDescriptor OpenSocket();

    // Test seams. OpenSocket finds IPv6 missing, as on a system started without it. The hook
    // runs in cbListenClick right after the listener flags were read, so that a test can let a
    // stopping receive thread end in that very moment.
    void setIpv6Unavailable(bool unavailable) { m_ipv6Unavailable = unavailable; }
    void setFlagsReadHook(std::function<void()> hook) { m_flagsRead = std::move(hook); }

    // The list's context menu entries, with the window's shortcuts; the checkable options are
    // remembered between runs.
    QAction *findAction() const { return m_findAction; }
    QAction *holdAction() const { return m_holdAction; }
    QAction *saveAction() const { return m_saveAction; }
    QAction *saveSelectedAction() const { return m_saveSelectedAction; }
    // "Save All Lines…", in the menu while a filter is on ("Save Lines…" then saves the lines
    // shown).
    QAction *saveAllAction() const { return m_saveAllAction; }
    QAction *filterAction() const { return m_filterAction; }
    QAction *arrivalTimeAction() const { return m_arrivalTimeAction; }
    QAction *splitLinesAction() const { return m_splitLinesAction; }
    ColourCodesChoice *colourCodes() const { return m_colourCodes; }
    LineHighlights *highlights() const { return m_highlights; }
    QAction *longDatagramsAction() const { return m_longDatagramsAction; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void startListening();
    void receiverEnded();
    void makeLineFeatures();
    void makeLineActions();
    void applyLineFormat();
    // After every view update.
    void linesShown(int added);
    // The counts as they are now; m_counts paces them while lines arrive.
    void showCounts();
    // The context menu of the list, at a point of its viewport.
    void showLineMenu(const QPoint &at);
    // Runs a handler; an Exception it raises is shown with the standard error display.
    template <typename F> void guarded(F &&handler);

    std::unique_ptr<Ui::Form1> m_ui; // the stored form names the window Form1
    LineModel *m_model = nullptr;
    std::shared_ptr<ReceiverShared> m_shared;
    int m_boundPort = 0;
    bool m_ipv6Unavailable = false;
    bool m_dropsShownLost = false;
    bool m_startWhenStopped = false; // "Listen" ticked while the previous thread was stopping
    bool m_centred = false;
    std::function<void()> m_flagsRead;

    LineDelegate *m_delegate = nullptr;
    LinePane *m_pane = nullptr;
    LineFeed *m_feed = nullptr;
    LineFindController *m_find = nullptr;
    LineFilterController *m_filter = nullptr;
    LineSaver *m_saver = nullptr;
    LineRecording *m_recording = nullptr;
    SeverityDisplay *m_severity = nullptr;
    QAction *m_findAction = nullptr;
    QAction *m_holdAction = nullptr;
    QAction *m_saveAction = nullptr;
    QAction *m_saveSelectedAction = nullptr;
    QAction *m_saveAllAction = nullptr;
    QAction *m_filterAction = nullptr;
    QAction *m_arrivalTimeAction = nullptr;
    QAction *m_splitLinesAction = nullptr;
    ColourCodesChoice *m_colourCodes = nullptr;
    LineHighlights *m_highlights = nullptr;
    QAction *m_longDatagramsAction = nullptr;
    PacedCall *m_counts = nullptr;
};
