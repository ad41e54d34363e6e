#include "line_delegate.h"

#include "line_colours.h"
#include "highlight_rules.h"
#include "line_details_text.h"
#include "line_display.h"
#include "line_finder.h"
#include "line_model.h"
#include "line_severity.h"
#include "readable_colour.h"
#include "sgr_reader.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QStaticText>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <list>

namespace
{

// Text runs up to this length are drawn and measured whole. A longer one is drawn only as
// far as it can be seen, and its width is the sum of its characters' widths, each measured
// once per font: shaping all 1600 characters of every new row made a frame of long lines cost
// 12 ms. (Estimating from the first characters hid the end of a line that starts narrow.)
constexpr int kWholeChars = 256;

// A mark's box: padding inside the frame, and a gap either side of it.
constexpr int kMarkPadding = 2;
constexpr int kMarkGap = 1;

QStyle *styleOf(const QStyleOptionViewItem &option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

// The space left and right of the text, as the style's item views keep it.
int textMargin(const QStyleOptionViewItem &option)
{
    return styleOf(option)->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
}

// Right-to-left text is reordered for display, so a cut in reading order would show other
// characters than the whole text does.
bool hasRightToLeft(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x0590)
            continue;
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
            return true;
        default:
            break;
        }
    }
    return false;
}

// Text whose width is the sum of its characters' widths but for kerning: Latin letters,
// digits and signs below the combining marks (U+0300), drawn without reordering or joining.
bool isSimpleText(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x0300; });
}

// A cut that keeps surrogate pairs and a character's combining marks together.
qsizetype cutAt(QStringView text, qsizetype n)
{
    while (n < text.size() && (text.at(n).isLowSurrogate() || text.at(n).isMark()))
        ++n;
    return n;
}

// Text laid out on one line. Should Qt break it anywhere all the same, the lines after the
// first are placed behind it on the same baseline, so no character is left out.
class OneLine
{
public:
    OneLine(const QString &text, const QFont &font, QPaintDevice *device)
        : m_layout(text, font, device)
    {
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        m_layout.setTextOption(option);
        m_layout.beginLayout();
        while (m_layout.createLine().isValid()) {
        }
        m_layout.endLayout();
        for (int i = 0; i < m_layout.lineCount(); ++i)
            m_ascent = std::max(m_ascent, m_layout.lineAt(i).ascent());
        for (int i = 0; i < m_layout.lineCount(); ++i) {
            QTextLine line = m_layout.lineAt(i);
            line.setPosition(QPointF(m_width, m_ascent - line.ascent()));
            m_width += line.naturalTextWidth();
        }
    }

    qreal width() const { return m_width; }
    void draw(QPainter *painter, qreal x, qreal baseline) const
    {
        m_layout.draw(painter, QPointF(x, baseline - m_ascent));
    }

private:
    QTextLayout m_layout;
    qreal m_width = 0;
    qreal m_ascent = 0;
};

// The width of each character of a font, measured when first met.
class CharacterWidths
{
public:
    explicit CharacterWidths(const QFont &font) : m_font(font), m_metrics(font)
    {
        m_latin.fill(-1);
    }
    const QFont &font() const { return m_font; }

    qreal of(char32_t c, const QString &text, qsizetype at, qsizetype length)
    {
        if (c < m_latin.size()) {
            if (m_latin[c] < 0)
                m_latin[c] = m_metrics.horizontalAdvance(QChar(c));
            return m_latin[c];
        }
        const auto known = m_other.constFind(c);
        if (known != m_other.constEnd())
            return *known;
        const qreal width = m_metrics.horizontalAdvance(text.mid(at, length));
        if (m_other.size() < 65536)
            m_other.insert(c, width);
        return width;
    }

private:
    QFont m_font;
    QFontMetricsF m_metrics;
    std::array<qreal, 256> m_latin;
    QHash<char32_t, qreal> m_other;
};

