/*
 * Tests how colour codes in a line are read and hidden. readColourCodes turns a line into its text
 * without the codes it understands, plus spans, each a start offset into that text and the style
 * in force from there. Codes it cannot read stay in the text. colourOfIndex gives the 256-colour
 * table's values. The remaining tests check that copying, saving, recording and Find all go
 * through the code-free text (withoutColourCodes, appendShownUtf8, SavedRows, LineFinder), which
 * drops even unknown codes and keeps only broken-off ones.
 */
#include "line_finder.h"
#include "line_save.h"
#include "sgr_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Sets the hasForeground flag with the colour, so an expected span differs from the default style
// the way the reader's does.
SgrStyle fg(std::uint32_t colour, bool bold = false)
{
    SgrStyle s;
    s.foreground = colour;
    s.hasForeground = true;
    s.bold = bold;
    return s;
}

// A style with only a background, its flag set the same way.
SgrStyle bg(std::uint32_t colour)
{
    SgrStyle s;
    s.background = colour;
    s.hasBackground = true;
    return s;
}

TEST(ReadColourCodes, DrawsWhatTheCodesSetAndHidesThem)
{
    using Span = ColouredText::Span;
    SgrStyle redOnBlue = fg(0xCD0000);
    redOnBlue.background = 0x0000EE;
    redOnBlue.hasBackground = true;
    // Bold with no colour, as a lone 1 leaves it; 22 turns it back to the default style.
    SgrStyle boldDefault;
    boldDefault.bold = true;
    const struct {
        const char *what;
        QString in;
        QString text;
        // Each span is its start offset into the stripped text and the style from there on; a new
        // span appears only where the style changes.
        std::vector<Span> spans;
    } rows[] = {
        {"no codes", "plain", "plain", {{0, {}}}},
        {"an ESP-IDF error line",
         "\x1b[0;31mE (123) wifi: fail\x1b[0m",
         "E (123) wifi: fail",
         {{0, fg(0xCD0000)}}},
        {"reset in the middle", "a\x1b[32mb\x1b[mc", "abc", {{0, {}}, {1, fg(0x00CD00)}, {2, {}}}},
        {"bold, then normal intensity", "\x1b[1mB\x1b[22mn", "Bn", {{0, boldDefault}, {1, {}}}},
        {"bright colours", "\x1b[91mx", "x", {{0, fg(0xFF0000)}}},
        {"background and foreground in one code", "\x1b[31;44mx", "x", {{0, redOnBlue}}},
        {"bright background", "\x1b[107mx", "x", {{0, bg(0xFFFFFF)}}},
        {"39 and 49 go back to the defaults",
         "\x1b[31;44ma\x1b[39;49mb",
         "ab",
         {{0, redOnBlue}, {1, {}}}},
        {"256 colours: a standard one, the cube, a grey",
         "\x1b[38;5;9ma\x1b[38;5;196mb\x1b[38;5;244mc",
         "abc",
         {{0, fg(0xFF0000)}, {2, fg(0x808080)}}}, // 9 and 196 are one red: one span
        {"256-colour background", "\x1b[48;5;21mx", "x", {{0, bg(0x0000FF)}}},
        {"24-bit colour", "\x1b[38;2;1;2;3mx", "x", {{0, fg(0x010203)}}},
        {"24-bit background after bold",
         "\x1b[1;48;2;255;128;0mx",
         "x",
         {{0,
           [] {
               // Built in a lambda because the expected style needs both the background and bold,
               // which neither helper sets alone.
               SgrStyle s = bg(0xFF8000);
               s.bold = true;
               return s;
           }()}}},
        {"faint, italic, underline and inverse are read and drawn plain",
         "\x1b[2;3;4;7mx\x1b[27m",
         "x",
         {{0, {}}}},
        {"an empty parameter is 0", "\x1b[31mr\x1b[;mx", "rx", {{0, fg(0xCD0000)}, {1, {}}}},
        {"codes at the end leave no empty span", "x\x1b[31m", "x", {{0, {}}}},
        {"codes that follow each other: the last counts",
         "\x1b[31m\x1b[32mx",
         "x",
         {{0, fg(0x00CD00)}}},
        {"codes that come back to the style before them make no span",
         "a\x1b[31m\x1b[39mb",
         "ab",
         {{0, {}}}},
        {"an unknown parameter stays, with its ESC",
         "\x1b[31ma\x1b[66mb",
         "a\x1b[66mb",
         {{0, fg(0xCD0000)}}},
        {"a colour index beyond 255 stays", "\x1b[38;5;256mx", "\x1b[38;5;256mx", {{0, {}}}},
        {"24-bit colour with a part left out stays",
         "\x1b[38;2;1;2mx",
         "\x1b[38;2;1;2mx",
         {{0, {}}}},
        {"the colon form is not read", "\x1b[38:5:9mx", "\x1b[38:5:9mx", {{0, {}}}},
        {"an ESC that starts no colour code stays",
         "a\x1b"
         "b",
         "a\x1b"
         "b",
         {{0, {}}}},
        {"a cursor code stays", "\x1b[2Kx", "\x1b[2Kx", {{0, {}}}},
        {"a huge number stays", "\x1b[99999999mx", "\x1b[99999999mx", {{0, {}}}},
    };
    // Both the stripped text and the full span list must match, so an extra or empty span fails a
    // row.
    for (const auto &row : rows) {
        const ColouredText read = readColourCodes(row.in);
        EXPECT_EQ(read.text, row.text) << row.what;
        EXPECT_EQ(read.spans, row.spans) << row.what;
    }
}

