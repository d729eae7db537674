// The session grid: Logic's Live Loops through the Launchpad emulation, its orientation, track
// scrolling and keeping the Live Loops window on the mixer's tracks.
#include "app/bridge/Bridge.h"

#include "app/log/Log.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

namespace korvel {

namespace {

using LED = LaunchpadModel::LED;

constexpr std::uint8_t selectedTrackColour = 3; // how Logic lights the selected track's button
constexpr int maxScrollSteps = 64;
constexpr Duration alignRetry = std::chrono::milliseconds(1500);
constexpr Duration alignRetryAfterFailures = std::chrono::seconds(10);
constexpr int failuresBeforeSlowRetry = 2;

bool coloured(const LED& led) {
    if (led.as<LED::Flashing>() || led.as<LED::Pulsing>()) return true;
    const auto* s = led.as<LED::Static>();
    return s && s->color > selectedTrackColour;
}

// Every LED off or dim, and one lit the way Logic marks the selected track.
bool selectLike(const std::vector<LED>& leds) {
    bool selected = false;
    for (const LED& led : leds) {
        if (led.as<LED::Off>()) continue;
        const auto* s = led.as<LED::Static>();
        if (!s || s->color > selectedTrackColour) return false;
        selected |= s->color == selectedTrackColour;
    }
    return selected;
}

} // namespace

void Bridge::onLaunchpad(const std::vector<LaunchpadModel::Change>& changes) {
    const bool buttons = std::any_of(changes.begin(), changes.end(),
                                     [](const auto& c) { return c.template as<LaunchpadModel::Change::Button>(); });
    if (buttons) detectLaunchpadOrientation();
    const bool dawChange = std::any_of(changes.begin(), changes.end(),
                                       [](const auto& c) { return c.template as<LaunchpadModel::Change::DAWMode>(); });
    const bool online = logic.launchpad().dawMode();
    if (dawChange && online != lpWasOnline) {
        lpWasOnline = online;
        Log::info(fmt::format("Logic set Launchpad DAW mode = {}", online));
    }
}

void Bridge::detectLaunchpadOrientation() {
    if (lpOrientationOverride) {
        lpRotated = *lpOrientationOverride;
        return;
    }
    const LaunchpadModel& lp = logic.launchpad();
    std::vector<LED> right, bottom;
    for (int i = 0; i < 8; ++i) {
        right.push_back(lp.button(static_cast<std::uint8_t>(89 - 10 * i)));
        bottom.push_back(lp.button(static_cast<std::uint8_t>(101 + i)));
    }
    const bool was = lpRotated;
    if (std::any_of(bottom.begin(), bottom.end(), coloured) && selectLike(right))
        lpRotated = true;
    else if (std::any_of(right.begin(), right.end(), coloured) && selectLike(bottom))
        lpRotated = false;
    if (lpRotated != was)
        Log::info(std::string("Live Loops grid orientation: ") +
                  (lpRotated ? "tracks are Launchpad rows (rotating)" : "tracks are Launchpad columns"));
}

void Bridge::lpScrollTracks(int delta) {
    if (delta == 0 || !logic.launchpad().dawMode()) return;
    using CC = LaunchpadModel::CC;
    const CC button = lpRotated ? (delta > 0 ? CC::down : CC::up) : (delta > 0 ? CC::right : CC::left);
    const int steps = std::min(std::abs(delta), maxScrollSteps);
    const std::vector<MIDIMessage> step{MIDIMessage::controlChange(0, rawValue(button), 127),
                                        MIDIMessage::controlChange(0, rawValue(button), 0)};
    for (int i = 0; i < steps; ++i)
        logic.sendLaunchpad(step);
}

void Bridge::alignLiveLoopsWithMixer() {
    const LaunchpadModel& lp = logic.launchpad();
    const MCUModel& mcu = logic.mcu();
    if (!lp.dawMode() || !mcu.connected()) return;
    const Duration wait = alignFailures < failuresBeforeSlowRetry ? alignRetry : alignRetryAfterFailures;
    if (now() - lastAlignAttempt <= wait) return;
    std::optional<int> m, a;
    for (int i = 0; i < 8 && !m; ++i)
        if (mcu.selected(i)) m = i;
    if (!m) return;
    for (int i = 0; i < 8 && !a; ++i) {
        const LED led = lp.button(static_cast<std::uint8_t>(lpRotated ? 89 - 10 * i : 101 + i));
        const auto* s = led.as<LED::Static>();
        if (s && s->color == selectedTrackColour) a = i;
    }
    if (!a) return;
    if (*a == *m) {
        alignFailures = 0;
        return;
    }
    lastAlignAttempt = now();
    ++alignFailures;
    Log::debug(fmt::format("aligning Live Loops window: selected track at mixer strip {}, Launchpad track {}", *m, *a));
    lpScrollTracks(*a - *m);
}

} // namespace korvel
