// The session grid: Logic's Live Loops through the Launchpad emulation.
#include "app/bridge/Bridge.h"

#include <algorithm>
#include <cstdlib>

namespace korvel {

// Not yet: both come with the session grid (orientation detection and DAW-mode logging).
void Bridge::onLaunchpad(const std::vector<LaunchpadModel::Change>&) {}
void Bridge::detectLaunchpadOrientation() {}

void Bridge::lpScrollTracks(int delta) {
    if (delta == 0 || !logic.launchpad().dawMode()) return;
    using CC = LaunchpadModel::CC;
    const CC button = lpRotated ? (delta > 0 ? CC::down : CC::up) : (delta > 0 ? CC::right : CC::left);
    const int steps = std::min(std::abs(delta), 64);
    for (int i = 0; i < steps; ++i)
        midi.emit({MIDIMessage::controlChange(0, rawValue(button), 127), MIDIMessage::controlChange(0, rawValue(button), 0)},
                  logic.lpSrc());
}

} // namespace korvel
