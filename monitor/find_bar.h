#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

// The slim strip below the list that finds lines: a text box, "N of M", previous and next,
// a match-case toggle and a close button. It only edits and reports; the window searches.
class FindBar : public QWidget
{
    Q_OBJECT

public:
    explicit FindBar(QWidget *parent = nullptr);

    QLineEdit *textBox() const { return m_text; }
    QString text() const;
    bool matchCase() const;
    void setMatchCase(bool on);
    // "N of M", "No matches" or nothing, as plain text.
    void setCount(const QString &count);
    QString countText() const;

Q_SIGNALS:
    // The text or the match-case toggle changed: the search starts over.
    void searchChanged();
    void nextRequested();
    void previousRequested();
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_text = nullptr;
    QLabel *m_count = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QToolButton *m_matchCase = nullptr;
    QToolButton *m_close = nullptr;
};
