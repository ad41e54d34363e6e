#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

// Highlight rules: an ordered list of text or pattern and a colour; a line takes the colour of
// the first rule that matches it. Drawn only: the line's text stays as it is.
struct HighlightRule {
    QString text; // plain text, or a QRegularExpression pattern with regex
    bool regex = false;
    bool matchCase = false;
    std::uint32_t colour = 0; // 0xRRGGBB
    bool enabled = true;

    friend bool operator==(const HighlightRule &, const HighlightRule &) = default;
};

// The rules there are at first: the common words of failures and warnings.
std::vector<HighlightRule> readyHighlightRules();

// The rules compiled once, for matching many lines.
class HighlightRules
{
public:
    // Rules that are off, empty or whose pattern does not compile are left out.
    void setRules(const std::vector<HighlightRule> &rules);
    bool isEmpty() const { return m_rules.empty(); }
    // The colour of the first rule that matches text; none when no rule does.
    std::optional<std::uint32_t> colourFor(QStringView text) const;

private:
    struct Compiled {
        QString text;
        Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive;
        QRegularExpression pattern; // used when valid
        bool regex = false;
        std::uint32_t colour = 0;
    };
    std::vector<Compiled> m_rules;
};
