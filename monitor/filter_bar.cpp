/*
 * Builds the filter strip and turns the user's edits into signals for whoever owns the filter. The
 * boxes, the two toggles and the severity menu all emit criteriaChanged(), while the chips, Clear
 * and Close emit their own signals. setCriteria() and setSeverity() block those signals, so
 * restoring a saved filter does not start it over. The severity choice is held only in the menu:
 * the checked action's data and m_keepWithout. showSeverity() copies that state onto the button
 * and runs after each change, whether from the menu or from setSeverity(). setChips() rebuilds the
 * whole chip row on every call.
 */
#include "filter_bar.h"

#include "strip_button.h"

#include <QActionGroup>
#include <QMenu>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

namespace
{


// Gives a line edit its object name, accessible name, placeholder and clear button; the parent
// widget owns it.
QLineEdit *makeBox(QWidget *parent, const char *name, const QString &label,
                   const QString &placeholder)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(label);
    box->setPlaceholderText(placeholder);
    box->setClearButtonEnabled(true);
    return box;
}

} // namespace

FilterBar::FilterBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("filterBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(4);

    auto *caption = new QLabel(QStringLiteral("Filter:"), this);
    caption->setTextFormat(Qt::PlainText);
    m_include = makeBox(this, "filterInclude", QStringLiteral("Lines must contain"),
                        QStringLiteral("Lines containing"));
    m_exclude = makeBox(this, "filterExclude", QStringLiteral("Lines must not contain"),
                        QStringLiteral("but not"));
    caption->setBuddy(m_include);
    m_include->installEventFilter(this);
    m_exclude->installEventFilter(this);
    m_regex = makeStripButton(this, "filterRegex", QStringLiteral(".*"),
                         QStringLiteral("Regular expressions"));
    m_regex->setCheckable(true);
    m_matchCase =
        makeStripButton(this, "filterMatchCase", QStringLiteral("Aa"), QStringLiteral("Match case"));
    m_matchCase->setCheckable(true);
    // One small button with a menu: the strip has to fit the window's default width.
    m_severity = makeStripButton(this, "filterSeverity", QString(),
                                 QStringLiteral("Lowest severity shown"));
    m_severity->setPopupMode(QToolButton::InstantPopup);
    auto *levels = new QMenu(m_severity);
    levels->setObjectName(QStringLiteral("filterSeverityMenu"));
    m_levels = new QActionGroup(levels);
    // Each action carries its level in data(), which severityAtMost() reads back; the group is
    // exclusive by default, so checking one unchecks the rest.
    const auto addLevel = [&](const QString &text, int level) {
        QAction *action = levels->addAction(text);
        action->setCheckable(true);
        action->setData(level);
        m_levels->addAction(action);
    };
    addLevel(QStringLiteral("All Levels"), -1);
    addLevel(QStringLiteral("Emergency"), 0);
    // worse[level - 1] pairs "Alert" with 1 through "Debug" with 7; Emergency, level 0, is added
    // alone because nothing is worse than it.
    const char *const worse[] = {"Alert", "Critical", "Error", "Warning", "Notice", "Info",
                                 "Debug"};
    for (int level = 1; level <= 7; ++level)
        addLevel(QStringLiteral("%1 and Worse").arg(QLatin1String(worse[level - 1])), level);
    levels->addSeparator();
    m_keepWithout = levels->addAction(QStringLiteral("Also Lines Without a Level"));
    m_keepWithout->setCheckable(true);
    // Set before the toggled connection below exists, so this emits nothing.
    m_keepWithout->setChecked(true);
    m_severity->setMenu(levels);
    // "All Levels" starts checked, so showSeverity() shows "Level" and disables the keep-without
    // entry.
    m_levels->actions().constFirst()->setChecked(true);
    showSeverity();
    m_chipLayout = new QHBoxLayout;
    m_chipLayout->setSpacing(2);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("filterError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setForegroundRole(QPalette::BrightText);
    m_error->setAutoFillBackground(true);
    m_error->setBackgroundRole(QPalette::Highlight);
    // A long error must not widen the window: it takes the room there is, the whole text in
    // its tooltip.
    m_error->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Keeps room for a short error text, since the Ignored policy would otherwise let the label
    // shrink to nothing.
    m_error->setMinimumWidth(m_error->fontMetrics().horizontalAdvance(QStringLiteral("Contain: missing")));
    m_error->hide();
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("filterCount"));
    m_count->setTextFormat(Qt::PlainText);
    m_clear = makeStripButton(this, "filterClear", QStringLiteral("Clear"),
                         QStringLiteral("Clear the filter: show every line"));
    m_close = makeStripButton(this, "filterClose", QStringLiteral("\u2715"),
                         QStringLiteral("Close (Esc); the filter stays on"));

    layout->addWidget(caption);
    layout->addWidget(m_include, 2);
    layout->addWidget(m_exclude, 1);
    layout->addWidget(m_regex);
    layout->addWidget(m_matchCase);
    layout->addWidget(m_severity);
    layout->addLayout(m_chipLayout);
    layout->addWidget(m_error, 2);
    layout->addWidget(m_count);
    layout->addWidget(m_clear);
    layout->addWidget(m_close);

    connect(m_include, &QLineEdit::textChanged, this, &FilterBar::criteriaChanged);
    connect(m_exclude, &QLineEdit::textChanged, this, &FilterBar::criteriaChanged);
    connect(m_regex, &QToolButton::toggled, this, &FilterBar::criteriaChanged);
    connect(m_matchCase, &QToolButton::toggled, this, &FilterBar::criteriaChanged);
    // The button's text is refreshed before the signal, so a receiver that reads it sees the new
    // choice.
    connect(m_levels, &QActionGroup::triggered, this, [this] {
        showSeverity();
        Q_EMIT criteriaChanged();
    });
    connect(m_keepWithout, &QAction::toggled, this, [this] {
        showSeverity();
        Q_EMIT criteriaChanged();
    });
    connect(m_clear, &QToolButton::clicked, this, &FilterBar::clearRequested);
    connect(m_close, &QToolButton::clicked, this, &FilterBar::closeRequested);
}

