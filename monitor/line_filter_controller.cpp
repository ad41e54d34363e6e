/*
 * Turns the filter bar's boxes, the sender chips and the Collapse Repeats action into
 * FilterCriteria for the model's filter, and runs the filtering in slices of the GUI thread so the
 * event loop keeps its turn. Options are read from QSettings when constructed and written back a
 * second after the last change, or at once when the bar closes or the controller goes. apply()
 * rebuilds the criteria and starts over, proceed() extends the filter by one slice and re-arms a
 * zero timer until the filter is complete, and linesShown() re-arms it for lines that came since.
 * updateCount() keeps the bar's count and the pane's marker in step with the filter.
 */
#include "line_filter_controller.h"

#include "filter_bar.h"
#include "line_model.h"
#include "line_pane.h"
#include "remembered_options.h"

#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QSettings>

#include <algorithm>
#include <chrono>

namespace
{
// The filter's share of the GUI thread: a slice this long, then the event loop has its turn.
constexpr auto kFilterSlice = std::chrono::milliseconds(8);
// Writing waits this long after the last change, so typing in a box does not write the settings
// file on every key.
constexpr int kRememberAfterMs = 1000;

const QString kIncludeKey = QStringLiteral("filter/include");
const QString kExcludeKey = QStringLiteral("filter/exclude");
const QString kRegexKey = QStringLiteral("filter/regex");
const QString kMatchCaseKey = QStringLiteral("filter/matchCase");
const QString kCollapseKey = QStringLiteral("filter/collapseRepeats");
const QString kSeverityKey = QStringLiteral("filter/severityAtMost");
const QString kKeepWithoutKey = QStringLiteral("filter/keepWithoutSeverity");
} // namespace

LineFilterController::LineFilterController(LinePane *pane, LineModel *model, QObject *parent)
    : QObject(parent), m_pane(pane), m_model(model)
{
    FilterBar *bar = m_pane->filterBar();
    const QSettings settings;
    // Kept as read: they are written again with the option below, unchanged until typed.
    m_include = settings.value(kIncludeKey).toString();
    m_exclude = settings.value(kExcludeKey).toString();
    m_regex = settings.value(kRegexKey, false).toBool();
    m_matchCase = settings.value(kMatchCaseKey, false).toBool();
    bar->setCriteria(m_include, m_exclude, m_regex, m_matchCase);
    m_severityAtMost = settings.value(kSeverityKey, -1).toInt();
    m_keepWithoutSeverity = settings.value(kKeepWithoutKey, true).toBool();
    bar->setSeverity(m_severityAtMost, m_keepWithoutSeverity);
    connect(bar, &FilterBar::criteriaChanged, this, [this] {
        keepOptions();
        apply();
    });
    m_rememberTimer.setSingleShot(true);
    m_rememberTimer.setInterval(kRememberAfterMs);
    connect(&m_rememberTimer, &QTimer::timeout, this, [this] { rememberOptions(); });
    // The bar's chips list the "only" senders first and then the hidden ones (see updateChips()),
    // so an index below m_only's size names an "only" sender and the rest map into m_hidden: with
    // 2 "only" and 3 hidden, index 3 removes m_hidden[1]. An index past both removes nothing, but
    // the filter is still applied.
    connect(bar, &FilterBar::chipRemoved, this, [this](int index) {
        const std::size_t i = std::size_t(index);
        if (i < m_only.size())
            m_only.erase(m_only.begin() + index);
        else if (i - m_only.size() < m_hidden.size())
            m_hidden.erase(m_hidden.begin() + std::ptrdiff_t(i - m_only.size()));
        apply();
    });
    connect(bar, &FilterBar::clearRequested, this, [this] { clear(); });
    connect(bar, &FilterBar::closeRequested, this, [this] { close(); });
    connect(m_pane, &LinePane::filterClearRequested, this, [this] { clear(); });
    m_sliceTimer.setSingleShot(true);
    connect(&m_sliceTimer, &QTimer::timeout, this, [this] { proceed(); });
    m_collapse = settings.value(kCollapseKey, false).toBool();
    m_collapseAction = new QAction(QStringLiteral("Collapse Repeats"), this);
    m_collapseAction->setObjectName(QStringLiteral("collapseRepeatsAction"));
    m_collapseAction->setCheckable(true);
    m_collapseAction->setChecked(m_collapse);
    connect(m_collapseAction, &QAction::toggled, this, [this](bool on) {
        // Written with the patterns, not at once: writing the file took as long as the first
        // slice of collapsing a million lines, in the same turn of the event loop.
        m_collapse = on;
        m_rememberTimer.start();
        apply();
    });
    // The boxes are not in use until open(), so at start only a remembered collapse can make the
    // filter active; without it there is nothing to apply.
    if (m_collapse)
        apply();
}

