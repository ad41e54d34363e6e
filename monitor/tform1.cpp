#include "tform1.h"

#include "find_bar.h"
#include "line_delegate.h"
#include "line_list_view.h"
#include "line_model.h"
#include "message_box.h"
#include "receiver.h"
#include "show_error.h"
#include "ui_tform1.h"

#include <numedit/exception.h>
#include <numedit/form_reading_scope.h>
#include <numedit/tnumedit.h>

#include <QAction>
#include <QBoxLayout>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QProgressDialog>
#include <QScreen>
#include <QSettings>
#include <QShortcut>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <malloc.h>
#include <netinet/in.h>
#include <new>
#include <sys/socket.h>
#include <system_error>
#include <utility>

namespace
{

constexpr auto kCloseGrace = std::chrono::milliseconds(200);
// The counts change with every datagram; four times a second is as fast as anyone reads them.
constexpr int kCountsMs = 250;
// Freeing this much makes the GUI thread trim malloc's heaps (a few ms at most).
constexpr std::size_t kTrimAfterBytes = 16 * 1024 * 1024;
// The find's share of the GUI thread: a slice this long, then the event loop has its turn.
constexpr auto kFindSlice = std::chrono::milliseconds(8);
// A save that takes longer than this shows its progress.
constexpr int kSaveProgressAfterMs = 400;

const QString kArrivalTimeKey = QStringLiteral("lines/showArrivalTime");
const QString kSplitLinesKey = QStringLiteral("lines/splitAtLineBreaks");
const QString kRemoveColoursKey = QStringLiteral("lines/removeColourCodes");
const QString kMatchCaseKey = QStringLiteral("find/matchCase");

// The port field's value truncated toward zero; its low 16 bits are the port.
std::uint16_t portFromValue(double value)
{
    if (!std::isfinite(value))
        return 0;
    double low = std::fmod(std::trunc(value), 65536.0); // exact, also beyond 32 bits
    if (low < 0)
        low += 65536.0;
    return static_cast<std::uint16_t>(low);
}

// The calling thread's CPU time so far, in ms.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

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
    m_shared->setContact(
        this, [this] { linesArrived(); }, [this] { receiverEnded(); });

    m_model = new LineModel(this);
    m_ui->lb1->setModel(m_model);
    auto *copy = new QAction(QStringLiteral("Copy"), m_ui->lb1);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] { copySelectedLine(); });
    m_ui->lb1->addAction(copy);
    m_ui->lb1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_ui->lb1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { showLineMenu(at); });
    // Said when memory has run out, so it is made now.
    tk::prepareErrorBox(this, refusedLineMessage(), QStringLiteral("Error"));

    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] { showLines(); });
    m_sinceShown.start();
    m_countsTimer.setSingleShot(true);
    connect(&m_countsTimer, &QTimer::timeout, this, [this] { showCounts(); });
    showCounts();

    // toggled, not clicked: every change of the box's state counts, also a programmatic one.
    connect(m_ui->cbListen, &QCheckBox::toggled, this,
            [this] { guarded([this] { cbListenClick(); }); });
    connect(m_ui->btnClear, &QPushButton::clicked, this,
            [this] { guarded([this] { btnClearClick(); }); });

    makeLineActions();
}