QString FilterBar::includeText() const
{
    return m_include->text();
}

QString FilterBar::excludeText() const
{
    return m_exclude->text();
}

bool FilterBar::regex() const
{
    return m_regex->isChecked();
}

bool FilterBar::matchCase() const
{
    return m_matchCase->isChecked();
}

void FilterBar::setCriteria(const QString &include, const QString &exclude, bool regex,
                            bool matchCase)
{
    // The blockers drop textChanged and toggled while the values are set, so criteriaChanged() is
    // not emitted; each one unblocks when it leaves scope.
    const QSignalBlocker blockInclude(m_include);
    const QSignalBlocker blockExclude(m_exclude);
    const QSignalBlocker blockRegex(m_regex);
    const QSignalBlocker blockCase(m_matchCase);
    m_include->setText(include);
    m_exclude->setText(exclude);
    m_regex->setChecked(regex);
    m_matchCase->setChecked(matchCase);
}

int FilterBar::severityAtMost() const
{
    const QAction *checked = m_levels->checkedAction();
    // No checked action reads as -1, the same as "All Levels".
    return checked ? checked->data().toInt() : -1;
}

bool FilterBar::keepWithoutSeverity() const
{
    return m_keepWithout->isChecked();
}

QAction *FilterBar::severityAction(int atMost) const
{
    for (QAction *action : m_levels->actions())
        if (action->data().toInt() == atMost)
            return action;
    // A level with no entry falls back to the first action, "All Levels": setSeverity(9, true)
    // shows every line.
    return m_levels->actions().constFirst();
}

void FilterBar::setSeverity(int atMost, bool keepWithout)
{
    // The menu's lambdas do not run while signals are blocked, so showSeverity() is called by hand
    // below.
    const QSignalBlocker blockLevels(m_levels);
    const QSignalBlocker blockKeep(m_keepWithout);
    severityAction(atMost)->setChecked(true);
    m_keepWithout->setChecked(keepWithout);
    showSeverity();
}

void FilterBar::showSeverity()
{
    const int level = severityAtMost();
    static const char *const names[] = {"Emergency", "Alert", "Critical", "Error",
                                        "Warning",   "Notice", "Info",    "Debug"};
    // The keep-without entry only means something while a level is chosen.
    m_keepWithout->setEnabled(level >= 0);
    if (level < 0) {
        m_severity->setText(QStringLiteral("Level"));
        m_severity->setToolTip(QStringLiteral("Show lines of a severity or worse, as their "
                                              "syslog, kernel or device log header gives it"));
        return;
    }
    // "Warning+": the level and those worse than it.
    m_severity->setText(QStringLiteral("%1+").arg(QLatin1String(names[level])));
    m_severity->setToolTip(
        QStringLiteral("Showing %1 and worse; lines without a level %2")
            .arg(QString::fromLatin1(names[level]).toLower(),
                 keepWithoutSeverity() ? QStringLiteral("too") : QStringLiteral("hidden")));
}

void FilterBar::setChips(const QStringList &chips)
{
    // A chip may be removing itself from its own click: it goes after the click.
    for (QToolButton *chip : std::as_const(m_chips)) {
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    for (int i = 0; i < chips.size(); ++i) {
        auto *chip = makeStripButton(this, "filterChip", chips[i] + QStringLiteral(" \u2715"),
                                QStringLiteral("Remove \u201c%1\u201d").arg(chips[i]));
        chip->setAutoRaise(false);
        // The index is the chip's position when built; the indices stay valid only until
        // setChips() builds the row again.
        connect(chip, &QToolButton::clicked, this, [this, i] { Q_EMIT chipRemoved(i); });
        m_chipLayout->addWidget(chip);
        m_chips.append(chip);
    }
}

QStringList FilterBar::chips() const
{
    QStringList texts;
    for (const QToolButton *chip : m_chips)
        texts.append(chip->text().chopped(2));
    return texts;
}

void FilterBar::setError(const QString &error)
{
    m_error->setText(error);
    m_error->setToolTip(error);
    // An empty error hides the label, so setError(QString()) clears it.
    m_error->setHidden(error.isEmpty());
}

QString FilterBar::errorText() const
{
    return m_error->text();
}

void FilterBar::setCount(const QString &count)
{
    m_count->setText(count);
}

QString FilterBar::countText() const
{
    return m_count->text();
}

bool FilterBar::eventFilter(QObject *watched, QEvent *event)
{
    // Esc in either box closes the strip and is consumed, so the line edit never sees it; every
    // other event goes to the base class.
    if ((watched == m_include || watched == m_exclude) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        Q_EMIT closeRequested();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
