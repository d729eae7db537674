// Record arm and selection as shown: the user's choice at once, Logic's LEDs once they agree.
#include "app/bridge/Bridge.h"

namespace korvel {

namespace {
constexpr std::uint8_t transportRecordLED = 95;
// Logic blinks an armed track's LED at a steady rhythm while the transport is not recording.
constexpr Duration blinkRecent = std::chrono::seconds(1);
constexpr Duration blinkMin = std::chrono::milliseconds(500);
constexpr Duration blinkMax = std::chrono::seconds(1);
} // namespace

bool Bridge::armLightBlinking(int strip) const {
    const auto found = armLightChanges.find(strip);
    if (found == armLightChanges.end() || found->second.size() < 2) return false;
    const auto& times = found->second;
    const TimePoint last = times.back(), prev = times[times.size() - 2];
    const Duration gap = last - prev;
    return now() - last < blinkRecent && gap >= blinkMin && gap <= blinkMax;
}

bool Bridge::armLit(int strip) const {
    if (const auto o = armOverride.find(strip); o != armOverride.end()) return o->second.armed;
    if (armLightBlinking(strip)) return true;
    const MCUModel& mcu = logic.mcu();
    if (mcu.led(transportRecordLED) == 0) return false;
    return mcu.led(static_cast<std::uint8_t>(strip)) != 0;
}

bool Bridge::shownSelected(int strip) {
    const MCUModel& mcu = logic.mcu();
    if (pendingSelect) {
        if (now() < pendingSelect->until && !mcu.selected(pendingSelect->strip)) return strip == pendingSelect->strip;
        pendingSelect.reset();
    }
    return mcu.selected(strip);
}

} // namespace korvel
