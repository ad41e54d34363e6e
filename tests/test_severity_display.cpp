// Severity as the list draws it: coloured rows with their tag, tidy syslog headers, the
// decoded header on hover, in light and dark palettes; and with both options off, exactly the
// rows of today.
#include "line_colours.h"
#include "line_delegate.h"
#include "line_model.h"
#include "line_severity.h"
#include "line_store.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStringListModel>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace
{

// The palette of Qt's own dark examples for Fusion: light text on a near-black base.
QPalette darkPalette()
{
    QPalette p;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

QPalette lightPalette()
{
    QPalette p;
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Window, QColor(239, 239, 239));
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Highlight, QColor(48, 140, 198));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

struct Look {
    const char *name;
    QPalette palette;
};

const std::vector<Look> &looks()
{
    static const std::vector<Look> all = {{"light", lightPalette()}, {"dark", darkPalette()}};
    return all;
}

double luminance(const QColor &c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The contrast of two colours as WCAG counts it: 1 (none) to 21.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QStyleOptionViewItem rowOption(const QPalette &palette, bool selected = false)
{
    QStyleOptionViewItem option;
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    if (selected)
        option.state |= QStyle::State_Selected;
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    option.palette = palette;
    option.rect = QRect(0, 0, 1000000, option.fontMetrics.height());
    return option;
}

// Lines stored as the receive thread stores them, their severity read from their headers.
class Rows
{
public:
    explicit Rows(const std::vector<std::string> &lines)
    {
        for (const std::string &line : lines) {
            LineDetails details;
            details.arrivalMs = 1'700'000'000'000;
            details.severity = lineSeverity(line).bits();
            store.append(line, details);
        }
        model.apply(store.snapshot());
    }

    QImage draw(int row, const LineDelegate &delegate, const QPalette &palette,
                bool selected = false, int width = 700)
    {
        const QStyleOptionViewItem option = rowOption(palette, selected);
        QImage image(width, option.rect.height(), QImage::Format_ARGB32_Premultiplied);
        image.fill(palette.color(QPalette::Base));
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(row));
        return image;
    }

    LineStore store;
    LineModel model;
};

// Pixels that meet a test, in columns [from, to).
template <typename Test>
int pixelsWhere(const QImage &image, Test test, int from = 0, int to = INT_MAX)
{
    int count = 0;
    for (int x = from; x < std::min(to, image.width()); ++x)
        for (int y = 0; y < image.height(); ++y)
            count += test(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

// Pixels within a little of colour, in columns [from, to).
int pixelsOf(const QImage &image, const QColor &colour, int from = 0, int to = INT_MAX)
{
    int count = 0;
    for (int x = from; x < std::min(to, image.width()); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <=
                24)
                ++count;
        }
    return count;
}

// The columns that hold something other than the background.
std::vector<int> inkedColumns(const QImage &image, const QColor &background)
{
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) != background) {
                columns.push_back(x);
                break;
            }
    return columns;
}

TEST(LineColours, ReadOnLightAndDarkBases)
{
    for (const Look &look : looks()) {
        SCOPED_TRACE(look.name);
        const QColor base = look.palette.color(QPalette::Normal, QPalette::Base);
        EXPECT_GE(contrast(lineColour(LineColourRole::Error, look.palette, QPalette::Normal), base),
                  4.5);
        EXPECT_GE(
            contrast(lineColour(LineColourRole::Warning, look.palette, QPalette::Normal), base),
            4.5);
        EXPECT_GE(contrast(lineColour(LineColourRole::Mark, look.palette, QPalette::Normal), base),
                  4.5);
        // Muted steps back but stays legible.
        const double muted =
            contrast(lineColour(LineColourRole::Muted, look.palette, QPalette::Normal), base);
        EXPECT_GE(muted, 2.5);
        EXPECT_LT(muted, contrast(look.palette.color(QPalette::Normal, QPalette::Text), base));
        // On the selection everything is drawn as the selected text is.
        EXPECT_EQ(lineColour(LineColourRole::Error, look.palette, QPalette::Normal, true),
                  look.palette.color(QPalette::Normal, QPalette::HighlightedText));
    }
}

