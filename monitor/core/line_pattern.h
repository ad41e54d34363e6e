#pragma once

#include <QString>

#include <memory>
#include <string_view>

// A regular expression looked for in a line's bytes, with the syntax and meaning
// QRegularExpression gives it (PCRE2 in UTF mode), for matching a million lines in a fraction
// of a second. QRegularExpression takes a QString and makes a match object, a match context and
// a match buffer for every call, which cost more than the match itself (about 0.6 us a line);
// here the pattern is compiled once for UTF-8 and a line that is valid UTF-8, as nearly all
// are, is matched on its bytes as they are stored, reusing one match buffer. Any other line is
// matched on the text the list shows for it (decodeLine), as UTF-8.
class LinePattern
{
public:
    enum class Result { NoMatch, Match, Failed };
    static constexpr unsigned kMatchLimit = 1'000'000;

    LinePattern();
    ~LinePattern();
    LinePattern(LinePattern &&) noexcept;
    LinePattern &operator=(LinePattern &&) noexcept;

    // Compiles pattern; returns why it is invalid (QRegularExpression's words and the offset),
    // or an empty text.
    QString setPattern(const QString &pattern, bool matchCase);
    bool isValid() const { return m_code != nullptr; }

    // Failed: the match gave up (a pattern that backtracks without end over this line meets
    // the match limit); the caller decides what such a line does, never hides it silently.
    Result match(std::string_view bytes) const;

private:
    struct Code;
    struct Deleter {
        void operator()(Code *code) const;
    };
    std::unique_ptr<Code, Deleter> m_code;
};