LineFilterController::~LineFilterController()
{
    // Options changed within the last second would otherwise be lost.
    if (m_rememberTimer.isActive())
        rememberOptions();
}

void LineFilterController::rememberOptions()
{
    // Stopped first, so a write from close() or the destructor is not repeated when the timer
    // would have fired.
    m_rememberTimer.stop();
    rememberOption(kIncludeKey, m_include);
    rememberOption(kExcludeKey, m_exclude);
    rememberOption(kRegexKey, m_regex);
    rememberOption(kMatchCaseKey, m_matchCase);
    rememberOption(kCollapseKey, m_collapse);
    rememberOption(kSeverityKey, m_severityAtMost);
    rememberOption(kKeepWithoutKey, m_keepWithoutSeverity);
}

void LineFilterController::keepOptions()
{
    const FilterBar *bar = m_pane->filterBar();
    m_include = bar->includeText();
    m_exclude = bar->excludeText();
    m_regex = bar->regex();
    m_matchCase = bar->matchCase();
    m_severityAtMost = bar->severityAtMost();
    m_keepWithoutSeverity = bar->keepWithoutSeverity();
    m_rememberTimer.start();
}

bool LineFilterController::isOpen() const
{
    return m_pane->isFilterOpen();
}

void LineFilterController::open()
{
    if (!isOpen()) {
        m_pane->setFilterOpen(true);
        // The boxes' text counts from the first opening on; closing the bar later leaves it in
        // force, since apply() reads the boxes whenever m_boxesInUse is set.
        if (!m_boxesInUse) {
            m_boxesInUse = true;
            apply();
        }
        updateCount();
    }
    QLineEdit *box = m_pane->filterBar()->includeBox();
    box->setFocus(Qt::ShortcutFocusReason);
    box->selectAll();
}

void LineFilterController::close()
{
    if (!isOpen())
        return;
    m_pane->list()->setFocus(Qt::OtherFocusReason);
    m_pane->setFilterOpen(false);
    updateCount();
    if (m_rememberTimer.isActive())
        rememberOptions();
}

void LineFilterController::clear()
{
    m_only.clear();
    m_hidden.clear();
    FilterBar *bar = m_pane->filterBar();
    // Regex, match case and the keep-without-severity choice stay as they are; only the patterns
    // and the severity limit go back to the values of a fresh start.
    bar->setCriteria({}, {}, bar->regex(), bar->matchCase());
    bar->setSeverity(-1, bar->keepWithoutSeverity());
    keepOptions();
    apply();
}

void LineFilterController::showOnlySender(const FilterSender &sender)
{
    // A sender sits in at most one of the two lists, and at most once: choosing "only" takes it
    // off the hidden list and choosing "hide" takes it off the "only" list.
    std::erase(m_hidden, sender);
    if (std::find(m_only.begin(), m_only.end(), sender) == m_only.end())
        m_only.push_back(sender);
    apply();
}

void LineFilterController::hideSender(const FilterSender &sender)
{
    std::erase(m_only, sender);
    if (std::find(m_hidden.begin(), m_hidden.end(), sender) == m_hidden.end())
        m_hidden.push_back(sender);
    apply();
}

void LineFilterController::apply()
{
    const FilterBar *bar = m_pane->filterBar();
    FilterCriteria criteria;
    // Until the bar has been opened, text and severity stay at the criteria's defaults, so
    // remembered patterns filter nothing in a pane whose bar was never shown.
    if (m_boxesInUse) {
        criteria.include = bar->includeText();
        criteria.exclude = bar->excludeText();
        criteria.severityAtMost = bar->severityAtMost();
        criteria.keepWithoutSeverity = bar->keepWithoutSeverity();
    }
    criteria.regex = bar->regex();
    criteria.matchCase = bar->matchCase();
    criteria.onlySenders = m_only;
    criteria.hiddenSenders = m_hidden;
    criteria.collapseRepeats = m_collapse;
    // The chips are rebuilt in the order m_only then m_hidden, the order the chipRemoved handler
    // relies on.
    updateChips();
    m_filter.setCriteria(criteria);

    QStringList errors;
    if (!m_filter.includeError().isEmpty())
        errors.append(QStringLiteral("Contain: %1").arg(m_filter.includeError()));
    if (!m_filter.excludeError().isEmpty())
        errors.append(QStringLiteral("Not contain: %1").arg(m_filter.excludeError()));
    m_pane->filterBar()->setError(errors.join(QStringLiteral("; ")));

    // A slice pending under the old criteria is dropped; proceed() below starts again under the
    // new ones.
    m_sliceTimer.stop();
    if (!m_filter.isActive()) {
        // No filter and no repeats collapsed: the model is as it always was.
        if (m_model->filter()) {
            m_model->setFilter(nullptr);
            Q_EMIT rowsShown(m_model->rowCount());
        }
        updateCount();
        return;
    }
    // Only when the model switches to this filter does the whole row count go out as shown;
    // otherwise proceed() reports just what its slice adds.
    if (m_model->filter() != &m_filter) {
        m_model->setFilter(&m_filter);
        Q_EMIT rowsShown(m_model->rowCount());
    }
    proceed();
}

