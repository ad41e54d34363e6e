#pragma once

#include "line_filter.h"

#include <QObject>
#include <QTimer>

class LineModel;
class QAction;
class QMenu;
class QPoint;
class LinePane;

// The filter over the list: drives the pane's filter strip and its "Filtered" marker, owns the
// filter and lets the model show what it picks, filtering the lines held in slices of the GUI
// thread's time (lines that arrive are filtered by the model as it takes them). With no
// criteria the model has no filter and shows every line, exactly as without this feature.
class LineFilterController : public QObject
{
    Q_OBJECT

public:
    LineFilterController(LinePane *pane, LineModel *model, QObject *parent = nullptr);
    // Options changed and not yet written are written now.
    ~LineFilterController() override;

    // Opens the strip with the cursor in its first box (its text selected).
    void open();
    // Closes the strip; the filter stays on, said by the marker.
    void close();
    bool isOpen() const;
    // Empties the boxes and drops the senders: every line is shown.
    void clear();
    // Lines from sender only (with any others chosen so), or none of them.
    void showOnlySender(const FilterSender &sender);
    void hideSender(const FilterSender &sender);
    // "Only Lines From This Sender" and "Hide Lines From This Sender" for the row at a point of
    // the list's viewport (disabled on no row), added to the list's context menu.
    void addSenderEntries(QMenu *menu, const QPoint &at);
    // After a view update: the filter goes on over the lines the update did not get to.
    void linesShown();

    // "Collapse Repeats": consecutive shown lines that repeat one another show as one row with
    // a count. Remembered between runs (written with the patterns); checking it collapses the
    // lines held, in slices.
    QAction *collapseAction() const { return m_collapseAction; }

    const LineFilter &filter() const { return m_filter; }
    // Whether lines are hidden (collapsing repeats hides none).
    bool isFiltering() const { return m_filter.isFiltering(); }

Q_SIGNALS:
    // The model's rows changed by the filter: added rows are shown for the first time (after a
    // reset, every row).
    void rowsShown(int added);

private:
    // The boxes, toggles or senders changed: the filter starts over.
    void apply();
    void proceed();
    void updateCount();
    void updateChips();
    // Keeps the boxes and toggles to be written, and writes them.
    void keepOptions();
    void rememberOptions();

    LinePane *m_pane;
    LineModel *m_model;
    LineFilter m_filter;
    QTimer m_sliceTimer;
    // Writing the options file takes longer than a keystroke should: the options are written
    // once typing pauses, when the strip closes and when the program ends.
    QTimer m_rememberTimer;
    // What is to be written, kept here: the strip may be gone when the program ends.
    QString m_include;
    QString m_exclude;
    bool m_regex = false;
    bool m_matchCase = false;
    bool m_collapse = false;
    int m_severityAtMost = -1;
    bool m_keepWithoutSeverity = true;
    // The boxes and the severity filter once the strip has been opened: until then they only
    // hold the choices of the last run, offered again.
    bool m_boxesInUse = false;
    QAction *m_collapseAction = nullptr;
    std::vector<FilterSender> m_only;
    std::vector<FilterSender> m_hidden;
};