// The character widths of a font. The GUI thread alone draws, so the widths of the few fonts
// in use are kept here. Never destroyed: fonts must not outlive the application object, as a
// static's destruction after main() would make them.
CharacterWidths &widthsOf(const QFont &font)
{
    static auto &fonts = *new std::list<CharacterWidths>;
    auto found = std::find_if(fonts.begin(), fonts.end(),
                              [&](const CharacterWidths &w) { return w.font() == font; });
    if (found == fonts.end()) {
        if (fonts.size() >= 4)
            fonts.pop_back();
        fonts.emplace_front(font);
    } else if (found != fonts.begin()) {
        fonts.splice(fonts.begin(), fonts, found);
    }
    return fonts.front();
}

// Sums the characters' widths from the start until the sum exceeds limit; returns how many
// UTF-16 units were summed, and the sum in width.
qsizetype sumWidths(const QString &text, const QFont &font, qreal limit, qreal &width)
{
    CharacterWidths &widths = widthsOf(font);
    width = 0;
    qsizetype i = 0;
    while (i < text.size() && width <= limit) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            width += widths.of(QChar::surrogateToUcs4(c, text.at(i + 1)), text, i, 2);
            i += 2;
        } else {
            width += widths.of(c.unicode(), text, i, 1);
            ++i;
        }
    }
    return i;
}

// A line's width as the sum of its characters' widths.
qreal summedWidth(const QString &text, const QFont &font)
{
    qreal width = 0;
    sumWidths(text, font, std::numeric_limits<qreal>::infinity(), width);
    return width;
}

// How many UTF-16 units of text reach beyond width, by the summed widths; all when none do.
qsizetype charsReaching(const QString &text, const QFont &font, qreal width)
{
    qreal summed = 0;
    return sumWidths(text, font, width, summed);
}

// Draws text with its left end at x; returns its width, or as much of it as was drawn when
// it reaches past right. The last text of a row needs no width: QPainter draws it faster.
qreal drawText(QPainter *painter, const QFont &font, const QFontMetrics &metrics,
               const QString &text, qreal x, qreal baseline, qreal right, bool last)
{
    if (text.size() > kWholeChars && isSimpleText(text)) {
        // Cut where the summed widths reach a few characters past the edge: shaping changes
        // them by a pixel or two (kerning), so what shows is what the whole line shows.
        const qreal needed = right - x + 4 * metrics.maxWidth();
        const qsizetype n = charsReaching(text, font, needed);
        if (n < text.size()) {
            painter->drawText(QPointF(x, baseline), text.left(n));
            return needed;
        }
    }
    if (text.size() <= kWholeChars || hasRightToLeft(text)) {
        if (last) {
            painter->drawText(QPointF(x, baseline), text);
            return 0;
        }
        const OneLine whole(text, font, painter->device());
        whole.draw(painter, x, baseline);
        return whole.width();
    }
    // Shape a prefix that reaches past the right edge, longer ones until one does.
    const qreal needed = right - x;
    qsizetype n =
        qsizetype(std::max<qreal>(needed, 0) / std::max(1, metrics.averageCharWidth())) * 5 / 4 + 8;
    for (;;) {
        n = cutAt(text, std::min(n, text.size()));
        const OneLine prefix(n == text.size() ? text : text.left(n), font, painter->device());
        if (n == text.size() || prefix.width() > needed) {
            prefix.draw(painter, x, baseline);
            return prefix.width();
        }
        n += n / 2;
    }
}

QColor markColour(const QPalette &palette, QPalette::ColorGroup group, bool selected)
{
    return lineColour(LineColourRole::Mark, palette, group, selected);
}

// Found rows: a tint behind the text and a bar at the left edge, amber on light and on dark
// backgrounds.
QColor matchColour(const QPalette &palette, QPalette::ColorGroup group)
{
    return palette.color(group, QPalette::Base).lightness() < 128 ? QColor(0xE0, 0xA0, 0x20)
                                                                  : QColor(0xF0, 0xB0, 0x00);
}

QColor mutedColour(const QPalette &palette, QPalette::ColorGroup group, bool selected)
{
    return lineColour(LineColourRole::Muted, palette, group, selected);
}

