#pragma once

#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QToolButton;

// The slim strip below the list that filters lines: what lines must contain and what they must
// not, a regular-expression toggle, a match-case toggle, the senders chosen from the list as
// removable chips, a minimum severity ("Warning and worse") with whether lines without one are
// kept, "N of M lines shown", the clear and close buttons. It only edits and
// reports; the filter controller filters.
class FilterBar : public QWidget
{
    Q_OBJECT

public:
    explicit FilterBar(QWidget *parent = nullptr);

    QLineEdit *includeBox() const { return m_include; }
    QLineEdit *excludeBox() const { return m_exclude; }
    QString includeText() const;
    QString excludeText() const;
    bool regex() const;
    bool matchCase() const;
    // Sets the boxes and toggles without criteriaChanged().
    void setCriteria(const QString &include, const QString &exclude, bool regex, bool matchCase);

    // The level chosen: lines of this severity (0 emergency .. 7 debug) or worse; -1 for all
    // lines.
    int severityAtMost() const;
    // With a level chosen, whether lines without a severity are kept.
    bool keepWithoutSeverity() const;
    // Sets both without criteriaChanged().
    void setSeverity(int atMost, bool keepWithout);
    // The strip's level button and its menu's entries: a level (-1 for all), and whether lines
    // without a level are kept (enabled while a level is chosen).
    QToolButton *severityButton() const { return m_severity; }
    QAction *severityAction(int atMost) const;
    QAction *keepWithoutSeverityAction() const { return m_keepWithout; }

    // One chip per sender criterion, in this order, as plain text ("Only 10.0.0.7").
    void setChips(const QStringList &chips);
    QStringList chips() const;
    // Why a pattern is invalid, or nothing.
    void setError(const QString &error);
    QString errorText() const;
    void setCount(const QString &count);
    QString countText() const;

Q_SIGNALS:
    // A box or a toggle changed: the filter starts over.
    void criteriaChanged();
    // The chip at index was removed.
    void chipRemoved(int index);
    void clearRequested();
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The level button's text and tooltip as the menu's choices say.
    void showSeverity();

private:
    QLineEdit *m_include = nullptr;
    QLineEdit *m_exclude = nullptr;
    QToolButton *m_regex = nullptr;
    QToolButton *m_matchCase = nullptr;
    QToolButton *m_severity = nullptr;
    QActionGroup *m_levels = nullptr;
    QAction *m_keepWithout = nullptr;
    QHBoxLayout *m_chipLayout = nullptr;
    QList<QToolButton *> m_chips;
    QLabel *m_error = nullptr;
    QLabel *m_count = nullptr;
    QToolButton *m_clear = nullptr;
    QToolButton *m_close = nullptr;
};
