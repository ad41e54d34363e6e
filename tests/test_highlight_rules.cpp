/*
 * Checks that HighlightRules, built with setRules from a list of rules, gives a line the colour of
 * the first rule that matches it, or no colour. One table of lines and expected colours drives the
 * first test. The second checks that a set with no rule switched on is empty.
 */
#include "highlight_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{

TEST(HighlightRules, TheFirstRuleThatMatchesGivesTheColour)
{
    // Judging by the rows, each rule gives its text, whether it is a pattern, whether case
    // matters, its colour and whether it is on. The last rule has empty text and, as the first row
    // shows, colours nothing.
    const std::vector<HighlightRule> rules = {
        {QStringLiteral("disk"), false, true, 0x0000FF, true},
        {QStringLiteral("E \\(\\d+\\) wifi"), true, true, 0x00FF00, true},
        {QStringLiteral("off"), false, false, 0x123456, false},
        {QStringLiteral("(broken"), true, false, 0x654321, true},
        {QString(), false, false, 0x111111, true},
    };
    // These go before the ready rules, so "disk E (1) wifi" takes the disk colour.
    std::vector<HighlightRule> all = rules;
    for (const HighlightRule &r : readyHighlightRules())
        all.push_back(r);
    HighlightRules compiled;
    compiled.setRules(all);
    const struct {
        const char *what;
        QString line;
        std::optional<std::uint32_t> colour;
    } rows[] = {
        {"no rule matches", "all is well", std::nullopt},
        {"plain text, case as written", "disk full", 0x0000FF},
        {"plain text with match case: other case misses", "DISK full", std::nullopt},
        {"a pattern", "E (123) wifi: lost", 0x00FF00},
        {"the first of two that match", "disk E (1) wifi", 0x0000FF},
        {"a ready rule, any case", "Connection FAILED", 0xD01B1B},
        {"the ready warning", "W (5) warning: low heap", 0xC07000},
        {"a rule that is off matches nothing", "switched off", std::nullopt},
        {"a pattern that does not compile matches nothing", "(broken", std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(compiled.colourFor(row.line), row.colour) << row.what;
}

TEST(HighlightRules, NoneOnIsEmpty)
{
    HighlightRules compiled;
    EXPECT_TRUE(compiled.isEmpty());
    std::vector<HighlightRule> off = readyHighlightRules();
    for (HighlightRule &r : off)
        r.enabled = false;
    compiled.setRules(off);
    EXPECT_TRUE(compiled.isEmpty());
    EXPECT_EQ(compiled.colourFor(QStringLiteral("error")), std::nullopt);
}

} // namespace
