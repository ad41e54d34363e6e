/*
 * Finds colour sequences, ESC "[" parameter bytes "m", in a line, and either strips them from raw
 * bytes or reads them into styled spans over decoded text. codeLength serves both paths through
 * the unit overloads for char and QChar. apply turns one sequence's parameters into a new style,
 * or changes nothing. readColourCodes copies the text between codes and starts a span where the
 * style changes. colourOfIndex maps the 256-colour indices used by 38;5 and 48;5.
 */
#include "sgr_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{

constexpr char16_t kEscape = 0x1B;

char16_t unit(char c)
{
    return static_cast<unsigned char>(c);
}

char16_t unit(QChar c)
{
    return c.unicode();
}

bool isParameter(char16_t c)
{
    return c >= 0x30 && c <= 0x3F;
}

// The length of the colour code at text[i] (ESC "[" parameter bytes "m"), 0 when none starts
// there.
template <typename Text> std::size_t codeLength(const Text &text, std::size_t i)
{
    const std::size_t size = std::size_t(text.size());
    // A code needs ESC, "[" and at least one more unit; when i+2 is already at the end, there is
    // no room for the final "m".
    if (i + 2 >= size || unit(text[i]) != kEscape || unit(text[i + 1]) != u'[')
        return 0;
    std::size_t j = i + 2;
    while (j < size && isParameter(unit(text[j])))
        ++j;
    // Example: at the start of ESC "[31mA", j stops at 4 on "m", so the length is 5. Without the
    // "m" the result is 0 and the bytes stay as text.
    return j < size && unit(text[j]) == u'm' ? j + 1 - i : 0;
}

// The usual terminal colours (xterm's): black, red, green, yellow, blue, magenta, cyan, white,
// then their bright forms.
constexpr std::array<std::uint32_t, 16> kStandard = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// Reads the parameters of one code into style; false when one is not understood (style is
// then left as it was).
bool apply(QStringView parameters, SgrStyle &style)
{
    // There is room for 32 parameters; a longer code is not understood and stays in the text.
    std::array<int, 32> values{};
    std::size_t count = 0;
    int value = 0;
    bool digits = false;
    for (const QChar c : parameters) {
        if (c == u';') {
            if (count == values.size())
                return false;
            // An empty parameter counts as 0, so ESC "[;1m" resets and then sets bold.
            values[count++] = digits ? value : 0;
            value = 0;
            digits = false;
        } else if (c >= u'0' && c <= u'9') {
            value = value * 10 + (c.unicode() - u'0');
            // The cap keeps value from overflowing int on a long run of digits; any larger value
            // is not understood.
            if (value > 65535)
                return false;
            digits = true;
        } else {
            return false; // ':' forms and private parameters: not read
        }
    }
    if (count == values.size())
        return false;
    // This stores the parameter after the last ";", or the only one.
    values[count++] = digits ? value : 0;

    // The work is done on a copy, so an unknown parameter later in the code leaves the caller's
    // style untouched.
    SgrStyle s = style;
    for (std::size_t i = 0; i < count; ++i) {
        const int v = values[i];
        if (v == 0) {
            s = {};
        } else if (v == 1) {
            s.bold = true;
        } else if (v == 22) {
            s.bold = false;
        } else if ((v >= 2 && v <= 9) || (v >= 21 && v <= 29)) {
            // Drawn as normal text: read, so that the code does not show.
        } else if (v >= 30 && v <= 37) {
            s.foreground = kStandard[std::size_t(v - 30)];
            s.hasForeground = true;
        } else if (v >= 90 && v <= 97) {
            s.foreground = kStandard[std::size_t(v - 90 + 8)];
            s.hasForeground = true;
        } else if (v >= 40 && v <= 47) {
            s.background = kStandard[std::size_t(v - 40)];
            s.hasBackground = true;
        } else if (v >= 100 && v <= 107) {
            s.background = kStandard[std::size_t(v - 100 + 8)];
            s.hasBackground = true;
        } else if (v == 39) {
            s.hasForeground = false;
            s.foreground = 0;
        } else if (v == 49) {
            s.hasBackground = false;
            s.background = 0;
        } else if (v == 38 || v == 48) {
            std::uint32_t colour = 0;
            // Example: "38;5;196" takes index 196 and skips the two values it used.
            if (i + 2 < count && values[i + 1] == 5 && values[i + 2] <= 255) {
                colour = colourOfIndex(values[i + 2]);
                i += 2;
            } else if (i + 4 < count && values[i + 1] == 2 && values[i + 2] <= 255 &&
                       values[i + 3] <= 255 && values[i + 4] <= 255) {
                // Example: "48;2;255;128;0" gives 0xFF8000.
                colour = std::uint32_t(values[i + 2]) << 16 | std::uint32_t(values[i + 3]) << 8 |
                         std::uint32_t(values[i + 4]);
                i += 4;
            } else {
                return false;
            }
            if (v == 38) {
                s.foreground = colour;
                s.hasForeground = true;
            } else {
                s.background = colour;
                s.hasBackground = true;
            }
        } else {
            return false;
        }
    }
    style = s;
    return true;
}

} // namespace

