#pragma once

#include <QObject>

class LineDelegate;
class LineListView;
class LineModel;
class QAction;
class QMenu;
class QWidget;

// "Colour by Severity" and "Tidy Syslog Headers": how the list draws the level and the header
// each line was stored with. Both are remembered between runs and off at first; with them off
// the list draws exactly the text as it arrived. Drawing only: Copy, Find, Save and the filter
// see the line's text as it arrived either way.
class SeverityDisplay : public QObject
{
    Q_OBJECT

public:
    // The actions belong to window; the delegate, model and view are the list's.
    SeverityDisplay(LineDelegate *delegate, LineModel *model, LineListView *view, QWidget *window);

    QAction *colourAction() const { return m_colour; }
    QAction *tidyAction() const { return m_tidy; }
    // Both entries, for the list's context menu.
    void addMenuEntries(QMenu *menu) const;

private:
    void apply();

    LineDelegate *m_delegate;
    LineModel *m_model;
    LineListView *m_view;
    QAction *m_colour;
    QAction *m_tidy;
};
