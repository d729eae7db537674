#pragma once
// Draws the simulated Push and the simulated host as terminal text: the pad grid and the button
// LEDs in 24-bit colour (blinking and pulsing as the device would), the host's tracks, faders and
// meters, the log and the key help. Without colour, the same layout with palette numbers.

#include "tools/simulator/Simulator.h"

#include <string>
#include <vector>

namespace korvel::simulator {

struct PanelViewOptions {
    bool colour = true;
    double seconds = 0; // for the LED animations
    std::size_t logLines = 8;
    std::vector<std::string> pictureRows; // the snapshot, already drawn, shown above the pads
};

/// The whole screen, one string per line.
std::vector<std::string> drawPanel(const Simulator& simulator, const PanelViewOptions& options);

} // namespace korvel::simulator
