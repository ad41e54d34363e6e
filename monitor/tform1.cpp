#include "tform1.h"

#include "colour_codes_choice.h"
#include "filter_bar.h"
#include "line_delegate.h"
#include "line_feed.h"
#include "line_filter_controller.h"
#include "line_find_controller.h"
#include "line_highlights.h"
#include "line_list_view.h"
#include "line_model.h"
#include "line_pane.h"
#include "line_recording.h"
#include "line_saver.h"
#include "listen_socket.h"
#include "message_box.h"
#include "paced_call.h"
#include "receiver.h"
#include "severity_display.h"
#include "remembered_options.h"
#include "show_error.h"
#include "ui_tform1.h"

#include <numedit/exception.h>
#include <numedit/form_reading_scope.h>
#include <numedit/tnumedit.h>

#include <QAction>
#include <QBoxLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <QShortcut>

#include <utility>

namespace
{

constexpr auto kCloseGrace = std::chrono::milliseconds(200);
// The counts change with every datagram; four times a second is as fast as anyone reads them.
constexpr int kCountsMs = 250;

const QString kArrivalTimeKey = QStringLiteral("lines/showArrivalTime");
const QString kSplitLinesKey = QStringLiteral("lines/splitAtLineBreaks");
const QString kLongDatagramsKey = QStringLiteral("lines/acceptLongDatagrams");

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::Form1>())
{
    {
        tk::FormReadingScope form;
        m_ui->setupUi(this);
    }
    // The window opens with the focus where the tab order starts.
    m_ui->nePort->setFocus(Qt::OtherFocusReason);
    m_shared = std::make_shared<ReceiverShared>(m_ui->neCycle->valueSource());

    m_model = new LineModel(this);
    m_ui->lb1->setModel(m_model);
    m_ui->lb1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_ui->lb1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { showLineMenu(at); });
    // Said when memory has run out, so it is made now.
    tk::prepareErrorBox(this, refusedLineMessage(), QStringLiteral("Error"));

    m_counts = new PacedCall([this] { showCounts(); }, this);
    m_counts->runNow();

    // toggled, not clicked: every change of the box's state counts, also a programmatic one.
    connect(m_ui->cbListen, &QCheckBox::toggled, this,
            [this] { guarded([this] { cbListenClick(); }); });
    connect(m_ui->btnClear, &QPushButton::clicked, this,
            [this] { guarded([this] { btnClearClick(); }); });

    makeLineFeatures();
    makeLineActions();
    m_shared->setContact(
        this, [this] { m_feed->linesArrived(); }, [this] { receiverEnded(); });
}

void TForm1::makeLineFeatures()
{
    m_delegate = qobject_cast<LineDelegate *>(m_ui->lb1->itemDelegate());
    m_pane = new LinePane(m_ui->lb1, this);
    m_pane->setStoredCount([shared = m_shared.get()] { return shared->lines().storedCount(); });

    m_feed = new LineFeed([shared = m_shared.get()] { return shared->linesForView(); }, m_model,
                          this);
    m_find = new LineFindController(m_pane, m_model, m_delegate, this);
    m_highlights = new LineHighlights(this, m_ui->lb1, m_delegate);
    m_saver = new LineSaver(m_model, m_ui->lb1, this);
    m_recording = new LineRecording(m_shared->lines(), this);
    if (auto *below = qobject_cast<QBoxLayout *>(m_pane->layout()))
        below->addWidget(m_recording->marker());
    m_filter = new LineFilterController(m_pane, m_model, this);
    connect(m_feed, &LineFeed::updated, this, [this](int added) { linesShown(added); });
    // Rows the filter found in its own slices, between view updates.
    connect(m_filter, &LineFilterController::rowsShown, this, [this](int added) {
        m_pane->linesShown(added);
        m_find->linesShown();
    });
    // Released: what arrived meanwhile is shown before the pane selects the newest line.
    connect(m_pane, &LinePane::heldChanged, this, [this](bool held) {
        if (!held)
            m_feed->update();
    });

    // Esc lets go of a range of lines first, then closes the strip, from the list too.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_pane);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_filter->isOpen() && m_pane->filterBar()->isAncestorOf(QApplication::focusWidget()))
            m_filter->close(); // the filter stays on
        else if (m_pane->isRangeHeld())
            m_pane->releaseRange();
        else
            m_find->close();
    });
}