void TForm1::makeLineActions()
{
    // The list gets a pane of its own, so that the held marker and the find strip sit below
    // it; both hidden, the list fills the pane as it filled its place in the form.
    auto *pane = new QWidget(this);
    pane->setObjectName(QStringLiteral("linesPane"));
    auto *paneLayout = new QVBoxLayout;
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);
    delete layout()->replaceWidget(m_ui->lb1, pane);
    pane->setLayout(paneLayout);
    paneLayout->addWidget(m_ui->lb1, 1);
    m_heldMarker = new QLabel(pane);
    m_heldMarker->setObjectName(QStringLiteral("heldMarker"));
    m_heldMarker->setTextFormat(Qt::PlainText);
    m_heldMarker->setContentsMargins(6, 2, 6, 2);
    m_heldMarker->setAutoFillBackground(true);
    m_heldMarker->setBackgroundRole(QPalette::ToolTipBase);
    m_heldMarker->setForegroundRole(QPalette::ToolTipText);
    m_heldMarker->hide();
    paneLayout->addWidget(m_heldMarker);
    m_findBar = new FindBar(pane);
    m_findBar->hide();
    paneLayout->addWidget(m_findBar);
    m_delegate = qobject_cast<LineDelegate *>(m_ui->lb1->itemDelegate());

    const auto action = [this](const QString &text, QList<QKeySequence> keys, auto &&triggered) {
        auto *a = new QAction(text, this);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, triggered);
        addAction(a);
        return a;
    };
    m_findAction =
        action(QStringLiteral("Find\u2026"), {QKeySequence::Find}, [this] { openFind(); });
    m_findNextAction = action(QStringLiteral("Find Next"), {QKeySequence(Qt::Key_F3)},
                              [this] { m_findBar->isHidden() ? openFind() : findNext(); });
    m_findPreviousAction =
        action(QStringLiteral("Find Previous"), {QKeySequence(Qt::SHIFT | Qt::Key_F3)},
               [this] { m_findBar->isHidden() ? openFind() : findPrevious(); });
    m_holdAction = action(QStringLiteral("Hold"),
                          {QKeySequence(Qt::Key_Pause), QKeySequence(Qt::Key_ScrollLock)},
                          [this](bool on) { setHeld(on); });
    m_holdAction->setCheckable(true);
    m_saveAction = action(QStringLiteral("Save Lines\u2026"), {QKeySequence::Save},
                          [this] { chooseFileAndSave(false); });
    m_saveSelectedAction = action(QStringLiteral("Save Selected Lines\u2026"), {},
                                  [this] { chooseFileAndSave(true); });

    QSettings settings;
    const auto option = [&](const QString &text, const QString &key, auto &&toggled) {
        QAction *a = action(text, {}, [] {});
        a->setCheckable(true);
        a->setChecked(settings.value(key, false).toBool());
        connect(a, &QAction::toggled, this, [key, toggled](bool on) {
            QSettings().setValue(key, on);
            toggled(on);
        });
        return a;
    };
    m_arrivalTimeAction =
        option(QStringLiteral("Show Arrival Time"), kArrivalTimeKey, [this](bool on) {
            m_delegate->setShowArrivalTime(on);
            static_cast<LineListView *>(m_ui->lb1)->refreshRows();
        });
    m_splitLinesAction = option(QStringLiteral("Split at Line Breaks"), kSplitLinesKey,
                                [this](bool) { applyLineFormat(); });
    m_removeColoursAction = option(QStringLiteral("Remove Colour Codes"), kRemoveColoursKey,
                                   [this](bool) { applyLineFormat(); });
    m_delegate->setShowArrivalTime(m_arrivalTimeAction->isChecked());
    applyLineFormat();

    m_findBar->setMatchCase(settings.value(kMatchCaseKey, false).toBool());
    connect(m_findBar, &FindBar::searchChanged, this, [this] {
        QSettings().setValue(kMatchCaseKey, m_findBar->matchCase());
        restartFind();
    });
    connect(m_findBar, &FindBar::nextRequested, this, [this] { findNext(); });
    connect(m_findBar, &FindBar::previousRequested, this, [this] { findPrevious(); });
    connect(m_findBar, &FindBar::closeRequested, this, [this] { closeFind(); });
    // Esc closes the strip from the list too.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), pane);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (!m_findBar->isHidden())
            closeFind();
    });
    m_findTimer.setSingleShot(true);
    connect(&m_findTimer, &QTimer::timeout, this, [this] { continueFind(); });
    m_saveTimer.setInterval(50);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { checkSave(); });
}

void TForm1::applyLineFormat()
{
    m_shared->setLineFormat({m_splitLinesAction->isChecked(), m_removeColoursAction->isChecked()});
}