const std::vector<std::string> kLines = {
    "<11>disk gone",                                        // 0 error
    "W (5) fan: slow",                                      // 1 warning
    "<14>all well",                                         // 2 info
    "<13>1 2026-12-13T12:36:03Z vm root - - - hello world", // 3 notice, RFC 5424
    "hello world",                                          // 4 no header
    "<15>Dec 13 12:00:00 host app[12]: hello world",        // 5 debug, RFC 3164
};

TEST(SeverityDisplay, BothOptionsOffDrawTheRowsOfToday)
{
    Rows rows(kLines);
    LineDelegate delegate;
    for (const Look &look : looks()) {
        for (int row = 0; row < int(kLines.size()); ++row) {
            SCOPED_TRACE(std::string(look.name) + " row " + std::to_string(row));
            QStringListModel plain({QString::fromStdString(kLines[std::size_t(row)])});
            const QStyleOptionViewItem option = rowOption(look.palette);
            QImage today(700, option.rect.height(), QImage::Format_ARGB32_Premultiplied);
            today.fill(look.palette.color(QPalette::Base));
            {
                QPainter painter(&today);
                delegate.paint(&painter, option, plain.index(0));
            }
            EXPECT_EQ(rows.draw(row, delegate, look.palette), today);
            EXPECT_EQ(delegate.sizeHint(option, rows.model.index(row)),
                      delegate.sizeHint(option, plain.index(0)));
        }
    }
    // Nor does the tooltip say more.
    EXPECT_FALSE(rows.model.data(rows.model.index(0), Qt::ToolTipRole)
                     .toString()
                     .contains(QStringLiteral("Severity")));
}

TEST(SeverityDisplay, ColoursRowsByTheirLevelAfterATag)
{
    Rows rows(kLines);
    LineDelegate delegate;
    delegate.setColourBySeverity(true);
    for (const Look &look : looks()) {
        SCOPED_TRACE(look.name);
        const QColor base = look.palette.color(QPalette::Normal, QPalette::Base);
        const QColor muted = lineColour(LineColourRole::Muted, look.palette, QPalette::Normal);
        // Glyphs are smoothed at their edges, so pixels are told apart by hue: red, amber, or
        // grey (text and muted alike), and greys by how far they stand from the base.
        const auto red = [](const QColor &c) {
            return c.red() - std::max(c.green(), c.blue()) > 40 &&
                   std::abs(c.green() - c.blue()) < 30;
        };
        const auto amber = [](const QColor &c) {
            return c.green() - c.blue() > 30 && c.red() - c.blue() > 40;
        };
        const auto inked = [&](const QColor &c) { return c != base; };
        const auto beyondMuted = [&](const QColor &c) {
            return std::abs(c.lightness() - base.lightness()) >
                   std::abs(muted.lightness() - base.lightness()) + 10;
        };
        const QImage errorRow = rows.draw(0, delegate, look.palette);
        const QImage warningRow = rows.draw(1, delegate, look.palette);
        const QImage infoRow = rows.draw(2, delegate, look.palette);
        const QImage plainRow = rows.draw(4, delegate, look.palette);
        const QImage debugRow = rows.draw(5, delegate, look.palette);
        EXPECT_GT(pixelsWhere(errorRow, red), 40);
        EXPECT_EQ(pixelsWhere(errorRow, amber), 0);
        EXPECT_GT(pixelsWhere(warningRow, amber), 40);
        EXPECT_EQ(pixelsWhere(warningRow, red), 0);
        EXPECT_GT(pixelsWhere(infoRow, inked), 40);
        EXPECT_EQ(pixelsWhere(infoRow, red) + pixelsWhere(infoRow, amber), 0);
        EXPECT_GT(pixelsWhere(infoRow, beyondMuted), 0) << "info in the text's colour";
        EXPECT_GT(pixelsWhere(debugRow, inked), 40);
        EXPECT_EQ(pixelsWhere(debugRow, red) + pixelsWhere(debugRow, amber), 0);
        EXPECT_EQ(pixelsWhere(debugRow, beyondMuted), 0) << "debug is muted throughout";
        // Every row's text starts after the tag's column, a line without a level too, and the
        // tag is drawn there in the level's colour.
        const std::vector<int> plainInk = inkedColumns(plainRow, base);
        ASSERT_FALSE(plainInk.empty());
        EXPECT_GT(plainInk.front(), 12) << "room for the tag";
        EXPECT_GT(pixelsWhere(errorRow, red, 0, plainInk.front()), 3);
        EXPECT_GT(pixelsWhere(warningRow, amber, 0, plainInk.front()), 3);
        // Selected, the row reads in the selection's text colour.
        const QImage selected = rows.draw(0, delegate, look.palette, true);
        EXPECT_EQ(pixelsWhere(selected, red), 0);
    }
}

