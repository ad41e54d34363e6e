#pragma once

#include "line_finder.h"
#include "line_pattern.h"
#include "line_store.h"
#include "shown_rows.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// A sender as the filter tells senders apart: by address alone, so a device that sends from a
// new port after a restart is still the same sender.
struct FilterSender {
    bool ipv6 = false;
    std::uint32_t address = 0; // IPv4, host order
    Ipv6Address address6{};

    static FilterSender of(const LineDetails &details);
    bool matches(const LineDetails &details) const;
    // "192.168.1.20", "2001:db8::7".
    QString text() const;
    bool operator==(const FilterSender &) const = default;
};

// What a line must hold to be shown. Empty patterns and no senders: no filter.
struct FilterCriteria {
    QString include; // the line must contain this (plain text or a pattern)
    QString exclude; // the line must not contain this
    bool regex = false;
    bool matchCase = false;
    std::vector<FilterSender> onlySenders;   // when any: lines from these only
    std::vector<FilterSender> hiddenSenders; // lines from these are not shown
    // Consecutive shown lines that repeat one another show as one row (see repeatsLine()).
    bool collapseRepeats = false;
    // Lines whose severity is this level (0 emergency .. 7 debug) or worse; -1: any line.
    int severityAtMost = -1;
    // With a level chosen: whether lines that give no severity are shown too.
    bool keepWithoutSeverity = true;

    // No line is hidden (repeats may still be collapsed).
    bool isEmpty() const
    {
        return include.isEmpty() && exclude.isEmpty() && onlySenders.empty() &&
               hiddenSenders.empty() && severityAtMost < 0;
    }
    bool operator==(const FilterCriteria &) const = default;
};

// Picks the lines a filtered list shows, a slice at a time, as LineFinder finds: over the
// lines of a snapshot, without ListLock, and extended as more lines of the same generation
// come. A line's text is matched as the list shows it (decodeLine); plain text is matched as
// Find matches it, mostly without decoding.
class LineFilter
{
public:
    // New criteria: the filtering starts over. An invalid pattern filters nothing (its error
    // text says why) while the other criteria still apply.
    void setCriteria(const FilterCriteria &criteria);
    const FilterCriteria &criteria() const { return m_criteria; }
    // Whether the list needs the filter: a criterion applies (an invalid pattern does not) or
    // repeats are collapsed.
    bool isActive() const { return m_active; }
    // Whether a criterion hides lines.
    bool isFiltering() const { return m_filtering; }
    bool collapsesRepeats() const { return m_criteria.collapseRepeats; }
    // Why a pattern is invalid; empty when it is valid (or plain text, or empty).
    const QString &includeError() const { return m_includeError; }
    const QString &excludeError() const { return m_excludeError; }

    // The lines to filter. More lines of the same generation continue where it stopped;
    // other lines (a clear happened) start it over.
    void setLines(std::shared_ptr<const LineGeneration> lines, std::size_t count,
                  std::uint64_t clears);
    void setLines(const LineStore::Snapshot &snapshot)
    {
        setLines(snapshot.lines, snapshot.count, snapshot.clears);
    }

    // Filters at most maxLines more lines; true when every line is filtered.
    bool step(std::size_t maxLines);
    // Filters until done or until the deadline has passed (looked at every few lines).
    bool stepUntil(std::chrono::steady_clock::time_point deadline);

    bool isComplete() const { return m_filtered == m_count; }
    std::size_t filteredCount() const { return m_filtered; }
    std::size_t lineCount() const { return m_count; }
    const std::shared_ptr<const LineGeneration> &lines() const { return m_lines; }
    std::uint64_t clears() const { return m_clears; }

    // The lines shown so far. Replaced (a new object) whenever the filtering starts over, so
    // that a holder can tell; between starts it only grows.
    const std::shared_ptr<const ShownRows> &rows() const { return m_constRows; }
    std::size_t shownCount() const { return m_rows->size(); }
    // The lines the rows stand for (shownCount() unless repeats are collapsed).
    std::size_t shownLineCount() const { return m_rows->lineCount(); }
    // Counts the starts over: rows shown before another start are not shown any more.
    std::uint64_t restarts() const { return m_restarts; }

    // Whether one line is shown.
    bool lineShown(std::string_view bytes, const LineDetails &details) const;
    // Lines a pattern gave up on (it backtracked beyond PCRE2's match limit) since the
    // filtering started: they are shown, as if the pattern did not apply to them.
    std::size_t undecidedCount() const { return m_undecided; }

    // Whether line `line` repeats line `first`, so that a row showing `first` may stand for
    // it too: the same bytes from the same sender (by address, as FilterSender), cut the same way,
    // and no datagrams lost just before it (the gap's mark would have no row to sit on).
    static bool repeatsLine(const LineGeneration &lines, std::size_t first, std::size_t line);
    // Calls f(index) for each line a row stands for, in order: the lines from its first to
    // its last that repeat its first (the lines between that do not were not shown).
    template <typename F>
    static void forEachLineOfRow(const LineGeneration &lines, const ShownRows &rows,
                                 std::size_t row, F &&f)
    {
        const std::size_t first = rows[row];
        f(first);
        const std::uint32_t count = rows.repeatCount(row);
        if (count == 1)
            return;
        const std::size_t last = rows.lastIndex(row);
        if (last - first + 1 == count) {
            // Nothing between was hidden.
            for (std::size_t i = first + 1; i <= last; ++i)
                f(i);
            return;
        }
        for (std::size_t i = first + 1; i <= last; ++i)
            if (repeatsLine(lines, first, i))
                f(i);
    }

private:
    // A pattern, plain or regular, that is looked for in a line.
    struct Matcher {
        bool set = false;
        bool regex = false;
        LineFinder plain;
        LinePattern pattern;
        LinePattern::Result match(std::string_view bytes) const;
    };
    static QString prepare(Matcher &matcher, const QString &text, const FilterCriteria &criteria);
    void restart();
    // Line b repeats line a as far as their details go (see repeatsLine()).
    static bool repeatsDetails(const LineDetails &a, const LineDetails &b);
    // Whether line repeats the last row's first line.
    bool repeatsLastRow(std::size_t line);

    FilterCriteria m_criteria;
    bool m_active = false;
    bool m_filtering = false;
    bool m_bySender = false;
    bool m_bySeverity = false;
    QString m_includeError;
    QString m_excludeError;
    Matcher m_include;
    Matcher m_exclude;

    std::shared_ptr<const LineGeneration> m_lines;
    std::size_t m_count = 0;
    std::uint64_t m_clears = 0;
    std::size_t m_filtered = 0;
    std::shared_ptr<ShownRows> m_rows = std::make_shared<ShownRows>();
    std::shared_ptr<const ShownRows> m_constRows = m_rows;
    std::uint64_t m_restarts = 0;
    mutable std::size_t m_undecided = 0;
    // The details of the last row's first line, read once per run.
    std::size_t m_runFirst = SIZE_MAX;
    LineDetails m_runDetails;
};
