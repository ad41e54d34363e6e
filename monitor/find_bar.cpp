/*
 * Builds the find strip and turns the user's edits and key presses into signals. The receiver does
 * the search and writes the result back through setCount(). The buttons emit previous, next and
 * close directly. The event filter maps keys in the text box to the same signals: Enter for next,
 * Shift+Enter for previous and Esc for close.
 */
#include "find_bar.h"

#include "strip_button.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

FindBar::FindBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("findBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(4);

    auto *caption = new QLabel(QStringLiteral("Find:"), this);
    caption->setTextFormat(Qt::PlainText);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("findText"));
    m_text->setAccessibleName(QStringLiteral("Find"));
    m_text->setClearButtonEnabled(true);
    m_text->installEventFilter(this);
    caption->setBuddy(m_text);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("findCount"));
    m_count->setTextFormat(Qt::PlainText);
    // The minimum width fits seven-digit counts, so the strip does not shift as the count text
    // changes length.
    m_count->setMinimumWidth(
        m_count->fontMetrics().horizontalAdvance(QStringLiteral("0000000 of 0000000")));
    m_previous = makeStripButton(this, "findPrevious", QStringLiteral("\u25B2"),
                            QStringLiteral("Previous match (Shift+Enter, Shift+F3)"));
    m_next = makeStripButton(this, "findNext", QStringLiteral("\u25BC"),
                        QStringLiteral("Next match (Enter, F3)"));
    m_matchCase =
        makeStripButton(this, "findMatchCase", QStringLiteral("Aa"), QStringLiteral("Match case"));
    m_matchCase->setCheckable(true);
    m_close =
        makeStripButton(this, "findClose", QStringLiteral("\u2715"), QStringLiteral("Close (Esc)"));

    layout->addWidget(caption);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_count);
    layout->addWidget(m_previous);
    layout->addWidget(m_next);
    layout->addWidget(m_matchCase);
    layout->addWidget(m_close);

    // searchChanged() fires on every keystroke and on every toggle of match case.
    connect(m_text, &QLineEdit::textChanged, this, &FindBar::searchChanged);
    connect(m_matchCase, &QToolButton::toggled, this, &FindBar::searchChanged);
    connect(m_previous, &QToolButton::clicked, this, &FindBar::previousRequested);
    connect(m_next, &QToolButton::clicked, this, &FindBar::nextRequested);
    connect(m_close, &QToolButton::clicked, this, &FindBar::closeRequested);
}

QString FindBar::text() const
{
    return m_text->text();
}

bool FindBar::matchCase() const
{
    return m_matchCase->isChecked();
}

void FindBar::setMatchCase(bool on)
{
    // Not blocked: changing the state emits toggled and so searchChanged(); setting the same state
    // emits nothing.
    m_matchCase->setChecked(on);
}

void FindBar::setCount(const QString &count)
{
    m_count->setText(count);
}

QString FindBar::countText() const
{
    return m_count->text();
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Shift reverses the direction. Both the main Return key and the keypad Enter key are
        // handled.
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Q_EMIT(shift ? previousRequested() : nextRequested());
            // Returning true consumes the key, so the line edit does not also act on it.
            return true;
        case Qt::Key_Escape:
            Q_EMIT closeRequested();
            return true;
        default:
            break;
        }
    }
    // Other keys, other events and other watched objects go to the base class.
    return QWidget::eventFilter(watched, event);
}
