#include "line_filter.h"

#include "line_details_text.h"
#include "line_severity.h"
#include "line_text.h"
#include "sgr_reader.h"

#include <QByteArray>

#include <algorithm>

FilterSender FilterSender::of(const LineDetails &details)
{
    FilterSender sender;
    sender.ipv6 = details.ipv6;
    if (details.ipv6)
        sender.address6 = details.address6;
    else
        sender.address = details.address;
    return sender;
}

bool FilterSender::matches(const LineDetails &details) const
{
    return ipv6 ? details.ipv6 && details.address6 == address6
                : !details.ipv6 && details.address == address;
}

QString FilterSender::text() const
{
    LineDetails details;
    details.ipv6 = ipv6;
    details.address = address;
    details.address6 = address6;
    QByteArray out;
    appendSenderAddress(out, details);
    return QString::fromLatin1(out);
}

QString LineFilter::prepare(Matcher &matcher, const QString &text, const FilterCriteria &criteria)
{
    matcher = {};
    if (text.isEmpty())
        return {};
    if (!criteria.regex) {
        matcher.plain.setText(text, criteria.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
        matcher.set = true;
        return {};
    }
    if (QString error = matcher.pattern.setPattern(text, criteria.matchCase); !error.isEmpty())
        return error;
    matcher.regex = true;
    matcher.set = true;
    return {};
}

LinePattern::Result LineFilter::Matcher::match(std::string_view bytes) const
{
    if (!regex)
        return plain.lineMatches(bytes) ? LinePattern::Result::Match : LinePattern::Result::NoMatch;
    return pattern.match(bytes);
}

void LineFilter::setCriteria(const FilterCriteria &criteria)
{
    m_criteria = criteria;
    m_includeError = prepare(m_include, criteria.include, criteria);
    m_excludeError = prepare(m_exclude, criteria.exclude, criteria);
    m_bySender = !criteria.onlySenders.empty() || !criteria.hiddenSenders.empty();
    m_bySeverity = criteria.severityAtMost >= 0;
    m_filtering = m_include.set || m_exclude.set || m_bySender || m_bySeverity;
    m_active = m_filtering || criteria.collapseRepeats;
    restart();
}

void LineFilter::restart()
{
    m_filtered = 0;
    m_undecided = 0;
    m_runFirst = SIZE_MAX;
    m_rows = std::make_shared<ShownRows>();
    m_constRows = m_rows;
    ++m_restarts;
}

void LineFilter::setLines(std::shared_ptr<const LineGeneration> lines, std::size_t count,
                          std::uint64_t clears)
{
    if (!lines)
        count = 0;
    if (lines != m_lines || clears != m_clears || count < m_filtered) {
        m_lines = std::move(lines);
        m_clears = clears;
        restart();
    }
    m_count = count;
}

bool LineFilter::lineShown(std::string_view bytes, const LineDetails &details) const
{
    if (m_bySeverity) {
        // The level was read from the header when the line was stored.
        const LineSeverity severity = LineSeverity::fromBits(details.severity);
        if (!severity.known() ? !m_criteria.keepWithoutSeverity
                              : int(severity.level) > m_criteria.severityAtMost)
            return false;
    }
    thread_local std::string plain; // the line without colour codes kept with it
    bytes = withoutColourCodes(bytes, plain);
    if (m_bySender) {
        const auto from = [&details](const FilterSender &s) { return s.matches(details); };
        if (!m_criteria.onlySenders.empty() &&
            std::none_of(m_criteria.onlySenders.begin(), m_criteria.onlySenders.end(), from))
            return false;
        if (std::any_of(m_criteria.hiddenSenders.begin(), m_criteria.hiddenSenders.end(), from))
            return false;
    }
    // A line a pattern gave up on stays shown: hiding it would make it silently missing.
    using Result = LinePattern::Result;
    if (m_include.set) {
        const Result included = m_include.match(bytes);
        if (included == Result::NoMatch)
            return false;
        m_undecided += included == Result::Failed;
    }
    if (m_exclude.set) {
        const Result excluded = m_exclude.match(bytes);
        if (excluded == Result::Match)
            return false;
        m_undecided += excluded == Result::Failed;
    }
    return true;
}

bool LineFilter::repeatsDetails(const LineDetails &a, const LineDetails &b)
{
    // The sender by address, as the filter tells senders apart: logger, nc and socat send
    // every message from a new port. Senders whose IPv6 address was not kept have only their
    // port left to tell them apart.
    const bool sameSender = a.ipv6 == b.ipv6 && a.ipv6NotKept == b.ipv6NotKept &&
                            (a.ipv6NotKept ? a.port == b.port
                             : a.ipv6      ? a.address6 == b.address6
                                           : a.address == b.address);
    return b.lostBefore == 0 && sameSender && a.cutAt == b.cutAt && a.cutBytes == b.cutBytes;
}

bool LineFilter::repeatsLine(const LineGeneration &lines, std::size_t first, std::size_t line)
{
    return lines.text(first) == lines.text(line) &&
           repeatsDetails(lines.details(first), lines.details(line));
}

bool LineFilter::repeatsLastRow(std::size_t line)
{
    const std::size_t rows = m_rows->size();
    if (rows == 0)
        return false;
    const std::size_t first = (*m_rows)[rows - 1];
    if (m_lines->text(first) != m_lines->text(line))
        return false;
    // The run's first line is read once, not again for each repeat.
    if (m_runFirst != first) {
        m_runDetails = m_lines->details(first);
        m_runFirst = first;
    }
    return repeatsDetails(m_runDetails, m_lines->details(line));
}

bool LineFilter::step(std::size_t maxLines)
{
    const std::size_t end = m_count - m_filtered > maxLines ? m_filtered + maxLines : m_count;
    const bool collapse = m_criteria.collapseRepeats;
    for (std::size_t i = m_filtered; i < end; ++i) {
        const bool shown = !m_filtering || (m_bySender || m_bySeverity
                                                ? lineShown(m_lines->text(i), m_lines->details(i))
                                                : lineShown(m_lines->text(i), {}));
        if (shown) {
            if (collapse && repeatsLastRow(i))
                m_rows->repeatLast(static_cast<std::uint32_t>(i));
            else
                m_rows->push_back(static_cast<std::uint32_t>(i));
        }
        // Counted line by line: a failed push leaves this line to be filtered again.
        m_filtered = i + 1;
    }
    return isComplete();
}

bool LineFilter::stepUntil(std::chrono::steady_clock::time_point deadline)
{
    // A slice of long lines that all need decoding takes about a tenth of a millisecond; a
    // line a pattern gives up on, about 50 ms.
    constexpr std::size_t kSlice = 8;
    while (!step(kSlice)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    return true;
}
