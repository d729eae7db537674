// The readers of the Push's system-exclusive replies: command frames, identity, palette entries
// and audio-control values, on any bytes.

#include "core/push/PushAudio.h"
#include "core/push/PushSysex.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    if (const auto parsed = PushSysex::parse(bytes)) {
        fuzz::require(parsed->payload.size() + PushSysex::header.size() + 2 == size,
                      "a frame's payload is not the bytes between command and F7");
        fuzz::require(std::equal(parsed->payload.begin(), parsed->payload.end(), data + PushSysex::header.size() + 1),
                      "a frame's payload is not the message's bytes");
    }
    if (const auto identity = PushSysex::parseIdentity(bytes)) (void)identity->firmwareString();
    (void)PushSysex::parsePaletteEntry(bytes);
    if (const auto readings = PushAudio::parseReply(bytes)) {
        // What the audio page makes of each value the Push reports.
        for (const PushAudio::Reading& r : *readings) {
            (void)PushAudio::gainDB(r.value);
            (void)PushAudio::routingIndex(r.value);
            const int level = PushAudio::level(r.value);
            fuzz::require(level >= 0 && level <= 255, "an output level outside 0-255");
            (void)PushAudio::dB(level);
        }
    }
    return 0;
}
