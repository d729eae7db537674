/*
 * Learns from the Launchpad's LEDs whether tracks lie along its rows or columns, and uses that to
 * scroll the Live Loops window onto the mixer's selected track. Changed buttons start the
 * detection; its result stays in `orientation_`, which tells the aligning where the track buttons
 * are and the scrolling which arrow to press. A user's choice goes before detection. Aligning
 * works through Logic: the returned presses have to reach it, and a later call reads from the LEDs
 * whether the two selections agree.
 */
#include "app/bridge/SessionGrid.h"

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

// Flashing and pulsing count whatever their colour; a static LED counts only above 3, so dim ones
// and the selection mark do not pass for clips.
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
    // With every LED off there is no selection, so a blank row of buttons proves nothing.
    return selected;
}

// Clip colours on the buttons this orientation makes scene buttons, and the selection on the
// ones it makes track buttons.
bool showsOrientation(const LaunchpadModel& lp, GridOrientation o) {
    std::vector<LED> scenes, tracks;
    for (int i = 0; i < 8; ++i) {
        scenes.push_back(lp.button(o.sceneCC(i)));
        tracks.push_back(lp.button(o.trackCC(i)));
    }
    return std::any_of(scenes.begin(), scenes.end(), coloured) && selectLike(tracks);
}

} // namespace

void SessionGrid::setOrientationOverride(std::optional<bool> tracksAsRows, const LaunchpadModel& lp) {
    override_ = tracksAsRows;
    if (override_)
        orientation_.tracksAsRows = *override_;
    else
        detectLaunchpadOrientation(lp);
}

void SessionGrid::onLaunchpad(const std::vector<LaunchpadModel::Change>& changes, const LaunchpadModel& lp) {
    const bool buttons = std::any_of(changes.begin(), changes.end(), [](const auto& c) {
        return c.template as<LaunchpadModel::Change::Button>();
    });
    if (buttons) detectLaunchpadOrientation(lp);
    const bool dawChange = std::any_of(changes.begin(), changes.end(), [](const auto& c) {
        return c.template as<LaunchpadModel::Change::DAWMode>();
    });
    const bool online = lp.dawMode();
    // Comparing with the last known state keeps a repeated setting of the same mode out of the
    // log.
    if (dawChange && online != lpWasOnline_) {
        lpWasOnline_ = online;
        Log::info(fmt::format("Logic set Launchpad DAW mode = {}", online));
    }
}

void SessionGrid::detectLaunchpadOrientation(const LaunchpadModel& lp) {
    if (override_) {
        orientation_.tracksAsRows = *override_;
        return;
    }
    const GridOrientation was = orientation_;
    // Rows are tried first and win if both fit. When neither fits, as with blank LEDs, the
    // orientation stays as it was.
    if (showsOrientation(lp, GridOrientation{true}))
        orientation_.tracksAsRows = true;
    else if (showsOrientation(lp, GridOrientation{false}))
        orientation_.tracksAsRows = false;
    if (orientation_ != was)
        Log::info(std::string("Live Loops grid orientation: ") + (orientation_.tracksAsRows
                                                                      ? "tracks are Launchpad rows (rotating)"
                                                                      : "tracks are Launchpad columns"));
}

std::vector<MIDIMessage> SessionGrid::lpScrollTracks(int delta, const LaunchpadModel& lp) const {
    if (delta == 0 || !lp.dawMode()) return {};
    const LaunchpadModel::CC button = orientation_.trackScroll(delta > 0);
    // Each step is a press and a release, so a delta of 100 is cut to 64 steps and gives 128
    // messages.
    const int steps = std::min(std::abs(delta), maxScrollSteps);
    std::vector<MIDIMessage> messages;
    for (int i = 0; i < steps; ++i) {
        messages.push_back(LaunchpadModel::buttonPress(button, true));
        messages.push_back(LaunchpadModel::buttonPress(button, false));
    }
    return messages;
}

std::vector<MIDIMessage> SessionGrid::alignLiveLoopsWithMixer(const LaunchpadModel& lp, const MCUModel& mcu,
                                                              TimePoint now) {
    if (!lp.dawMode() || !mcu.connected()) return {};
    const Duration wait = alignFailures_ < failuresBeforeSlowRetry ? alignRetry : alignRetryAfterFailures;
    // `distantPast` lets the first attempt through at once. The second may follow after more than
    // 1.5 s; with two failures counted, the next waits more than 10 s.
    if (now - lastAlignAttempt_ <= wait) return {};
    std::optional<int> m, a;
    for (int i = 0; i < 8 && !m; ++i)
        if (mcu.selected(i)) m = i;
    // Without a selection on both sides there is nothing to compare, and the failure count stays.
    if (!m) return {};
    for (int i = 0; i < 8 && !a; ++i) {
        const LED led = lp.button(orientation_.trackCC(i));
        const auto* s = led.as<LED::Static>();
        if (s && s->color == selectedTrackColour) a = i;
    }
    if (!a) return {};
    if (*a == *m) {
        // Agreement is what ends a run of failures and brings back the short wait.
        alignFailures_ = 0;
        return {};
    }
    lastAlignAttempt_ = now;
    // Each attempt counts as failed from the start, until a later call finds the two selections
    // equal.
    ++alignFailures_;
    Log::debug(fmt::format("aligning Live Loops window: selected track at mixer strip {}, Launchpad track {}",
                           *m, *a));
    // With the track on Launchpad button 5 and mixer strip 2, the delta is 3: scrolling three
    // tracks on moves it from 5 to 2.
    return lpScrollTracks(*a - *m, lp);
}

} // namespace korvel
