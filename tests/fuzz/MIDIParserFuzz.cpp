// The MIDI parser on arbitrary bytes cut at arbitrary points: any cut gives the same messages,
// and every message reads back as itself.

#include "tests/fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The first bytes choose the cuts, the rest is the stream.
    const std::vector<std::uint8_t> cuts = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 16));
    const std::vector<std::uint8_t> stream = input.ConsumeRemainingBytes<std::uint8_t>();

    const std::vector<MIDIMessage> whole = MIDIParser().feed(stream);

    MIDIParser parser;
    std::vector<MIDIMessage> pieces;
    std::size_t at = 0;
    for (std::size_t i = 0; at < stream.size(); ++i) {
        const std::size_t cut = cuts.empty() ? 1 : std::max<std::size_t>(cuts[i % cuts.size()], 1);
        const std::size_t n = std::min(cut, stream.size() - at);
        for (MIDIMessage& m : parser.feed(std::span(stream).subspan(at, n)))
            pieces.push_back(std::move(m));
        at += n;
    }
    fuzz::require(pieces == whole, "a cut stream gives other messages than the whole stream");

    for (const MIDIMessage& m : whole) {
        const Bytes bytes = m.bytes();
        fuzz::require(!bytes.empty() && bytes.front() >= 0x80, "a message without a status byte");
        const std::vector<MIDIMessage> again = MIDIParser().feed(bytes);
        fuzz::require(again.size() == 1 && again.front() == m, "a message does not read back as itself");
        (void)m.hexString();
    }
    return 0;
}