void TForm1::makeLineActions()
{
    const auto action = [this](const QString &text, QList<QKeySequence> keys, auto &&triggered) {
        auto *a = new QAction(text, this);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, triggered);
        addAction(a);
        return a;
    };
    m_findAction = action(QStringLiteral("Find\u2026"), {QKeySequence::Find},
                          [this] { m_find->open(); });
    action(QStringLiteral("Find Next"), {QKeySequence(Qt::Key_F3)},
           [this] { m_find->isOpen() ? m_find->next() : m_find->open(); });
    action(QStringLiteral("Find Previous"), {QKeySequence(Qt::SHIFT | Qt::Key_F3)},
           [this] { m_find->isOpen() ? m_find->previous() : m_find->open(); });
    m_holdAction = action(QStringLiteral("Hold"),
                          {QKeySequence(Qt::Key_Pause), QKeySequence(Qt::Key_ScrollLock)},
                          [this](bool on) { m_pane->setUserHold(on); });
    m_holdAction->setCheckable(true);
    m_saveAction = action(QStringLiteral("Save Lines\u2026"), {QKeySequence::Save},
                          [this] { m_saver->chooseFileAndSave(false); });
    m_saveSelectedAction = action(QStringLiteral("Save Selected Lines\u2026"), {},
                                  [this] { m_saver->chooseFileAndSave(true); });
    m_saveAllAction = action(QStringLiteral("Save All Lines\u2026"), {}, [this] {
        m_saver->chooseFileAndSave(LineSaver::Scope::AllLines);
    });
    connect(m_saver, &LineSaver::busyChanged, this, [this](bool busy) {
        m_saveAction->setEnabled(!busy);
        m_saveSelectedAction->setEnabled(!busy);
        m_saveAllAction->setEnabled(!busy);
    });
    m_filterAction = action(QStringLiteral("Filter\u2026"), {QKeySequence(Qt::CTRL | Qt::Key_L)},
                            [this] { m_filter->open(); });

    const auto option = [this](const QString &text, const QString &key, auto &&toggled) {
        return rememberedOptionAction(this, text, key, toggled);
    };
    m_arrivalTimeAction =
        option(QStringLiteral("Show Arrival Time"), kArrivalTimeKey, [this](bool on) {
            m_delegate->setShowArrivalTime(on);
            static_cast<LineListView *>(m_ui->lb1)->refreshRows();
        });
    m_splitLinesAction = option(QStringLiteral("Split at Line Breaks"), kSplitLinesKey,
                                [this](bool) { applyLineFormat(); });
    m_colourCodes = new ColourCodesChoice(this);
    connect(m_colourCodes, &ColourCodesChoice::changed, this, [this] { applyLineFormat(); });
    m_longDatagramsAction = option(QStringLiteral("Accept Long Datagrams"), kLongDatagramsKey,
                                   [this](bool) { applyLineFormat(); });
    m_delegate->setShowArrivalTime(m_arrivalTimeAction->isChecked());
    m_severity = new SeverityDisplay(m_delegate, m_model, static_cast<LineListView *>(m_ui->lb1),
                                     this);
    applyLineFormat();
}

void TForm1::applyLineFormat()
{
    LineFormat format{m_splitLinesAction->isChecked(), false, m_longDatagramsAction->isChecked()};
    m_colourCodes->applyTo(format);
    m_shared->lines().setLineFormat(format);
}

TForm1::~TForm1()
{
    // A save under way is let finish (the saver waits for it as it goes): the user asked for
    // the file.
    delete m_saver;
    // Before the line list can go: the recording is detached from it and its file closed.
    delete m_recording;
    m_recording = nullptr;
    m_shared->clearContact();
    m_shared->requestStop();
}

