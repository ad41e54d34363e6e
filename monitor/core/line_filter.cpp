#include "line_filter.h"

#include "line_details_text.h"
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

QString LineFilter::prepare(Matcher &matcher, const QString &text,
                            const FilterCriteria &criteria)
{
    matcher = {};
    if (text.isEmpty())
        return {};
    if (!criteria.regex) {
        matcher.plain.setText(text, criteria.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
        matcher.set = true;
        return {};
    }
    QRegularExpression pattern(text, criteria.matchCase
                                         ? QRegularExpression::NoPatternOption
                                         : QRegularExpression::CaseInsensitiveOption);
    if (!pattern.isValid())
        return QStringLiteral("%1 (at %2)")
            .arg(pattern.errorString())
            .arg(pattern.patternErrorOffset());
    // Compiled once now rather than at the first line.
    pattern.optimize();
    matcher.pattern = std::move(pattern);
    matcher.regex = true;
    matcher.set = true;
    return {};
}

bool LineFilter::Matcher::matches(std::string_view bytes) const
{
    if (!regex)
        return plain.lineMatches(bytes);
    // An ASCII line reads as its bytes: written into the kept buffer, without a new string
    // for each line.
    unsigned char any = 0;
    for (const char c : bytes)
        any |= static_cast<unsigned char>(c);
    if (any & 0x80) {
        shown = decodeLine(bytes);
    } else {
        shown.resize(static_cast<qsizetype>(bytes.size()));
        char16_t *out = reinterpret_cast<char16_t *>(shown.data());
        for (std::size_t i = 0; i < bytes.size(); ++i)
            out[i] = static_cast<unsigned char>(bytes[i]);
    }
    // decodeLine's text is valid UTF-16, so PCRE2 need not check it for every line.
    return pattern
        .match(shown, 0, QRegularExpression::NormalMatch,
               QRegularExpression::DontCheckSubjectStringMatchOption)
        .hasMatch();
}

void LineFilter::setCriteria(const FilterCriteria &criteria)
{
    m_criteria = criteria;
    m_includeError = prepare(m_include, criteria.include, criteria);
    m_excludeError = prepare(m_exclude, criteria.exclude, criteria);
    m_bySender = !criteria.onlySenders.empty() || !criteria.hiddenSenders.empty();
    m_active = m_include.set || m_exclude.set || m_bySender;
    restart();
}

void LineFilter::restart()
{
    m_filtered = 0;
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
    if (m_include.set && !m_include.matches(bytes))
        return false;
    return !(m_exclude.set && m_exclude.matches(bytes));
}

bool LineFilter::step(std::size_t maxLines)
{
    const std::size_t end = m_count - m_filtered > maxLines ? m_filtered + maxLines : m_count;
    for (std::size_t i = m_filtered; i < end; ++i) {
        const bool shown = m_bySender ? lineShown(m_lines->text(i), m_lines->details(i))
                                      : lineShown(m_lines->text(i), {});
        if (shown)
            m_rows->push_back(static_cast<std::uint32_t>(i));
        // Counted line by line: a failed push leaves this line to be filtered again.
        m_filtered = i + 1;
    }
    return isComplete();
}

bool LineFilter::stepUntil(std::chrono::steady_clock::time_point deadline)
{
    // A slice of long lines that all need decoding takes about a third of a millisecond.
    constexpr std::size_t kSlice = 32;
    while (!step(kSlice)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    return true;
}
