// Push input: every message decodes to one event that can be described.

#include "core/push/PushEvent.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const MIDIMessage& m : fuzz::messagesIn({data, size})) {
        const PushEvent event = PushEvent::decode(m);
        fuzz::require(!describe(event).empty(), "an event without a description");
        fuzz::require(PushEvent::decode(m) == event, "decoding is not a function of the message");
    }
    return 0;
}
