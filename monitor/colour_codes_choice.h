#pragma once

#include <QObject>

class QAction;
class QMenu;
class QWidget;
struct LineFormat;

// What the list does with the colour codes (ANSI escape sequences) in a datagram, a choice in
// the context menu's "Colour Codes" and remembered between runs:
// - "Cut the Line": the line ends at its first escape, as every control character ends it;
// - "Remove": escape sequences are dropped before the line is cut;
// - "Show as Colours": the same, but colour codes stay with the line and are drawn as colours.
// Remembered as "lines/colourCodes"; "lines/removeColourCodes" keeps its meaning (true for
// Remove) for settings files written before there was a choice, and is still written.
class ColourCodesChoice : public QObject
{
    Q_OBJECT

public:
    enum class Choice { Cut, Remove, Colours };

    // The actions are added to window, which owns them; the choice is as last time.
    explicit ColourCodesChoice(QWidget *window);

    Choice choice() const;
    // The line format's colour options for the choice.
    void applyTo(LineFormat &format) const;
    // The submenu with the three choices.
    QMenu *menu() const { return m_menu; }
    QAction *cutAction() const { return m_cut; }
    QAction *removeAction() const { return m_remove; }
    QAction *coloursAction() const { return m_colours; }

Q_SIGNALS:
    void changed();

private:
    void chosen();

    QMenu *m_menu = nullptr;
    QAction *m_cut = nullptr;
    QAction *m_remove = nullptr;
    QAction *m_colours = nullptr;
};