// The colour of a line's text by its severity: error and worse, warnings and debug stand out
// (or step back); the others are drawn as any line.
QColor severityColour(const LineSeverity &s, const QPalette &palette, QPalette::ColorGroup group,
                      bool selected)
{
    if (s.known()) {
        if (s.level <= SeverityLevel::Error)
            return lineColour(LineColourRole::Error, palette, group, selected);
        if (s.level == SeverityLevel::Warning)
            return lineColour(LineColourRole::Warning, palette, group, selected);
        if (s.level == SeverityLevel::Debug)
            return lineColour(LineColourRole::Muted, palette, group, selected);
    }
    return palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
}

// The gap between a tidy row's message and its header.
constexpr int kHeaderGapChars = 3;

// The colour of the Dropped count, for the marker of datagrams lost between two rows.
QColor droppedColour(const QPalette &palette, QPalette::ColorGroup group)
{
    return palette.color(group, QPalette::Base).lightness() < 128 ? QColor(0xFF, 0x66, 0x66)
                                                                  : QColor(Qt::red);
}

// readableOn() for the colours of codes, remembered: a screen of coloured rows asks for the
// same few pairs again and again.
QColor readable(const QColor &colour, const QColor &background)
{
    static QHash<quint64, QRgb> known; // GUI thread only
    const quint64 key = quint64(colour.rgb()) << 32 | background.rgb();
    if (const auto found = known.constFind(key); found != known.constEnd())
        return QColor::fromRgb(*found);
    if (known.size() > 4096)
        known.clear();
    const QColor result = readableOn(colour, background);
    known.insert(key, result.rgb());
    return result;
}

// The space between a line's end and its cut mark.
int cutMarkGap(const QStyleOptionViewItem &option)
{
    return option.fontMetrics.averageCharWidth();
}

// What is drawn after a line's end: its cut mark, then the count of a row of collapsed
// repeats ("\u00d712").
QString endMarks(const QModelIndex &index)
{
    const QString cut = index.data(LineModel::CutMarkRole).toString();
    const QString repeats = index.data(LineModel::RepeatMarkRole).toString();
    if (repeats.isEmpty())
        return cut;
    return cut.isEmpty() ? repeats : cut + QLatin1Char(' ') + repeats;
}

QString arrivalText(const QModelIndex &index)
{
    const qint64 ms = index.data(LineModel::ArrivalRole).toLongLong();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
}

} // namespace

// The look of the marks for one row font: a smaller font, and each label shaped once.
class LineDelegate::Marks
{
public:
    explicit Marks(const QFont &rowFont) : m_rowFont(rowFont), m_font(rowFont), m_metrics(rowFont)
    {
        if (rowFont.pointSizeF() > 0)
            m_font.setPointSizeF(rowFont.pointSizeF() * 0.75);
        else
            m_font.setPixelSize(std::max(6, rowFont.pixelSize() * 3 / 4));
        m_font.setBold(false);
        m_font.setItalic(false);
        m_metrics = QFontMetrics(m_font);
    }

    // The font of the rows these marks are for.
    const QFont &rowFont() const { return m_rowFont; }

    // The room a mark takes in the row.
    int advance(const DisplayRun &run)
    {
        return label(run).width + 2 * (kMarkPadding + 1 + kMarkGap);
    }

    // Free text in the marks' font: the cut mark at a row's end, a gap's count.
    int textWidth(const QString &text) const { return m_metrics.horizontalAdvance(text); }
    int textHeight() const { return m_metrics.height(); }
    void drawText(QPainter *painter, const QString &text, int x, int top, const QColor &colour)
    {
        painter->setFont(m_font);
        painter->setPen(colour);
        painter->drawText(QPoint(x, top + m_metrics.ascent()), text);
    }

    // A severity level's tag, shaped once, and the widest tag's width.
    void drawTag(QPainter *painter, SeverityLevel level, int x, int top, const QColor &colour)
    {
        prepareTags();
        painter->setFont(m_font);
        painter->setPen(colour);
        painter->drawStaticText(x, top, m_tags[std::size_t(level) & 7]);
    }
    int tagWidth()
    {
        prepareTags();
        return m_tagWidth;
    }

