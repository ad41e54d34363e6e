#pragma once

#include "line_finder.h"
#include "line_store.h"
#include "shown_rows.h"

#include <QRegularExpression>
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
    // Lines whose severity is this level (0 emergency .. 7 debug) or worse; -1: any line.
    int severityAtMost = -1;
    // With a level chosen: whether lines that give no severity are shown too.
    bool keepWithoutSeverity = true;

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
    // Whether any criterion applies (an invalid pattern does not).
    bool isActive() const { return m_active; }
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
    // Counts the starts over: rows shown before another start are not shown any more.
    std::uint64_t restarts() const { return m_restarts; }

    // Whether one line is shown.
    bool lineShown(std::string_view bytes, const LineDetails &details) const;

private:
    // A pattern, plain or regular, that is looked for in a line.
    struct Matcher {
        bool set = false;
        bool regex = false;
        LineFinder plain;
        QRegularExpression pattern;
        // The line as shown, kept between lines for its buffer.
        mutable QString shown;
        bool matches(std::string_view bytes) const;
    };
    static QString prepare(Matcher &matcher, const QString &text, const FilterCriteria &criteria);
    void restart();

    FilterCriteria m_criteria;
    bool m_active = false;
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
};
