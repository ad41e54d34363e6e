#include "line_pattern.h"

#include "line_text.h"

#include <QByteArray>
#include <QRegularExpression>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

struct LinePattern::Code {
    pcre2_code *code = nullptr;
    pcre2_match_data *data = nullptr;
    pcre2_match_context *context = nullptr;
    pcre2_jit_stack *stack = nullptr;
    // A line that is not valid UTF-8, as the list shows it; kept for its buffer.
    mutable QByteArray shown;
    bool jit = false;

    ~Code()
    {
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(stack);
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }

    // Text known to be valid UTF-8 goes straight to the JIT's code, which checks nothing;
    // other text through pcre2_match, which checks it first.
    int run(const char *subject, std::size_t size, bool valid) const
    {
        const auto text = reinterpret_cast<PCRE2_SPTR>(subject);
        if (valid && jit)
            return pcre2_jit_match(code, text, size, 0, 0, data, context);
        return pcre2_match(code, text, size, 0, valid ? PCRE2_NO_UTF_CHECK : 0, data, context);
    }
};

void LinePattern::Deleter::operator()(Code *code) const
{
    delete code;
}

LinePattern::LinePattern() = default;
LinePattern::~LinePattern() = default;
LinePattern::LinePattern(LinePattern &&) noexcept = default;
LinePattern &LinePattern::operator=(LinePattern &&) noexcept = default;

QString LinePattern::setPattern(const QString &pattern, bool matchCase)
{
    m_code.reset();
    // QRegularExpression judges the pattern, so its error texts are the ones Qt users know.
    const QRegularExpression judge(pattern, matchCase ? QRegularExpression::NoPatternOption
                                                      : QRegularExpression::CaseInsensitiveOption);
    if (!judge.isValid())
        return QStringLiteral("%1 (at %2)")
            .arg(judge.errorString())
            .arg(judge.patternErrorOffset());

    // The options QRegularExpression compiles with: UTF always, caseless when asked.
    const QByteArray utf8 = pattern.toUtf8();
    int error = 0;
    PCRE2_SIZE offset = 0;
    std::unique_ptr<Code, Deleter> code(new Code);
    code->code = pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(utf8.constData()), static_cast<PCRE2_SIZE>(utf8.size()),
        PCRE2_UTF | (matchCase ? 0 : PCRE2_CASELESS), &error, &offset, nullptr);
    if (!code->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        return QStringLiteral("%1 (at %2)")
            .arg(QString::fromUtf8(reinterpret_cast<const char *>(message)))
            .arg(offset);
    }
    // Without the JIT (a system that forbids executable memory) the interpreter matches, only
    // slower.
    code->jit = pcre2_jit_compile(code->code, PCRE2_JIT_COMPLETE) == 0;
    // Only whether a line matches counts, so one pair of offsets does.
    code->data = pcre2_match_data_create(1, nullptr);
    code->context = pcre2_match_context_create(nullptr);
    // The stack QRegularExpression gives the JIT, so that deep patterns match here as they do
    // there instead of failing at the default 32 KiB.
    code->stack = pcre2_jit_stack_create(32 * 1024, 512 * 1024, nullptr);
    if (!code->data || !code->context)
        return QStringLiteral("Out of memory for the pattern");
    if (code->stack)
        pcre2_jit_stack_assign(code->context, nullptr, code->stack);
    // A tenth of PCRE2's default: a line the pattern backtracks over without end then costs
    // the GUI thread about 50 ms instead of half a second. Ordinary patterns stay far below.
    pcre2_set_match_limit(code->context, kMatchLimit);
    m_code = std::move(code);
    return {};
}

LinePattern::Result LinePattern::match(std::string_view bytes) const
{
    if (!m_code)
        return Result::NoMatch;
    unsigned char any = 0;
    for (const char c : bytes)
        any |= static_cast<unsigned char>(c);
    // ASCII is valid UTF-8 and reads as its bytes; other lines have PCRE2 check them.
    int rc = m_code->run(bytes.data(), bytes.size(), !(any & 0x80));
    if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) {
        // Not UTF-8: the bytes the list shows as single characters are matched as those.
        m_code->shown = decodeLine(bytes).toUtf8();
        rc = m_code->run(m_code->shown.constData(), std::size_t(m_code->shown.size()), true);
    }
    if (rc >= 0)
        return Result::Match; // 0: matched, with more groups than the one pair kept
    return rc == PCRE2_ERROR_NOMATCH ? Result::NoMatch : Result::Failed;
}
