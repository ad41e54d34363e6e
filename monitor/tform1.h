#pragma once

#include "line_finder.h"
#include "line_save.h"
#include "socket_descriptor.h"
#include "view_pacer.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace Ui
{
class Form1;
}
class FindBar;
class LineDelegate;
class LineModel;
class QAction;
class QCheckBox;
class QLabel;
class QProgressDialog;
class QListView;
class QPushButton;
class ReceiverShared;
class TNumEdit;

// The main window: the list of received lines and the panel with the port field, "Listen",
// "Clear" and the cycle field. Built from its stored form; one handler per user event.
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
    // The most memory that held lines may take, in bytes; beyond it datagrams are refused.
    // Half of the machine's memory unless set.
    void setHeldBytesLimit(std::size_t bytes);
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

    // For tests: OpenSocket finds IPv6 missing, as on a system started without it.
    void setIpv6Unavailable(bool unavailable) { m_ipv6Unavailable = unavailable; }
    // For tests: runs in cbListenClick right after the listener flags were read, so that a
    // test can let a stopping receive thread end in that very moment.
    void setFlagsReadHook(std::function<void()> hook) { m_flagsRead = std::move(hook); }

    // Queued calls from the receive thread.
    void linesArrived();
    void receiverEnded();

    // Working with the lines. The actions are the list's context menu entries and carry the
    // window's shortcuts; the checkable ones are remembered between runs.
    QAction *findAction() const { return m_findAction; }
    QAction *holdAction() const { return m_holdAction; }
    QAction *saveAction() const { return m_saveAction; }
    QAction *saveSelectedAction() const { return m_saveSelectedAction; }
    QAction *arrivalTimeAction() const { return m_arrivalTimeAction; }
    QAction *splitLinesAction() const { return m_splitLinesAction; }
    QAction *removeColoursAction() const { return m_removeColoursAction; }
    FindBar *findBar() const { return m_findBar; }
    const LineFinder &finder() const { return m_finder; }
    // Shown while the view is held: "Held – N new lines".
    QLabel *heldMarker() const { return m_heldMarker; }
    // Held by "Hold" or by the open find strip: lines are stored, the view stays put.
    bool isHeld() const;

    void openFind();
    void closeFind();
    void findNext();
    void findPrevious();
    // Saves the list's lines (or the selected ones) to fileName on a thread of its own; a
    // failure is shown in an "Error" box. False when a save is still running.
    bool saveLines(const QString &fileName, SaveFormat format, bool selectedOnly);
    bool isSaving() const { return m_save != nullptr; }
    // The least time between two view updates now, in ms: longer while lines flood in.
    int viewUpdateIntervalMs() const { return m_pacer.intervalMs(); }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void startListening();
    void showLines();
    void makeLineActions();
    void setHeld(bool held);
    // After Hold or the find strip changed: starts the marker, or shows what arrived meanwhile.
    void holdChanged(bool wasHeld);
    void selectNewest();
    void selectRow(std::size_t row);
    void updateHeldMarker();
    void restartFind();
    void continueFind();
    void updateFindCount();
    void chooseFileAndSave(bool selectedOnly);
    void checkSave();
    void applyLineFormat();
    // The counts as they are now; showLines() calls it at most every kCountsMs.
    void showCounts();
    void showCountsSoon();
    void copySelectedLine();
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
    QTimer m_frameTimer;
    QElapsedTimer m_sinceShown;

    LineDelegate *m_delegate = nullptr;
    QLabel *m_heldMarker = nullptr;
    FindBar *m_findBar = nullptr;
    QAction *m_findAction = nullptr;
    QAction *m_findNextAction = nullptr;
    QAction *m_findPreviousAction = nullptr;
    QAction *m_holdAction = nullptr;
    QAction *m_saveAction = nullptr;
    QAction *m_saveSelectedAction = nullptr;
    QAction *m_arrivalTimeAction = nullptr;
    QAction *m_splitLinesAction = nullptr;
    QAction *m_removeColoursAction = nullptr;
    bool m_viewHeld = false;
    std::uint64_t m_storedAtHold = 0;

    LineFinder m_finder;
    QTimer m_findTimer;
    bool m_jumpPending = false; // the first match from m_jumpFrom on is to be selected
    std::ptrdiff_t m_jumpFrom = 0;

    // A save in progress: its thread reports through the atomics, the GUI thread looks.
    struct SaveTask {
        std::atomic<std::size_t> done{0};
        std::atomic<std::size_t> total{0};
        std::atomic<bool> cancel{false};
        std::atomic<bool> finished{false};
        SaveResult result;
        std::thread thread;
    };
    std::unique_ptr<SaveTask> m_save;
    QTimer m_saveTimer;
    QProgressDialog *m_saveProgress = nullptr;
    ViewPacer m_pacer;
    double m_busyAtShown = 0; // the GUI thread's CPU time at the last update, ms
    QTimer m_countsTimer;
    QElapsedTimer m_sinceCounts;
};
