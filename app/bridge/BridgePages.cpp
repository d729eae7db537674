// The mix and device pages built each tick, and the track colours they share with the LEDs.
#include "app/bridge/Bridge.h"

namespace korvel {

// Not yet: Logic's track colours are resolved with the mix page; until then strips show white.
std::optional<RGB> Bridge::trackColorIfKnown(int) {
    return std::nullopt;
}

} // namespace korvel