    void draw(QPainter *painter, const DisplayRun &run, int x, const QRect &row,
              const QColor &colour)
    {
        const Label &l = label(run);
        const int height = std::min(row.height(), m_metrics.height() + 2);
        // Filled, not stroked: a frame then looks the same wherever the row is clipped.
        const QRect box(x + kMarkGap, row.top() + (row.height() - height) / 2,
                        l.width + 2 * (kMarkPadding + 1), height);
        QColor fill = colour;
        fill.setAlpha(36);
        painter->fillRect(box.adjusted(1, 1, -1, -1), fill);
        painter->fillRect(QRect(box.left(), box.top(), box.width(), 1), colour);
        painter->fillRect(QRect(box.left(), box.bottom(), box.width(), 1), colour);
        painter->fillRect(QRect(box.left(), box.top() + 1, 1, box.height() - 2), colour);
        painter->fillRect(QRect(box.right(), box.top() + 1, 1, box.height() - 2), colour);
        painter->setFont(m_font);
        painter->setPen(colour);
        painter->drawStaticText(box.left() + 1 + kMarkPadding,
                                box.top() + (box.height() - m_metrics.height()) / 2, l.text);
    }

private:
    struct Label {
        QStaticText text;
        int width = 0;
    };

    const Label &label(const DisplayRun &run)
    {
        // Piles are kept apart from characters by keys beyond the last code point.
        const qint64 key = run.piled > 0 ? 0x110000 + run.piled : qint64(run.character);
        auto found = m_labels.find(key);
        if (found == m_labels.end()) {
            const QString name = runLabel(run);
            Label l;
            l.text.setText(name);
            l.text.setTextFormat(Qt::PlainText);
            l.text.prepare(QTransform(), m_font);
            l.width = m_metrics.horizontalAdvance(name);
            found = m_labels.insert(key, l);
        }
        return *found;
    }

    void prepareTags()
    {
        if (m_tagWidth >= 0)
            return;
        m_tagWidth = 0;
        for (std::size_t level = 0; level < m_tags.size(); ++level) {
            const QString tag = severityTag(SeverityLevel(level));
            m_tags[level].setText(tag);
            m_tags[level].setTextFormat(Qt::PlainText);
            m_tags[level].prepare(QTransform(), m_font);
            m_tagWidth = std::max(m_tagWidth, m_metrics.horizontalAdvance(tag));
        }
    }

    const QFont m_rowFont;
    QFont m_font;
    QFontMetrics m_metrics;
    QHash<qint64, Label> m_labels;
    std::array<QStaticText, 8> m_tags;
    int m_tagWidth = -1;
};

LineDelegate::LineDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

LineDelegate::~LineDelegate() = default;

void LineDelegate::setHighlightRules(const HighlightRules *rules)
{
    m_highlights = rules;
    m_highlightOfRow.clear();
}

std::uint32_t LineDelegate::highlightOf(const QModelIndex &index, const QString &text) const
{
    if (!m_highlights || m_highlights->isEmpty())
        return 0;
    const QAbstractItemModel *model = index.model();
    if (model != m_highlightModel) {
        m_highlightOfRow.clear();
        m_highlightModel = model;
        // Rows keep their lines while lines are added at the end; anything else forgets.
        const auto forget = [this] { m_highlightOfRow.clear(); };
        connect(model, &QAbstractItemModel::modelReset, this, forget);
        connect(model, &QAbstractItemModel::layoutChanged, this, forget);
        connect(model, &QAbstractItemModel::rowsRemoved, this, forget);
        connect(model, &QAbstractItemModel::rowsMoved, this, forget);
        connect(model, &QAbstractItemModel::dataChanged, this, forget);
    }
    // The text's hash too: a row that shows another line after a clear the model did not
    // reset for (a filter starting over) is matched again.
    const std::size_t hash = qHash(text);
    if (const auto known = m_highlightOfRow.constFind(index.row());
        known != m_highlightOfRow.constEnd() && known->textHash == hash)
        return known->colour;
    const std::optional<std::uint32_t> colour = m_highlights->colourFor(text);
    const std::uint32_t value = colour ? 0xFF000000u | *colour : 0;
    if (m_highlightOfRow.size() > 65536)
        m_highlightOfRow.clear();
    m_highlightOfRow.insert(index.row(), {hash, value});
    return value;
}