TForm1::~TForm1()
{
    // A save under way is let finish: the user asked for the file.
    if (m_save && m_save->thread.joinable())
        m_save->thread.join();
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

void TForm1::setHeldBytesLimit(std::size_t bytes)
{
    m_shared->setHeldBytesLimit(bytes);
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
    showCounts();
}

SocketDescriptor TForm1::OpenSocket()
{
    m_boundPort = 0;
    // One IPv6 socket that takes IPv4 too, so both families arrive on the port in the order
    // they came. Where the system has no IPv6 at all, IPv4 alone, as before.
    int family = AF_INET6;
    SocketDescriptor socket(m_ipv6Unavailable ? (errno = EAFNOSUPPORT, -1)
                                              : ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.isValid()) {
        const int off = 0;
        if (::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) < 0)
            socket.close(); // IPv6 alone would lose every IPv4 sender: take IPv4 instead
    } else if (errno != EAFNOSUPPORT) {
        ShowError(QStringLiteral("Socket Failed"));
        return socket;
    }
    if (!socket.isValid()) {
        family = AF_INET;
        socket = SocketDescriptor(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!socket.isValid()) {
            ShowError(QStringLiteral("Socket Failed"));
            return socket;
        }
    }
    // The receive time and the drop count come with each datagram. Without them lines still
    // arrive, timed when the receive thread takes them and with no drops counted.
    const int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);

    // Throws when the field cannot be read; the socket is closed on the way out.
    const double value = m_ui->nePort->GetValue();
    const std::uint16_t port = portFromValue(value);
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_ANY);
    v4.sin_port = htons(port);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_any;
    v6.sin6_port = htons(port);
    const int bound =
        family == AF_INET6
            ? ::bind(socket.get(), reinterpret_cast<const sockaddr *>(&v6), sizeof v6)
            : ::bind(socket.get(), reinterpret_cast<const sockaddr *>(&v4), sizeof v4);
    if (bound < 0) {
        const int error = errno;
        ShowError(QStringLiteral("bind failed: %1").arg(error));
        return socket; // open and unbound; the receive thread closes it
    }
    union {
        sockaddr_in v4;
        sockaddr_in6 v6;
    } local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr *>(&local), &length) == 0)
        m_boundPort = ntohs(family == AF_INET6 ? local.v6.sin6_port : local.v4.sin_port);
    return socket;
}

void TForm1::btnClearClick()
{
    m_shared->clearLines();
    showLines();
    showCounts(); // the user asked for it: no waiting for the next turn
}

void TForm1::FormClose()
{
    m_startWhenStopped = false;
    m_shared->requestStop();
    // A receive thread held by an error box is released, sees the request and ends.
    tk::closeAllMessageBoxes();
    m_shared->waitUntilStopped(kCloseGrace);
}

void TForm1::linesArrived()
{
    if (m_frameTimer.isActive())
        return;
    const qint64 since = m_sinceShown.elapsed();
    const int interval = m_pacer.intervalMs();
    if (since >= interval)
        showLines();
    else
        m_frameTimer.start(int(interval - since));
}

void TForm1::showLines()
{
    m_frameTimer.stop();
    const double sinceMs = double(m_sinceShown.nsecsElapsed()) / 1e6;
    m_sinceShown.restart();
    // The work since the last update: mostly that update's layout and paint.
    const double busyAtStart = threadCpuMs();
    const double busyMs = busyAtStart - std::exchange(m_busyAtShown, busyAtStart);
    LineStore::Snapshot snapshot = m_shared->linesForView();
    const std::size_t freed = snapshot.retiredBytes;
    const int added = m_model->apply(snapshot);
    m_pacer.updated(std::size_t(added), sinceMs, busyMs);
    if (added > 0 && !isHeld())
        selectNewest();
    if (!m_findBar->isHidden()) {
        m_finder.setLines(m_model->shownLines(), std::size_t(m_model->rowCount()),
                          m_model->shownClears());
        continueFind();
    }
    if (isHeld())
        updateHeldMarker();
    // Cleared lines are freed here, outside the lock (full blocks go back to the reserve or to
    // the system). Their index pages are malloc's: trimming hands the room they leave back to
    // the system too, so memory drops after every "Clear", not only the first.
    snapshot = {};
    if (freed >= kTrimAfterBytes)
        malloc_trim(0);
    showCountsSoon();
}

