#pragma once
// The session grid owns the Launchpad grid's orientation (learned from Logic's Launchpad LEDs
// unless the user chose one), the state of keeping Logic's Live Loops window on the mixer's
// tracks, and the DAW-mode log line. It reads the Launchpad and Mackie models it is handed and
// sends nothing: it returns what is to go to Logic's Launchpad input. It may log.

#include "core/logic/GridOrientation.h"
#include "core/logic/LaunchpadModel.h"
#include "core/logic/MCUModel.h"
#include "core/midi/MIDIMessage.h"
#include "core/time/Clock.h"

#include <optional>
#include <vector>

namespace korvel {

class SessionGrid {
public:
    GridOrientation orientation() const { return orientation_; }
    /// The user's choice of `tracksAsRows`; absent while the orientation is learned.
    std::optional<bool> orientationOverride() const { return override_; }
    /// The user's choice, in force at once; with none the orientation is learned again from `lp`.
    void setOrientationOverride(std::optional<bool> tracksAsRows, const LaunchpadModel& lp);
    /// Takes `orientation` as it is until Logic's LEDs or the user say otherwise: a start from a
    /// known state.
    void setOrientation(GridOrientation orientation) { orientation_ = orientation; }

    /// What Logic just changed on its Launchpad: button LEDs may show the orientation, and a
    /// switch of DAW mode is logged.
    void onLaunchpad(const std::vector<LaunchpadModel::Change>& changes, const LaunchpadModel& lp);
    /// Learns from Logic's LEDs whether tracks are Launchpad rows or columns (unless the user chose).
    void detectLaunchpadOrientation(const LaunchpadModel& lp);

    /// The arrow presses that scroll the Live Loops window by `delta` tracks (at most 64); none
    /// outside DAW mode.
    std::vector<MIDIMessage> lpScrollTracks(int delta, const LaunchpadModel& lp) const;
    /// The scrolling that brings the Live Loops window's selected track to the mixer's, retried
    /// every 1.5 s and, after two attempts Logic did not follow, every 10 s.
    std::vector<MIDIMessage> alignLiveLoopsWithMixer(const LaunchpadModel& lp, const MCUModel& mcu,
                                                     TimePoint now);
    /// Attempts in a row that Logic has not followed.
    int alignFailures() const { return alignFailures_; }

private:
    GridOrientation orientation_{};
    std::optional<bool> override_;
    TimePoint lastAlignAttempt_ = distantPast;
    int alignFailures_ = 0;
    bool lpWasOnline_ = false;
};

} // namespace korvel
