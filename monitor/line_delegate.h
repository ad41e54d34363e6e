#pragma once

#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>

#include <cstdint>
#include <memory>

class HighlightRules;
class LineFinder;

// Draws a line as plain text on the style's row background, with the focus frame where it
// belongs. QStyledItemDelegate lays each row's text out for wrapping and eliding and asks the
// model for a dozen roles, which made painting the main cost of a busy frame; this shapes the
// text once and asks only for the text. Characters that would draw nothing, act on their
// neighbours or break the line are drawn as small boxed labels (see displayRuns()).
class LineDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit LineDelegate(QObject *parent = nullptr);
    ~LineDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Each row starts with its arrival time (HH:mm:ss.zzz) in a muted colour. Drawn only: the
    // line's text stays as it is.
    void setShowArrivalTime(bool show) { m_showArrivalTime = show; }
    bool showsArrivalTime() const { return m_showArrivalTime; }
    // Rows that finder found are marked; none when null. The finder must outlive its use.
    void setFinder(const LineFinder *finder) { m_finder = finder; }
    // Lines with a severity (LineModel::SeverityRole) are drawn in its colour, error and worse
    // in the error colour, warnings amber, debug muted, after a small tag that names it.
    void setColourBySeverity(bool on) { m_colourBySeverity = on; }
    bool coloursBySeverity() const { return m_colourBySeverity; }
    // A syslog or netconsole header (LineModel::MessageStartRole) is drawn muted after the
    // message, so that the message shows first. The text stays as it arrived.
    void setTidyHeaders(bool on) { m_tidyHeaders = on; }
    bool tidiesHeaders() const { return m_tidyHeaders; }
    // Rows that a highlight rule matches are drawn in its colour; none when null or empty.
    // The rules must outlive their use; call again whenever they change.
    void setHighlightRules(const HighlightRules *rules);

private:
    // The room the arrival time takes at the start of a row, gap included; 0 when not shown.
    int timeWidth(const QStyleOptionViewItem &option) const;
    // The room of the severity tag, gap included; 0 when not shown.
    int tagWidth(const QStyleOptionViewItem &option) const;

    class Marks;
    Marks &marks(const QFont &font) const;

    mutable std::unique_ptr<Marks> m_marks; // for the font of the rows last drawn
    bool m_showArrivalTime = false;
    bool m_colourBySeverity = false;
    bool m_tidyHeaders = false;
    const LineFinder *m_finder = nullptr;

    // The highlight colour of a row (0xFF000000 | colour, or 0 for none), kept per row with
    // its text's hash until the model resets or moves its rows, so a screen does not match
    // every rule again.
    std::uint32_t highlightOf(const QModelIndex &index, const QString &text) const;
    const HighlightRules *m_highlights = nullptr;
    struct Highlight {
        std::size_t textHash = 0;
        std::uint32_t colour = 0;
    };
    mutable QHash<int, Highlight> m_highlightOfRow;
    mutable QPointer<const QAbstractItemModel> m_highlightModel;
};
