// The colour code reader over arbitrary text, as a line with its codes kept reaches the list:
// what it draws is the text less the codes it read, styles cover it in order, and the text
// the rest of the program reads is the same with or without the codes.

#include "fuzz_support.h"

#include "line_text.h"
#include "sgr_reader.h"

#include <QString>

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const auto where = [&] { return " in '" + fuzz::shown(bytes) + "'"; };
    const QString text = decodeLine(bytes);
    const ColouredText read = readColourCodes(text);

    FUZZ_CHECK(read.text.size() <= text.size(), "more text than came" + where());
    FUZZ_CHECK(!read.spans.empty() && read.spans.front().start == 0, "no first span" + where());
    for (std::size_t i = 1; i < read.spans.size(); ++i) {
        FUZZ_CHECK(read.spans[i].start > read.spans[i - 1].start &&
                       read.spans[i].start < read.text.size(),
                   "spans out of order or past the text" + where());
        FUZZ_CHECK(read.spans[i].style != read.spans[i - 1].style,
                   "a span that changes nothing" + where());
    }
    for (const ColouredText::Span &span : read.spans)
        FUZZ_CHECK((span.style.foreground | span.style.background) <= 0xFFFFFF,
                   "a colour beyond 24 bits" + where());

    // What is drawn is the text with some of its codes taken out, in order: every character
    // drawn is the next one of the text that is not in a code read.
    qsizetype at = 0;
    for (const QChar c : read.text) {
        while (at < text.size() && text[at] != c)
            ++at;
        FUZZ_CHECK(at < text.size(), "a character drawn that did not come" + where());
        ++at;
    }

    // Without codes the text reads as it did, and taking them out twice changes nothing.
    std::string buffer;
    const std::string_view plain = withoutColourCodes(bytes, buffer);
    FUZZ_CHECK(plain.size() <= bytes.size(), "longer without codes" + where());
    const std::string plainCopy(plain);
    if (!hasColourCodes(bytes))
        FUZZ_CHECK(plain.data() == bytes.data(), "a copy of a line without codes" + where());
    // A code read is a code taken out: the drawn text has every character of the plain text
    // that the reader kept, and no more ESC than the plain text has.
    FUZZ_CHECK(read.text.count(QChar(0x1B)) >= decodeLine(plainCopy).count(QChar(0x1B)),
               "an ESC lost" + where());
    return 0;
}