// Index 21 is cube entry 5 (21 − 16), the top blue step, so 0x0000FF. Greys start at 8 and rise by
// 10: index 232 gives 8 = 0x08, and 255 gives 8 + 23·10 = 238 = 0xEE.
TEST(ReadColourCodes, The256ColourTable)
{
    EXPECT_EQ(colourOfIndex(0), 0x000000u);
    EXPECT_EQ(colourOfIndex(15), 0xFFFFFFu);
    EXPECT_EQ(colourOfIndex(16), 0x000000u);
    EXPECT_EQ(colourOfIndex(21), 0x0000FFu);
    EXPECT_EQ(colourOfIndex(231), 0xFFFFFFu);
    EXPECT_EQ(colourOfIndex(232), 0x080808u);
    EXPECT_EQ(colourOfIndex(255), 0xEEEEEEu);
}

// Copy, Save, recording (appendShownUtf8) and Find see a line's text without its codes.
TEST(WithoutColourCodes, IsTheTextEverythingElseReads)
{
    const struct {
        const char *what;
        std::string in;
        std::string out;
    } rows[] = {
        {"no codes: the line itself", "plain", "plain"},
        {"an ESP-IDF line", "\x1b[0;31mE (123) wifi: fail\x1b[0m", "E (123) wifi: fail"},
        {"an unknown colour code goes too", "a\x1b[66mb", "ab"},
        {"a code broken off stays", "a\x1b[31", "a\x1b[31"},
        {"a lone ESC stays", "a\x1b", "a\x1b"},
    };
    // One buffer serves every row; withoutColourCodes may return text that lives in it, so each
    // result is compared before the next call.
    std::string buffer;
    for (const auto &row : rows) {
        EXPECT_EQ(withoutColourCodes(row.in, buffer), row.out) << row.what;
        QByteArray shown;
        appendShownUtf8(shown, row.in);
        EXPECT_EQ(shown.toStdString(), row.out) << row.what;
    }
    const std::string plain = "no codes";
    // For a line with no codes, the result points into the input itself, so the common case makes
    // no copy.
    EXPECT_EQ(withoutColourCodes(plain, buffer).data(), plain.data()) << "no copy without codes";

    // A saved line's bytes, for a line that is not UTF-8, are those without codes too.
    SavedRows json(SaveFormat::JsonLines);
    QByteArray saved;
    // The 0xE9 byte makes this line invalid UTF-8, so it is saved as base64 raw bytes, and those
    // bytes must already exclude the codes.
    json.append(saved, "\x1b[31mcaf\xe9\x1b[0m", {});
    EXPECT_TRUE(saved.contains("\"raw_base64\":\"" + QByteArray("caf\xe9").toBase64() + "\""))
        << saved.toStdString();
    EXPECT_FALSE(saved.contains("31m")) << saved.toStdString();

    // Find matches against the code-free text. A phrase split by a bold code still matches, and a
    // code's own characters never match.
    LineFinder finder;
    finder.setText(QStringLiteral("wifi: fail"), Qt::CaseSensitive);
    EXPECT_TRUE(finder.lineMatches("\x1b[0;31mE (123) wifi\x1b[1m: fail\x1b[0m"));
    finder.setText(QStringLiteral("31m"), Qt::CaseSensitive);
    EXPECT_FALSE(finder.lineMatches("\x1b[0;31mE (123) wifi: fail\x1b[0m"));
}

} // namespace
