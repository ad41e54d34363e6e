// The severity parser and the header reader over arbitrary lines: what the receive thread
// decides for every line from anyone, and what a tidy row and its tooltip make of it.

#include "fuzz_support.h"

#include "line_severity.h"

#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Exactly the bytes of the line, so that reading one more is caught.
    const auto bytes = std::make_unique<char[]>(size);
    std::memcpy(bytes.get(), data, size);
    const std::string_view line(bytes.get(), size);

    const LineSeverity s = lineSeverity(line);
    FUZZ_CHECK(s.known() || s.bits() == 0, "bits for no severity");
    FUZZ_CHECK(s.bits() < 0x40, "bits beyond six: " + std::to_string(s.bits()));
    const LineSeverity back = LineSeverity::fromBits(s.bits());
    FUZZ_CHECK(back.kind == s.kind && (!s.known() || back.level == s.level),
               "bits do not read back for '" + fuzz::shown(line) + "'");
    FUZZ_CHECK(s.facility <= 23, "facility " + std::to_string(s.facility));
    // Only a header's first characters can give a level.
    if (s.known() && size > 0)
        FUZZ_CHECK(line[0] == '<' || line[0] == '\x1B' || line[0] == '[' ||
                       (line[0] >= '0' && line[0] <= '9') || std::strchr("EWIDV", line[0]),
                   "a level from '" + fuzz::shown(line) + "'");

    const LineHeader h = lineHeader(line);
    FUZZ_CHECK(h.severity == s, "the header reads another severity");
    FUZZ_CHECK(h.messageStart <= size, "message start beyond the line");
    if (s.kind != SeverityKind::Syslog && s.kind != SeverityKind::KernelRecord)
        FUZZ_CHECK(h.messageStart == 0, "a header folded for '" + fuzz::shown(line) + "'");
    // Every field lies within the header, before the message.
    for (const std::string_view field :
         {h.timestamp, h.host, h.app, h.procId, h.msgId, h.structuredData}) {
        if (field.empty())
            continue;
        FUZZ_CHECK(field.data() >= line.data() &&
                       field.data() + field.size() <= line.data() + h.messageStart,
                   "a field outside the header of '" + fuzz::shown(line) + "'");
    }
    (void)headerDescription(line);
    return 0;
}
