#pragma once

#include "highlight_rules.h"

#include <QObject>

#include <vector>

class LineDelegate;
class QAction;
class QMenu;
class QModelIndex;
class QWidget;

// Highlight rules for the list: the option "Highlight Lines" (off at first), the rules kept
// with QSettings (the ready ones until the user changes them), "Highlight Rules…" with its
// dialog and "Highlight Lines Like This" from the row under the pointer. The delegate draws
// what they say; with the option off or no rule on, rows are drawn as without rules.
class LineHighlights : public QObject
{
    Q_OBJECT

public:
    // list is redrawn when the rules change; the actions are added to window.
    LineHighlights(QWidget *window, QWidget *list, LineDelegate *delegate);

    const std::vector<HighlightRule> &rules() const { return m_rules; }
    // Replaces the rules, remembers them and redraws the list.
    void setRules(std::vector<HighlightRule> rules);
    QAction *onAction() const { return m_on; }
    QAction *editAction() const { return m_edit; }

    // The context menu's entries; "Highlight Lines Like This" for row when it is valid.
    void addMenuEntries(QMenu *menu, const QModelIndex &row);
    // The dialog, with a new rule for text added at the end when text is not empty; modal to
    // the window, it applies its rules when closed with OK. Returned for tests.
    QWidget *openDialog(const QString &text = {});

private:
    void apply();

    QWidget *m_window;
    QWidget *m_list;
    LineDelegate *m_delegate;
    QAction *m_on = nullptr;
    QAction *m_edit = nullptr;
    std::vector<HighlightRule> m_rules;
    HighlightRules m_compiled;
};
