// Tempo from Logic's MIDI clock.
#include "app/bridge/Bridge.h"

namespace korvel {

// Not yet: both come with tempo and clock.
void Bridge::onClock(std::uint8_t) {}
void Bridge::tapTempo() {}

} // namespace korvel