TEST(SeverityDisplay, TidyRowsShowTheMessageFirstAndTheHeaderMutedAfterIt)
{
    Rows rows(kLines);
    LineDelegate tidy;
    tidy.setTidyHeaders(true);
    LineDelegate plain;
    for (const Look &look : looks()) {
        SCOPED_TRACE(look.name);
        const QColor base = look.palette.color(QPalette::Normal, QPalette::Base);
        const QColor muted = lineColour(LineColourRole::Muted, look.palette, QPalette::Normal);
        // The message alone, as a row without a header draws it.
        const QImage message = rows.draw(4, plain, look.palette);
        const std::vector<int> messageInk = inkedColumns(message, base);
        ASSERT_FALSE(messageInk.empty());
        const int messageEnd = messageInk.back() + 1;
        for (const int row : {3, 5}) {
            SCOPED_TRACE(row);
            const QImage tidied = rows.draw(row, tidy, look.palette);
            EXPECT_EQ(tidied.copy(0, 0, messageEnd, tidied.height()),
                      message.copy(0, 0, messageEnd, message.height()));
            // After it, the header, muted: none of it stands further from the base.
            const auto beyondMuted = [&](const QColor &c) {
                return std::abs(c.lightness() - base.lightness()) >
                       std::abs(muted.lightness() - base.lightness()) + 10;
            };
            EXPECT_GT(pixelsOf(tidied, muted, messageEnd), 20);
            EXPECT_EQ(pixelsWhere(tidied, beyondMuted, messageEnd), 0);
            EXPECT_GT(pixelsWhere(message, beyondMuted), 0) << "the message is not muted";
            // The text is as it arrived, for Copy, Find and Save.
            EXPECT_EQ(rows.model.data(rows.model.index(row), Qt::DisplayRole).toString(),
                      QString::fromStdString(kLines[std::size_t(row)]));
            // The scroll range has room for the gap between message and header.
            const QStyleOptionViewItem option = rowOption(look.palette);
            EXPECT_GT(tidy.sizeHint(option, rows.model.index(row)).width(),
                      plain.sizeHint(option, rows.model.index(row)).width());
        }
        // A row without a header, and a device level's row, are drawn as they are.
        EXPECT_EQ(rows.draw(1, tidy, look.palette), rows.draw(1, plain, look.palette));
        EXPECT_EQ(rows.draw(4, tidy, look.palette), message);
    }
}

TEST(SeverityDisplay, HoverGivesTheDecodedHeader)
{
    Rows rows(kLines);
    rows.model.setDescribeHeaders(true);
    const QString tip = rows.model.data(rows.model.index(5), Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Severity: debug"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Facility: user")));
    EXPECT_TRUE(tip.contains(QStringLiteral("Host: host")));
    EXPECT_TRUE(tip.contains(QStringLiteral("App: app")));
    EXPECT_TRUE(tip.contains(QStringLiteral("Time: Dec 13 12:00:00")));
    EXPECT_FALSE(rows.model.data(rows.model.index(4), Qt::ToolTipRole)
                     .toString()
                     .contains(QStringLiteral("Severity")));
}

} // namespace