LineDelegate::Marks &LineDelegate::marks(const QFont &font) const
{
    if (!m_marks || m_marks->rowFont() != font)
        m_marks = std::make_unique<Marks>(font);
    return *m_marks;
}

void LineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    QStyle *style = styleOf(option);
    const QWidget *widget = option.widget;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);

    const bool enabled = option.state & QStyle::State_Enabled;
    const QPalette::ColorGroup group = !enabled                                ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Normal
                                                                               : QPalette::Inactive;
    const bool selected = option.state & QStyle::State_Selected;
    const QRect &r = option.rect;
    int left = r.left() + textMargin(option);
    const int right =
        painter->device() ? std::min(r.right(), painter->device()->width()) : r.right();
    if (m_finder && m_finder->matchIndex(std::size_t(index.row()))) {
        const QColor mark = matchColour(option.palette, group);
        if (!selected) {
            QColor tint = mark;
            tint.setAlpha(70);
            painter->fillRect(r, tint);
        }
        painter->fillRect(QRect(r.left(), r.top(), 3, r.height()), mark);
    }
    if (m_showArrivalTime) {
        const QFontMetrics &metrics = option.fontMetrics;
        const int baseline = r.top() + (r.height() - metrics.height()) / 2 + metrics.ascent();
        painter->save();
        painter->setFont(option.font);
        painter->setPen(mutedColour(option.palette, group, selected));
        painter->drawText(QPoint(left, baseline), arrivalText(index));
        painter->restore();
        left += timeWidth(option);
    }
    const LineSeverity severity =
        m_colourBySeverity
            ? LineSeverity::fromBits(std::uint8_t(index.data(LineModel::SeverityRole).toInt()))
            : LineSeverity{};
    if (m_colourBySeverity) {
        if (severity.known()) {
            painter->save();
            Marks &m = marks(option.font);
            m.drawTag(painter, severity.level, left, r.top() + (r.height() - m.textHeight()) / 2,
                      severity.level <= SeverityLevel::Warning
                          ? severityColour(severity, option.palette, group, selected)
                          : mutedColour(option.palette, group, selected));
            painter->restore();
        }
        left += tagWidth(option);
    }
    // A line with colour codes kept is drawn from its codes: the text without them, in the
    // colours they set.
    const QVariant codes = index.data(LineModel::ColouredTextRole);
    const ColouredText coloured =
        codes.isValid() ? readColourCodes(codes.toString()) : ColouredText{};
    const QString text = codes.isValid() ? coloured.text : index.data(Qt::DisplayRole).toString();
    // A tidy row draws the message first and the header it folds after it, muted.
    const int messageStart =
        m_tidyHeaders
            ? std::clamp(index.data(LineModel::MessageStartRole).toInt(), 0, int(text.size()))
            : 0;
    // What the line leaves out of its datagram, drawn after its end: never part of the text.
    const QString cutMark = endMarks(index);
    qreal x = left;
    if (!text.isEmpty() && left < right) {
        painter->save();
        const QColor rowBack =
            option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
        // A highlight rule the user made wins over the severity's colour.
        QColor textColour =
            severity.known()
                ? severityColour(severity, option.palette, group, selected)
                : option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        if (const std::uint32_t highlight = highlightOf(index, text))
            textColour = readable(QColor::fromRgb(highlight & 0xFFFFFF), rowBack);
        const QColor markPen = markColour(option.palette, group, selected);
        const QFontMetrics &metrics = option.fontMetrics;
        const int baseline = r.top() + (r.height() - metrics.height()) / 2 + metrics.ascent();
        const std::vector<DisplayRun> runs = displayRuns(text);
        // One piece of text in one colour and style: its background behind it (not on the
        // selection, which shows instead), its colour readable on what is behind it. Short
        // simple pieces (a word in its colour, a tidy row's message) are measured by the
        // cached character widths: laying each out cost several times the drawing. The last
        // piece's width is not needed.
        const auto drawPiece = [&](const QString &piece, const SgrStyle &style,
                                   const QColor &colour, bool last) -> qreal {
            QFont font = option.font;
            if (style.bold)
                font.setBold(true);
            QColor back = rowBack;
            if (style.hasBackground && !selected) {
                back = QColor::fromRgb(style.background);
                const qreal width = QFontMetricsF(font).horizontalAdvance(piece);
                painter->fillRect(QRectF(x, r.top(), width, r.height()), back);
            }
            painter->setFont(font);
            painter->setPen(style.hasForeground || style.hasBackground
                                ? readable(style.hasForeground ? QColor::fromRgb(style.foreground)
                                                               : colour,
                                           back)
                                : colour);
            if (!last && piece.size() <= kWholeChars && isSimpleText(piece)) {
                painter->drawText(QPointF(x, baseline), piece);
                return summedWidth(piece, font);
            }
            return drawText(painter, font, style.bold ? QFontMetrics(font) : metrics, piece, x,
                            baseline, right, last);
        };
        // Draws text[from, to) in colour, the codes' colours over it, marks as their boxes;
        // last: nothing is drawn after it.
        const auto drawRange = [&](qsizetype from, qsizetype to, const QColor &colour,
                                   bool last) {
            for (const DisplayRun &run : runs) {
                if (x >= right)
                    break;
                const qsizetype start = std::max(run.start, from);
                const qsizetype end = std::min(run.start + run.length, to);
                if (start >= end)
                    continue;
                if (run.isMark) {
                    if (run.start < from)
                        continue; // drawn with the range it starts in
                    Marks &m = marks(option.font);
                    const int width = m.advance(run);
                    if (x + width > 0)
                        m.draw(painter, run, qRound(x), r, markPen);
                    x += width;
                    continue;
                }
                const bool lastRun = last && end == to;
                if (!codes.isValid()) {
                    const QString piece =
                        end - start == text.size() ? text : text.mid(start, end - start);
                    x += drawPiece(piece, SgrStyle{}, colour, lastRun);
                    continue;
                }
                for (std::size_t k = 0; k < coloured.spans.size() && x < right; ++k) {
                    const qsizetype spanFrom = std::max(start, coloured.spans[k].start);
                    const qsizetype spanTo = k + 1 < coloured.spans.size()
                                                 ? std::min(end, coloured.spans[k + 1].start)
                                                 : end;
                    if (spanFrom < spanTo)
                        x += drawPiece(text.mid(spanFrom, spanTo - spanFrom),
                                       coloured.spans[k].style, colour,
                                       lastRun && spanTo == end &&
                                           !coloured.spans[k].style.hasBackground);
                }
            }
        };
        if (messageStart > 0) {
            drawRange(messageStart, text.size(), textColour, false);
            x += kHeaderGapChars * metrics.averageCharWidth();
            drawRange(0, messageStart, mutedColour(option.palette, group, selected),
                      cutMark.isEmpty());
        } else {
            drawRange(0, text.size(), textColour, cutMark.isEmpty());
        }
        painter->restore();
    }

    if (!cutMark.isEmpty() && x < right) {
        painter->save();
        Marks &m = marks(option.font);
        m.drawText(painter, cutMark, qRound(x) + cutMarkGap(option),
                   r.top() + (r.height() - m.textHeight()) / 2,
                   markColour(option.palette, group, selected));
        painter->restore();
    }
    // Datagrams the system dropped between this row and its neighbour: a thin line on the
    // border and the count at the right of what is visible.
    const auto drawGap = [&](std::uint64_t lost, bool atTop) {
        if (lost == 0)
            return;
        painter->save();
        const QColor colour = droppedColour(option.palette, group);
        painter->fillRect(QRect(r.left(), atTop ? r.top() : r.bottom() - 1, r.width(), 2), colour);
        Marks &m = marks(option.font);
        const QString label = gapMarkText(lost);
        const int width = m.textWidth(label) + 2 * kMarkPadding;
        const int visibleRight = right; // the viewport's edge, not the row's far end
        const QRect box(std::max(r.left(), visibleRight - width - textMargin(option)),
                        atTop ? r.top() : r.bottom() - m.textHeight(), width,
                        std::min(r.height(), m.textHeight() + 1));
        painter->fillRect(box, option.palette.color(group, QPalette::Base));
        painter->fillRect(QRect(box.left(), atTop ? box.top() : box.bottom() - 1, box.width(), 2),
                          colour);
        m.drawText(painter, label, box.left() + kMarkPadding, box.top(), colour);
        painter->restore();
    };
    drawGap(index.data(LineModel::LostBeforeRole).toULongLong(), true);
    drawGap(index.data(LineModel::LostAfterRole).toULongLong(), false);

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        focus.backgroundColor =
            option.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