bool hasColourCodes(std::string_view line)
{
    return !line.empty() && std::memchr(line.data(), kEscape, line.size()) != nullptr;
}

std::string_view withoutColourCodes(std::string_view line, std::string &buffer)
{
    // Without an ESC the line itself comes back and buffer is untouched. Otherwise the result
    // points into buffer and holds only while buffer is unchanged.
    if (!hasColourCodes(line))
        return line;
    buffer.clear();
    for (std::size_t i = 0; i < line.size();) {
        if (const std::size_t length = codeLength(line, i)) {
            i += length;
            continue;
        }
        buffer += line[i++];
    }
    return buffer;
}

ColouredText readColourCodes(QStringView text)
{
    ColouredText out;
    out.text.reserve(text.size());
    // The first span always starts at 0 with the default style.
    out.spans.push_back({0, {}});
    SgrStyle style;
    for (qsizetype i = 0; i < text.size();) {
        const std::size_t length = codeLength(text, std::size_t(i));
        // The parameters sit between ESC "[" and "m": length minus 3 units, starting at i+2.
        if (length && apply(text.mid(i + 2, qsizetype(length) - 3), style)) {
            ColouredText::Span &last = out.spans.back();
            // The last span starting at the text's end means no text followed the previous code.
            if (last.start == out.text.size()) {
                last.style = style; // no text in between: the earlier code had no effect
                // Back to the style before it: one span.
                if (out.spans.size() > 1 && out.spans[out.spans.size() - 2].style == style)
                    out.spans.pop_back();
            } else if (last.style != style) {
                // A code that leaves the style as it was adds no span.
                out.spans.push_back({out.text.size(), style});
            }
            i += qsizetype(length);
            continue;
        }
        // For a code that is not understood, only the ESC is copied here. The rest of its sequence
        // then goes through the loop as ordinary text.
        out.text += text[i++];
    }
    // Codes that changed nothing before the end leave no span without text.
    if (out.spans.size() > 1 && out.spans.back().start == out.text.size())
        out.spans.pop_back();
    return out;
}

std::uint32_t colourOfIndex(int index)
{
    // A negative index is clamped to 0.
    if (index < 16)
        return kStandard[std::size_t(std::max(index, 0))];
    if (index < 232) {
        const int cube = index - 16;
        const auto level = [](int v) { return std::uint32_t(v == 0 ? 0 : 55 + v * 40); };
        // Example: index 196 gives cube 180; 180/36=5, 180/6%6=0 and 180%6=0 give levels 255, 0
        // and 0, which is 0xFF0000.
        return level(cube / 36) << 16 | level(cube / 6 % 6) << 8 | level(cube % 6);
    }
    // The greys run from 8 at 232 to 238 at 255, in steps of 10.
    const std::uint32_t grey = std::uint32_t(8 + (index - 232) * 10);
    return grey << 16 | grey << 8 | grey;
}
