// Record arm and selection as shown: the user's choice at once, Logic's LEDs once they agree.
#include "app/bridge/Bridge.h"

namespace korvel {

namespace {
// Logic blinks an armed track's LED at a steady rhythm while the transport is not recording.
constexpr Duration blinkRecent = std::chrono::seconds(1);
constexpr Duration blinkMin = std::chrono::milliseconds(500);
constexpr Duration blinkMax = std::chrono::seconds(1);
constexpr Duration armPressHold = std::chrono::milliseconds(120);
constexpr Duration armShownFor = std::chrono::seconds(3);
constexpr Duration selectionShownFor = std::chrono::seconds(3);
constexpr Duration armRefusedNotice = std::chrono::milliseconds(1100);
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
    if (!mcu.isRecording()) return false;
    return mcu.led(MCUModel::recArm(strip)) != 0;
}

bool Bridge::shownSelected(int strip) {
    const MCUModel& mcu = logic.mcu();
    if (pendingSelect) {
        if (now() < pendingSelect->until && !mcu.selected(pendingSelect->strip)) return strip == pendingSelect->strip;
        pendingSelect.reset();
    }
    return mcu.selected(strip);
}

void Bridge::toggleArm(int strip) {
    pressStripButton(MCUModel::recArm(strip), armPressHold);
    const bool wasArmed = armLit(strip);
    const TimePoint t = now();
    armWatch = ArmWatch{strip, stripName(strip), t, wasArmed};
    lastArmPress = t;
    // The new state is shown at once; Logic's LEDs take over when they agree or in 3 s.
    armOverride[strip] = ArmOverride{!wasArmed, t + armShownFor};
}

void Bridge::expectSelection(int strip) {
    const TimePoint t = now();
    pendingSelect = PendingSelect{strip, t + selectionShownFor};
    lastSelectPress = t;
}

void Bridge::checkArmState() {
    const TimePoint t = now();
    if (armWatch && t - armWatch->pressed > armShownFor) {
        const ArmWatch watch = *armWatch;
        armWatch.reset();
        armOverride.erase(watch.strip);
        if (armLit(watch.strip) == watch.wasArmed) notify(watch.name + " can't be armed for recording", armRefusedNotice);
    }
    std::erase_if(armOverride, [t](const auto& entry) { return entry.second.until < t; });
}

} // namespace korvel