TNumEdit *TForm1::nePort() const
{
    return m_ui->nePort;
}
QCheckBox *TForm1::cbListen() const
{
    return m_ui->cbListen;
}
QPushButton *TForm1::btnClear() const
{
    return m_ui->btnClear;
}
TNumEdit *TForm1::neCycle() const
{
    return m_ui->neCycle;
}
QListView *TForm1::lb1() const
{
    return m_ui->lb1;
}
QLabel *TForm1::lblReceived() const
{
    return m_ui->lblReceived;
}
QLabel *TForm1::lblDropped() const
{
    return m_ui->lblDropped;
}
QLabel *TForm1::lblListening() const
{
    return m_ui->lblListening;
}

template <typename F> void TForm1::guarded(F &&handler)
{
    try {
        handler();
    } catch (const tk::Exception &error) {
        tk::showException(error);
    }
}

void TForm1::cbListenClick()
{
    // One load: a stopping thread may end at any moment, and two looks could see Running from
    // before its end and StopRequest from after it. Only this thread sets either bit, so what
    // the load saw can change only by the thread ending, which it then reports through
    // receiverEnded().
    const std::uint32_t bits = m_shared->flags().load();
    if (m_flagsRead)
        m_flagsRead();
    const bool running = bits & ListenerFlags::Running;
    const bool stopping = running && (bits & ListenerFlags::StopRequest);
    if (!m_ui->cbListen->isChecked()) {
        m_startWhenStopped = false;
        // Only a running thread clears a stop request; raising one otherwise would stop the
        // next thread at its first pass.
        if (running && !stopping)
            m_shared->requestStop();
        return;
    }
    if (running) {
        // The previous thread is still stopping: listen as soon as it has ended.
        if (stopping)
            m_startWhenStopped = true;
        return;
    }
    startListening();
}

void TForm1::startListening()
{
    SocketDescriptor socket;
    try {
        socket = OpenSocket();
    } catch (const tk::Exception &) {
        // The port does not read as a number: nothing listens, so the box must not say so.
        m_ui->cbListen->setChecked(false);
        throw;
    }
    try {
        m_shared->startThread(std::move(socket)); // the receive thread owns it now
    } catch (const std::system_error &error) {
        m_boundPort = 0;
        m_ui->cbListen->setChecked(false);
        ShowError(
            QStringLiteral("Unable to start the receive thread: %1").arg(error.code().value()));
    }
    m_counts->runNow();
}

SocketDescriptor TForm1::OpenSocket()
{
    m_boundPort = 0;
    ListenSocket socket;
    if (socket.open(m_ipv6Unavailable ? ListenSocket::Families::Ipv4Only
                                      : ListenSocket::Families::Both) != 0) {
        ShowError(QStringLiteral("Socket Failed"));
        return socket.release();
    }
    // Throws when the field cannot be read; the socket is closed on the way out.
    const double value = m_ui->nePort->GetValue();
    if (const int error = socket.bind(portFromValue(value))) {
        ShowError(QStringLiteral("bind failed: %1").arg(error));
        return socket.release(); // open and unbound; the receive thread closes it
    }
    m_boundPort = socket.boundPort();
    return socket.release();
}

void TForm1::btnClearClick()
{
    m_shared->lines().clearLines();
    m_feed->update();
    m_counts->runNow(); // the user asked for it: no waiting for the next turn
}

void TForm1::FormClose()
{
    m_startWhenStopped = false;
    m_shared->requestStop();
    // A receive thread held by an error box is released, sees the request and ends.
    tk::closeAllMessageBoxes();
    m_shared->waitUntilStopped(kCloseGrace);
}

void TForm1::linesShown(int added)
{
    m_filter->linesShown();
    m_pane->linesShown(added);
    m_find->linesShown();
    m_counts->request(kCountsMs);
}

