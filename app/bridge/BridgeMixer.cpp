// The mirror of Logic's mixer, from what Logic sends to the Mackie Control surface.
#include "app/bridge/Bridge.h"

namespace korvel {

namespace {
// The SMPTE and BEATS indicator LEDs (notes 0x71, 0x72), which Logic updates whenever the time
// display switches.
constexpr std::uint8_t smpteIndicator = 113;
constexpr std::uint8_t beatsIndicator = 114;
} // namespace

void Bridge::onMCU(const std::vector<MCUModel::Change>& changes) {
    // Logic lights SMPTE or BEATS when a probe's press reached it.
    if (probeActive) {
        for (const MCUModel::Change& c : changes) {
            const auto* led = c.as<MCUModel::Change::LED>();
            if (led && (led->note == smpteIndicator || led->note == beatsIndicator))
                probeAnswered = true;
        }
    }
    // Not yet: the rest of the mirror comes with the mixer mirroring.
}

} // namespace korvel
