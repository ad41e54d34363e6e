/*
 * Cuts a received datagram down to its line and turns that line's bytes into text for display.
 * cutLine stops at the first byte below 32 or at the length limit, whichever comes first.
 * decodeLine walks the bytes once: ASCII maps straight across, a valid UTF-8 sequence becomes its
 * character, and any other byte becomes one character through the Windows-1252 table, so each byte
 * shows as something.
 */
#include "line_text.h"

#include <algorithm>

std::string_view cutLine(const char *data, std::size_t received, std::size_t longest)
{
    // The scan stays inside both what arrived and the limit: 2000 bytes received with longest 1600
    // looks at no more than 1600.
    const std::size_t m = std::min(received, longest);
    std::size_t n = 0;
    // The unsigned cast keeps bytes 0x80 and above counting as text; as negative chars they would
    // end the line at the first non-ASCII byte.
    while (n < m && static_cast<unsigned char>(data[n]) >= 32)
        ++n;
    return {data, n};
}

namespace
{

// Windows-1252 for 0x80..0x9F; the five bytes it leaves undefined keep their Latin-1 value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Length of the valid UTF-8 sequence at s[i], or 0. Rejects overlong forms, surrogates and
// code points above U+10FFFF.
std::size_t utf8Sequence(std::string_view s, std::size_t i, char32_t &cp)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t len;
    char32_t min;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2, cp = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        len = 3, cp = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        len = 4, cp = c & 0x07, min = 0x10000;
    else
        return 0;
    // A sequence cut short by the end of the line is invalid, so its lead byte falls back to the
    // single-byte path.
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        // Example: E2 82 AC gives 0x02, then 0x02<<6|0x02 = 0x82, then 0x82<<6|0x2C = 0x20AC.
        cp = cp << 6 | (b(i + k) & 0x3F);
    }
    // The min check catches overlong three- and four-byte forms, such as E0 80 80, which decodes
    // below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

QString decodeLine(std::string_view bytes)
{
    QString out;
    // Each byte yields at most one UTF-16 unit (four bytes yield two), so this reservation is
    // enough.
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += QChar(c);
            ++i;
            continue;
        }
        char32_t cp = 0;
        if (std::size_t len = utf8Sequence(bytes, i, cp)) {
            // Appended by hand: Qt's converters drop a U+FEFF as a byte order mark.
            if (QChar::requiresSurrogates(cp)) {
                out += QChar(QChar::highSurrogate(cp));
                out += QChar(QChar::lowSurrogate(cp));
            } else {
                out += QChar(char16_t(cp));
            }
            i += len;
            continue;
        }
        // The step is one byte, so the next bytes still get their own chance to start a valid
        // sequence.
        out += QChar(c < 0xA0 ? kCp1252High[c - 0x80] : char16_t(c));
        ++i;
    }
    return out;
}