void TForm1::showCounts()
{
    const QLocale locale;
    const QString received = locale.toString(qulonglong(m_shared->lines().receivedCount()));
    const std::uint64_t droppedCount = m_shared->lines().droppedCount();
    const QString dropped = locale.toString(qulonglong(droppedCount));
    // While a receive thread runs with a bound socket. Port 0 or an empty field let the system
    // choose: this is where the user learns which port it chose.
    const bool listening = m_boundPort > 0 && m_shared->flags().test(ListenerFlags::Running);
    const QString port = QString::number(m_boundPort);

    m_ui->lblReceived->setText(QStringLiteral("Received\n%1").arg(received));
    m_ui->lblReceived->setAccessibleName(QStringLiteral("Lines received: %1").arg(received));
    m_ui->lblDropped->setText(QStringLiteral("Dropped\n%1").arg(dropped));
    m_ui->lblDropped->setAccessibleName(QStringLiteral("Datagrams dropped: %1").arg(dropped));
    // Red once something was lost (the fields' error colour): the one count that needs a look.
    const bool lost = droppedCount > 0;
    if (lost != m_dropsShownLost) {
        m_dropsShownLost = lost;
        QPalette palette = m_ui->Panel1->palette();
        if (lost)
            palette.setColor(QPalette::WindowText,
                             resolveColor(m_ui->nePort->errorColor(), palette));
        m_ui->lblDropped->setPalette(palette);
    }
    const QString where =
        listening ? QStringLiteral("Listening on\n%1").arg(port) : QStringLiteral("Not listening");
    m_ui->lblListening->setText(where);
    m_ui->lblListening->setAccessibleName(
        listening ? QStringLiteral("Listening on port %1").arg(port) : where);
}

void TForm1::receiverEnded()
{
    m_counts->runNow();
    if (m_startWhenStopped && m_ui->cbListen->isChecked() &&
        !m_shared->flags().test(ListenerFlags::Running)) {
        m_startWhenStopped = false;
        guarded([this] { startListening(); });
    }
}

void TForm1::showLineMenu(const QPoint &at)
{
    // What "Copy" copies is decided now: lines keep arriving while the menu is open, and each
    // view update selects the newest line.
    QListView *list = m_ui->lb1;
    const LineCopy lines = m_pane->copyAt(at);
    auto *menu = new QMenu(list);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("lineMenu"));
    QAction *copy = menu->addAction(QStringLiteral("Copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(!lines.isEmpty());
    connect(copy, &QAction::triggered, this, [lines] { LinePane::copyToClipboard(lines); });
    menu->addSeparator();
    menu->addAction(m_findAction);
    menu->addAction(m_filterAction);
    m_filter->addSenderEntries(menu, at);
    menu->addAction(m_filter->collapseAction());
    menu->addSeparator();
    menu->addAction(m_holdAction);
    // While filtered, "Save Lines…" saves the lines shown, and all of them are a choice too.
    const bool filtered = m_filter->isFiltering();
    m_saveAction->setText(filtered ? QStringLiteral("Save Shown Lines\u2026")
                                   : QStringLiteral("Save Lines\u2026"));
    menu->addAction(m_saveAction);
    if (filtered)
        menu->addAction(m_saveAllAction);
    menu->addAction(m_saveSelectedAction);
    menu->addAction(m_recording->menuAction());
    m_saveSelectedAction->setEnabled(!m_saver->isBusy() && list->selectionModel()->hasSelection());
    menu->addSeparator();
    menu->addAction(m_arrivalTimeAction);
    m_severity->addMenuEntries(menu);
    menu->addAction(m_splitLinesAction);
    menu->addMenu(m_colourCodes->menu());
    menu->addAction(m_longDatagramsAction);
    m_highlights->addMenuEntries(menu, list->indexAt(at));
    menu->popup(list->viewport()->mapToGlobal(at));
}

void TForm1::keyPressEvent(QKeyEvent *event)
{
    // Qt's shortcuts never take Scroll Lock (it counts as a modifier there), so it reaches
    // the window as a key that no control used.
    if (event->key() == Qt::Key_ScrollLock && event->modifiers() == Qt::NoModifier) {
        m_holdAction->trigger();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

void TForm1::showEvent(QShowEvent *event)
{
    if (!m_centred) {
        m_centred = true;
        if (QScreen *s = screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(s->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QWidget::showEvent(event);
}
