#pragma once
// The tempo: owns the beats per minute and where they came from (Logic's MIDI clock, Tap Tempo,
// the user's own setting), with the clock and tap history they are read from; touches nothing.
// Every time is passed in.

#include "core/time/Clock.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace korvel {

class TempoTracker {
public:
    /// What the tempo knob and the setup page can set, and what a settings file is held to.
    static constexpr double slowestSet = 20, fastestSet = 300;

    double bpm() const { return tempo_; }
    /// Whether the tempo was last read from Logic's clock.
    bool externalClock() const { return externalClock_; }
    /// When the newest timing clock byte arrived; `distantPast` before the first.
    TimePoint lastClockTick() const { return lastClockTick_; }

    /// One real-time byte from Logic's clock (timing clock, start, stop, ...) arriving at `now`.
    void clock(std::uint8_t status, TimePoint now);
    /// A press of Tap Tempo at `now`; true when the taps within the last three seconds set a new tempo.
    bool tap(TimePoint now);
    /// The user's tempo, as it is: no longer Logic's.
    void set(double bpm);
    /// The user's tempo moved by `delta` BPM within what the knob can set.
    void nudge(int delta);

private:
    double tempo_ = 120.0;
    bool externalClock_ = false;
    TimePoint lastClockTick_ = distantPast;
    std::vector<TimePoint> tapTimes_, clockTickTimes_;
    TimePoint clockBurstTick_ = distantPast;             ///< newest tick found in a burst of clock bytes
    std::vector<std::pair<double, bool>> clockReadings_; ///< tempo, externalClock before each recent tick
};

} // namespace korvel