QSize LineDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant codes = index.data(LineModel::ColouredTextRole);
    const ColouredText coloured =
        codes.isValid() ? readColourCodes(codes.toString()) : ColouredText{};
    const QString text = codes.isValid() ? coloured.text : index.data(Qt::DisplayRole).toString();
    const QFontMetrics &metrics = option.fontMetrics;
    const std::vector<DisplayRun> runs = displayRuns(text);
    const auto piece = [&](qsizetype start, qsizetype length) {
        return length == text.size() ? text : text.mid(start, length);
    };
    // Measured as drawn, in fractions of a pixel: rounding each of many short runs would add
    // up to less than the drawing.
    const QFontMetricsF exact(option.font);
    qreal width = 0;
    qreal summed = 0; // long text runs, measured character by character
    for (const DisplayRun &run : runs) {
        if (run.isMark) {
            width += marks(option.font).advance(run);
            continue;
        }
        // Every new row is measured for the scroll range: shaping it for that alone cost as
        // much as drawing it, so simple and long text is summed from cached widths instead.
        const QString runText = piece(run.start, run.length);
        if (isSimpleText(runText) || (run.length > kWholeChars && !hasRightToLeft(runText)))
            summed += summedWidth(runText, option.font);
        else
            width += exact.horizontalAdvance(runText);
    }
    // Room to spare for what shaping and kerning change: a scroll range a little too wide
    // shows some blank space, one too narrow would hide the line's end.
    if (summed > 0)
        width += summed + summed / 50 + 2 * metrics.averageCharWidth();
    // Bold letters are wider: room for them rather than measuring each piece again.
    if (std::any_of(coloured.spans.begin(), coloured.spans.end(),
                    [](const ColouredText::Span &s) { return s.style.bold; }))
        width += width / 8;
    if (const QString cutMark = endMarks(index); !cutMark.isEmpty())
        width += cutMarkGap(option) + marks(option.font).textWidth(cutMark);
    if (m_tidyHeaders && index.data(LineModel::MessageStartRole).toInt() > 0)
        width += kHeaderGapChars * metrics.averageCharWidth();
    const qint64 whole = qint64(std::ceil(std::min<qreal>(width, INT_MAX / 4)));
    return {int(whole) + 2 * textMargin(option) + timeWidth(option) + tagWidth(option),
            metrics.height()};
}

int LineDelegate::tagWidth(const QStyleOptionViewItem &option) const
{
    if (!m_colourBySeverity)
        return 0;
    // The widest tag, so every row's text starts at the same x.
    return marks(option.font).tagWidth() + option.fontMetrics.averageCharWidth();
}

int LineDelegate::timeWidth(const QStyleOptionViewItem &option) const
{
    if (!m_showArrivalTime)
        return 0;
    // The widest digits everywhere, so every row's text starts at the same x.
    return option.fontMetrics.horizontalAdvance(QStringLiteral("00:00:00.000")) +
           option.fontMetrics.averageCharWidth() * 3 / 2;
}
