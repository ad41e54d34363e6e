/*
 * Compiles the highlight rules once and matches lines against them in list order; the first rule
 * that matches gives the colour.
 */
#include "highlight_rules.h"

#include <utility>

// Each rule here is plain text matched case-insensitively anywhere in a line, so "warn" also
// colours "Warning:".
std::vector<HighlightRule> readyHighlightRules()
{
    // Red for failures, amber for warnings: the colours a log viewer uses for them.
    return {
        {QStringLiteral("error"), false, false, 0xD01B1B, true},
        {QStringLiteral("fail"), false, false, 0xD01B1B, true},
        {QStringLiteral("warn"), false, false, 0xC07000, true},
    };
}

void HighlightRules::setRules(const std::vector<HighlightRule> &rules)
{
    // Each call replaces the whole compiled list.
    m_rules.clear();
    for (const HighlightRule &rule : rules) {
        if (!rule.enabled || rule.text.isEmpty())
            continue;
        Compiled c;
        c.text = rule.text;
        c.sensitivity = rule.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
        c.regex = rule.regex;
        // Only the low 24 bits are kept, so 0xFFD01B1B becomes 0xD01B1B.
        c.colour = rule.colour & 0xFFFFFF;
        if (rule.regex) {
            c.pattern = QRegularExpression(
                rule.text, rule.matchCase ? QRegularExpression::NoPatternOption
                                          : QRegularExpression::CaseInsensitiveOption);
            if (!c.pattern.isValid())
                continue; // the dialog says so; a broken rule matches nothing
            c.pattern.optimize();
        }
        m_rules.push_back(std::move(c));
    }
}

std::optional<std::uint32_t> HighlightRules::colourFor(QStringView text) const
{
    for (const Compiled &rule : m_rules) {
        // A pattern matches anywhere in the line unless it anchors itself.
        const bool matches = rule.regex ? rule.pattern.match(text).hasMatch()
                                        : text.contains(rule.text, rule.sensitivity);
        if (matches)
            return rule.colour;
    }
    return std::nullopt;
}
