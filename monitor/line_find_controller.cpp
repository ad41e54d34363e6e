/*
 * Searches the lines the model shows, in timed slices of the GUI thread, as the find bar's signals
 * ask. A change of text or match case calls restart, which gives the finder the new text and the
 * model's current lines, marks a jump as pending and runs proceed. Each proceed runs one slice,
 * selects the first match from the jump row once one exists, updates the count and arms a
 * zero-timeout single-shot timer until the search is complete. linesShown hands the finder the
 * model's current lines and continues without starting over; close detaches the finder from the
 * delegate and releases its lines.
 */
#include "line_find_controller.h"

#include "find_bar.h"
#include "line_delegate.h"
#include "line_model.h"
#include "line_pane.h"
#include "remembered_options.h"

#include <QLineEdit>
#include <QListView>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <new>

namespace
{
// The find's share of the GUI thread: a slice this long, then the event loop has its turn.
constexpr auto kFindSlice = std::chrono::milliseconds(8);
// QSettings key for the find bar's match case choice, read at construction and written on each
// search change.
const QString kMatchCaseKey = QStringLiteral("find/matchCase");
} // namespace

LineFindController::LineFindController(LinePane *pane, LineModel *model, LineDelegate *delegate,
                                       QObject *parent)
    : QObject(parent), m_pane(pane), m_model(model), m_delegate(delegate)
{
    FindBar *bar = m_pane->findBar();
    // Match case is remembered between runs.
    bar->setMatchCase(QSettings().value(kMatchCaseKey, false).toBool());
    // Any change of text or match case is written, then the search starts over from the selected
    // row.
    connect(bar, &FindBar::searchChanged, this, [this, bar] {
        rememberOption(kMatchCaseKey, bar->matchCase());
        restart();
    });
    connect(bar, &FindBar::nextRequested, this, [this] { next(); });
    connect(bar, &FindBar::previousRequested, this, [this] { previous(); });
    connect(bar, &FindBar::closeRequested, this, [this] { close(); });
    // Single-shot, so the next slice only runs when proceed re-arms it because the search is not
    // complete.
    m_sliceTimer.setSingleShot(true);
    connect(&m_sliceTimer, &QTimer::timeout, this, [this] { proceed(); });
}

bool LineFindController::isOpen() const
{
    return m_pane->isFindOpen();
}

void LineFindController::open()
{
    // Only a closed strip starts a search; opening it again just refocuses the box and selects its
    // text, leaving the running search and its matches alone.
    if (!isOpen()) {
        m_pane->setFindOpen(true);
        m_delegate->setFinder(&m_finder);
        restart();
    }
    QLineEdit *box = m_pane->findBar()->textBox();
    box->setFocus(Qt::ShortcutFocusReason);
    box->selectAll();
}

void LineFindController::close()
{
    if (!isOpen())
        return;
    m_sliceTimer.stop();
    m_delegate->setFinder(nullptr);
    m_finder.setText({}, Qt::CaseSensitive);
    m_finder.setLines(nullptr, 0, 0); // lets go of lines a clear dropped
    m_pane->list()->setFocus(Qt::OtherFocusReason);
    m_pane->list()->viewport()->update();
    m_pane->setFindOpen(false);
}

void LineFindController::linesShown()
{
    if (!isOpen())
        return;
    // Unlike restart, this keeps the finder's text and any pending jump, so a jump still waiting
    // is carried out when the new lines match.
    m_finder.setLines(m_model->shownLines(), std::size_t(m_model->rowCount()),
                      m_model->shownClears(), m_model->shownRows());
    proceed();
}

void LineFindController::restart()
{
    const FindBar *bar = m_pane->findBar();
    m_finder.setText(bar->text(), bar->matchCase() ? Qt::CaseSensitive : Qt::CaseInsensitive);
    m_finder.setLines(m_model->shownLines(), std::size_t(m_model->rowCount()),
                      m_model->shownClears(), m_model->shownRows());
    // The first match from the selected line on is selected as soon as it is found.
    m_jumpFrom = std::max(m_pane->currentRow(), 0);
    // With empty text there is nothing to jump to.
    m_jumpPending = !bar->text().isEmpty();
    proceed();
    m_pane->list()->viewport()->update();
}

void LineFindController::proceed()
{
    // proceed is also called directly by restart and linesShown; stopping first cancels a queued
    // slice, and the timer is armed again below only if work remains.
    m_sliceTimer.stop();
    // Kept to compare after the slice, so the viewport is repainted only when the slice found new
    // matches.
    const std::size_t found = m_finder.matchCount();
    bool complete = true;
    try {
        complete = m_finder.stepUntil(std::chrono::steady_clock::now() + kFindSlice);
    } catch (const std::bad_alloc &) {
        // No memory for more matches: the search ends with those found so far.
        m_finder.setLines(nullptr, 0, 0);
        m_jumpPending = false;
        m_pane->findBar()->setCount(QStringLiteral("Out of memory"));
        m_pane->list()->viewport()->update();
        return;
    }
    if (m_jumpPending) {
        // Passing one row before the jump row lets a match on that row itself count: with row 5
        // selected, nextMatch(4) is asked.
        if (const auto row = m_finder.nextMatch(m_jumpFrom - 1)) {
            m_jumpPending = false;
            m_pane->selectRow(*row);
        } else if (complete) {
            m_jumpPending = false;
        }
    }
    if (m_finder.matchCount() != found)
        m_pane->list()->viewport()->update();
    updateCount();
    if (!complete)
        m_sliceTimer.start(0);
}

void LineFindController::updateCount()
{
    FindBar *bar = m_pane->findBar();
    if (m_finder.text().isEmpty()) {
        bar->setCount({});
        return;
    }
    const std::size_t total = m_finder.matchCount();
    // The ellipsis says the count can still grow.
    const QString more = m_finder.isComplete() ? QString() : QStringLiteral("\u2026");
    if (total == 0) {
        bar->setCount(m_finder.isComplete() ? QStringLiteral("No matches") : more);
        return;
    }
    const int current = m_pane->currentRow();
    // matchIndex gives the current row's place among the matches when it is one: the third of 10
    // matches with the search done shows "3 of 10", a row that is no match shows "10 matches", and
    // while searching both end in the ellipsis.
    const auto at = current >= 0 ? m_finder.matchIndex(std::size_t(current)) : std::nullopt;
    bar->setCount(at ? QStringLiteral("%1 of %2%3").arg(*at + 1).arg(total).arg(more)
                     : QStringLiteral("%1 matches%2").arg(total).arg(more));
}

void LineFindController::next()
{
    // Moving by hand cancels the pending jump, so a later slice does not move the selection away.
    m_jumpPending = false;
    if (const auto row = m_finder.nextMatch(m_pane->currentRow()))
        m_pane->selectRow(*row);
    updateCount();
}

void LineFindController::previous()
{
    const int current = m_pane->currentRow();
    m_jumpPending = false;
    // With no selection the search starts from rowCount, past the last row, so the last match is
    // chosen.
    if (const auto row = m_finder.previousMatch(current >= 0 ? current : m_model->rowCount()))
        m_pane->selectRow(*row);
    updateCount();
}