void TForm1::showCountsSoon()
{
    if (m_countsTimer.isActive())
        return;
    const qint64 since = m_sinceCounts.isValid() ? m_sinceCounts.elapsed() : kCountsMs;
    if (since >= kCountsMs)
        showCounts();
    else
        m_countsTimer.start(int(kCountsMs - since));
}

void TForm1::showCounts()
{
    m_countsTimer.stop();
    m_sinceCounts.start();
    const QLocale locale;
    const QString received = locale.toString(qulonglong(m_shared->receivedCount()));
    const std::uint64_t droppedCount = m_shared->droppedCount();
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

void TForm1::selectNewest()
{
    const QModelIndex newest = m_model->index(m_model->rowCount() - 1);
    m_ui->lb1->setCurrentIndex(newest);
    m_ui->lb1->scrollTo(newest);
}

bool TForm1::isHeld() const
{
    return m_viewHeld || !m_findBar->isHidden();
}

void TForm1::setHeld(bool held)
{
    const bool wasHeld = isHeld();
    m_viewHeld = held;
    if (m_holdAction->isChecked() != held)
        m_holdAction->setChecked(held);
    holdChanged(wasHeld);
}

void TForm1::holdChanged(bool wasHeld)
{
    if (!wasHeld && isHeld()) {
        // The marker counts what arrives from now on.
        m_storedAtHold = m_shared->storedCount();
        updateHeldMarker();
        m_heldMarker->show();
    } else if (wasHeld && !isHeld()) {
        m_heldMarker->hide();
        showLines(); // what arrived meanwhile, newest selected
        selectNewest();
    }
}

void TForm1::updateHeldMarker()
{
    const std::uint64_t fresh = m_shared->storedCount() - m_storedAtHold;
    m_heldMarker->setText(fresh == 1 ? QStringLiteral("Held \u2013 1 new line")
                                     : QStringLiteral("Held \u2013 %1 new lines").arg(fresh));
}

void TForm1::openFind()
{
    const bool wasHeld = isHeld();
    if (m_findBar->isHidden()) {
        m_findBar->show();
        holdChanged(wasHeld);
        m_delegate->setFinder(&m_finder);
        restartFind();
    }
    m_findBar->textBox()->setFocus(Qt::ShortcutFocusReason);
    m_findBar->textBox()->selectAll();
}

void TForm1::closeFind()
{
    if (m_findBar->isHidden())
        return;
    const bool wasHeld = isHeld();
    m_findTimer.stop();
    m_delegate->setFinder(nullptr);
    m_finder.setText({}, Qt::CaseSensitive);
    m_finder.setLines(nullptr, 0, 0); // lets go of lines a clear dropped
    m_findBar->hide();
    m_ui->lb1->setFocus(Qt::OtherFocusReason);
    m_ui->lb1->viewport()->update();
    holdChanged(wasHeld);
}

void TForm1::restartFind()
{
    m_finder.setText(m_findBar->text(),
                     m_findBar->matchCase() ? Qt::CaseSensitive : Qt::CaseInsensitive);
    m_finder.setLines(m_model->shownLines(), std::size_t(m_model->rowCount()),
                      m_model->shownClears());
    // The first match from the selected line on is selected as soon as it is found.
    const QModelIndex current = m_ui->lb1->currentIndex();
    m_jumpFrom = current.isValid() ? current.row() : 0;
    m_jumpPending = !m_findBar->text().isEmpty();
    continueFind();
    m_ui->lb1->viewport()->update();
}

void TForm1::continueFind()
{
    m_findTimer.stop();
    const std::size_t found = m_finder.matchCount();
    bool complete = true;
    try {
        complete = m_finder.stepUntil(std::chrono::steady_clock::now() + kFindSlice);
    } catch (const std::bad_alloc &) {
        // No memory for more matches: the search ends with those found so far.
        m_finder.setLines(nullptr, 0, 0);
        m_jumpPending = false;
        m_findBar->setCount(QStringLiteral("Out of memory"));
        m_ui->lb1->viewport()->update();
        return;
    }
    if (m_jumpPending) {
        if (const auto row = m_finder.nextMatch(m_jumpFrom - 1)) {
            m_jumpPending = false;
            selectRow(*row);
        } else if (complete) {
            m_jumpPending = false;
        }
    }
    if (m_finder.matchCount() != found)
        m_ui->lb1->viewport()->update();
    updateFindCount();
    if (!complete)
        m_findTimer.start(0); // the rest after the events that are waiting
}

void TForm1::updateFindCount()
{
    if (m_finder.text().isEmpty()) {
        m_findBar->setCount({});
        return;
    }
    const std::size_t total = m_finder.matchCount();
    const QString more = m_finder.isComplete() ? QString() : QStringLiteral("\u2026");
    if (total == 0) {
        m_findBar->setCount(m_finder.isComplete() ? QStringLiteral("No matches") : more);
        return;
    }
    const QModelIndex current = m_ui->lb1->currentIndex();
    const auto at =
        current.isValid() ? m_finder.matchIndex(std::size_t(current.row())) : std::nullopt;
    m_findBar->setCount(at ? QStringLiteral("%1 of %2%3").arg(*at + 1).arg(total).arg(more)
                           : QStringLiteral("%1 matches%2").arg(total).arg(more));
}

void TForm1::selectRow(std::size_t row)
{
    const QModelIndex index = m_model->index(int(row));
    m_ui->lb1->setCurrentIndex(index);
    m_ui->lb1->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TForm1::findNext()
{
    const QModelIndex current = m_ui->lb1->currentIndex();
    m_jumpPending = false;
    if (const auto row = m_finder.nextMatch(current.isValid() ? current.row() : -1))
        selectRow(*row);
    updateFindCount();
}

void TForm1::findPrevious()
{
    const QModelIndex current = m_ui->lb1->currentIndex();
    m_jumpPending = false;
    if (const auto row =
            m_finder.previousMatch(current.isValid() ? current.row() : m_model->rowCount()))
        selectRow(*row);
    updateFindCount();
}

void TForm1::chooseFileAndSave(bool selectedOnly)
{
    if (m_save)
        return;
    const QString plain = QStringLiteral("Plain text, one line a row (*.txt)");
    const QString tabs = QStringLiteral("Tab-separated: arrival time, sender, line (*.tsv *.txt)");
    QString filter = plain;
    const QString fileName = QFileDialog::getSaveFileName(
        this, selectedOnly ? QStringLiteral("Save Selected Lines") : QStringLiteral("Save Lines"),
        QString(), plain + QStringLiteral(";;") + tabs, &filter);
    if (fileName.isEmpty())
        return;
    saveLines(fileName, filter == tabs ? SaveFormat::TabSeparated : SaveFormat::PlainText,
              selectedOnly);
}

bool TForm1::saveLines(const QString &fileName, SaveFormat format, bool selectedOnly)
{
    if (m_save)
        return false;
    SaveJob job;
    job.fileName = fileName;
    job.format = format;
    // What the list shows now; lines never move, so the thread reads them without the lock.
    job.lines = m_model->shownLines();
    job.count = std::size_t(m_model->rowCount());
    if (selectedOnly) {
        std::vector<std::uint32_t> rows;
        for (const QModelIndex &index : m_ui->lb1->selectionModel()->selectedRows())
            rows.push_back(std::uint32_t(index.row()));
        std::sort(rows.begin(), rows.end());
        job.rows = std::move(rows);
    }
    auto task = std::make_unique<SaveTask>();
    SaveTask *t = task.get();
    try {
        task->thread = std::thread([t, job = std::move(job)] {
            try {
                t->result = ::saveLines(job, [t](std::size_t done, std::size_t total) {
                    t->done.store(done, std::memory_order_relaxed);
                    t->total.store(total, std::memory_order_relaxed);
                    return !t->cancel.load(std::memory_order_relaxed);
                });
            } catch (const std::exception &) {
                // QSaveFile discards its temporary file when it goes.
                t->result.status = SaveResult::Status::Failed;
                t->result.error = QStringLiteral("Could not save \"%1\": out of memory")
                                      .arg(QDir::toNativeSeparators(job.fileName));
            }
            t->finished.store(true, std::memory_order_release);
        });
    } catch (const std::system_error &error) {
        tk::errorBox(
            QStringLiteral("Could not save \"%1\": %2")
                .arg(QDir::toNativeSeparators(fileName), QString::fromLocal8Bit(error.what())),
            QStringLiteral("Error"));
        return true;
    }
    m_save = std::move(task);
    m_saveAction->setEnabled(false);
    m_saveSelectedAction->setEnabled(false);
    m_saveTimer.start();
    return true;
}

void TForm1::checkSave()
{
    if (!m_save)
        return;
    if (!m_save->finished.load(std::memory_order_acquire)) {
        // Progress only where it takes more than a moment.
        if (!m_saveProgress) {
            m_saveProgress = new QProgressDialog(QStringLiteral("Saving lines\u2026"),
                                                 QStringLiteral("Cancel"), 0, 1000, this);
            m_saveProgress->setObjectName(QStringLiteral("saveProgress"));
            m_saveProgress->setWindowModality(Qt::NonModal);
            m_saveProgress->setMinimumDuration(kSaveProgressAfterMs);
            m_saveProgress->setAutoClose(false);
            m_saveProgress->setAutoReset(false);
            connect(m_saveProgress, &QProgressDialog::canceled, this, [this] {
                if (m_save)
                    m_save->cancel.store(true, std::memory_order_relaxed);
            });
        }
        const std::size_t total = m_save->total.load(std::memory_order_relaxed);
        const std::size_t done = m_save->done.load(std::memory_order_relaxed);
        m_saveProgress->setValue(total ? int(done * 1000 / total) : 0);
        return;
    }
    m_saveTimer.stop();
    m_save->thread.join();
    const SaveResult result = m_save->result;
    m_save.reset();
    if (m_saveProgress) {
        m_saveProgress->deleteLater();
        m_saveProgress = nullptr;
    }
    m_saveAction->setEnabled(true);
    m_saveSelectedAction->setEnabled(true);
    if (result.status == SaveResult::Status::Failed)
        tk::errorBox(result.error, QStringLiteral("Error"));
}

void TForm1::receiverEnded()
{
    showCounts();
    if (m_startWhenStopped && m_ui->cbListen->isChecked() &&
        !m_shared->flags().test(ListenerFlags::Running)) {
        m_startWhenStopped = false;
        guarded([this] { startListening(); });
    }
}

void TForm1::copySelectedLine()
{
    const QModelIndex current = m_ui->lb1->currentIndex();
    if (current.isValid())
        QGuiApplication::clipboard()->setText(m_model->lineText(current.row()));
}

void TForm1::showLineMenu(const QPoint &at)
{
    // What "Copy" copies is decided now: lines keep arriving while the menu is open, and each
    // view update selects the newest line. A right-click inside the selection copies the
    // selection, anywhere else the row under the pointer.
    QListView *list = m_ui->lb1;
    const QModelIndex clicked = list->indexAt(at);
    QModelIndexList rows;
    if (clicked.isValid() && !list->selectionModel()->isSelected(clicked))
        rows.append(clicked);
    else
        rows = list->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    QStringList texts;
    for (const QModelIndex &row : rows)
        texts.append(m_model->lineText(row.row()));
    const QString text = texts.join(QLatin1Char('\n'));

    auto *menu = new QMenu(list);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("lineMenu"));
    QAction *copy = menu->addAction(QStringLiteral("Copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(!rows.isEmpty());
    connect(copy, &QAction::triggered, this,
            [text] { QGuiApplication::clipboard()->setText(text); });
    menu->addSeparator();
    menu->addAction(m_findAction);
    menu->addAction(m_holdAction);
    menu->addAction(m_saveAction);
    menu->addAction(m_saveSelectedAction);
    m_saveSelectedAction->setEnabled(!m_save && list->selectionModel()->hasSelection());
    menu->addSeparator();
    menu->addAction(m_arrivalTimeAction);
    menu->addAction(m_splitLinesAction);
    menu->addAction(m_removeColoursAction);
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