void LineFilterController::proceed()
{
    m_sliceTimer.stop();
    // A timeout can come after the filter was turned off or the model left it; nothing is done
    // then.
    if (!m_filter.isActive() || m_model->filter() != &m_filter)
        return;
    // The slice ends 8 ms from now; the model returns the rows it added, and a zero timer gives
    // the event loop its turn before the next slice.
    const int added = m_model->extendFilter(std::chrono::steady_clock::now() + kFilterSlice);
    Q_EMIT rowsShown(added);
    updateCount();
    if (!m_filter.isComplete())
        m_sliceTimer.start(0);
}

void LineFilterController::linesShown()
{
    if (!m_filter.isActive())
        return;
    updateCount();
    // New lines leave the filter incomplete again; a slice already pending is not restarted.
    if (!m_filter.isComplete() && !m_sliceTimer.isActive())
        m_sliceTimer.start(0);
}

void LineFilterController::updateCount()
{
    const QLocale locale;
    QString count;
    if (m_filter.isActive() && m_model->filter() == &m_filter) {
        // An ellipsis marks a count still growing. In an English locale, 1,234 of 50,000 lines
        // kept in 900 collapsed rows, unfinished, read "1,234 of 50,000 lines shown in 900 rows…".
        const QString more = m_filter.isComplete() ? QString() : QStringLiteral("\u2026");
        // Lines, not rows: a row of collapsed repeats counts every line it stands for.
        const QString rows = m_filter.collapsesRepeats()
                                 ? QStringLiteral(" in %1 rows")
                                       .arg(locale.toString(qulonglong(m_model->rowCount())))
                                 : QString();
        count = m_filter.isFiltering()
                    ? QStringLiteral("%1 of %2 lines shown%3%4")
                          .arg(locale.toString(qulonglong(m_filter.shownLineCount())),
                               locale.toString(qulonglong(m_model->lineCount())), rows, more)
                    : QStringLiteral("%1 lines%2%3")
                          .arg(locale.toString(qulonglong(m_filter.shownLineCount())), rows, more);
        // Lines the pattern could not decide on are kept in view and counted apart, so the shown
        // count is not taken as exact matches.
        if (const std::size_t undecided = m_filter.undecidedCount())
            count += QStringLiteral(" (%1 too costly for the pattern, shown)")
                         .arg(locale.toString(qulonglong(undecided)));
    }
    m_pane->filterBar()->setCount(count);
    // Collapsing alone hides no line: no marker to remind of it, the rows' counts say it.
    m_pane->setFilterMarker(m_filter.isFiltering() && !isOpen()
                                ? QStringLiteral("Filtered \u2013 %1").arg(count)
                                : QString());
}

void LineFilterController::updateChips()
{
    QStringList chips;
    for (const FilterSender &sender : m_only)
        chips.append(QStringLiteral("Only %1").arg(sender.text()));
    for (const FilterSender &sender : m_hidden)
        chips.append(QStringLiteral("Hide %1").arg(sender.text()));
    m_pane->filterBar()->setChips(chips);
}

void LineFilterController::addSenderEntries(QMenu *menu, const QPoint &at)
{
    const QModelIndex clicked = m_pane->list()->indexAt(at);
    // With no row under the point, the sender is built from empty details and both actions are
    // disabled.
    const FilterSender sender =
        FilterSender::of(clicked.isValid() ? m_model->lineDetails(clicked.row()) : LineDetails{});
    QAction *only = menu->addAction(QStringLiteral("Only Lines From This Sender"));
    only->setObjectName(QStringLiteral("onlySenderAction"));
    only->setEnabled(clicked.isValid());
    // The sender is captured by value, so the action still works after the menu's row is gone from
    // the view.
    connect(only, &QAction::triggered, this, [this, sender] { showOnlySender(sender); });
    QAction *hide = menu->addAction(QStringLiteral("Hide Lines From This Sender"));
    hide->setObjectName(QStringLiteral("hideSenderAction"));
    hide->setEnabled(clicked.isValid());
    connect(hide, &QAction::triggered, this, [this, sender] { hideSender(sender); });
}
