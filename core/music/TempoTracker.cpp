#include "core/music/TempoTracker.h"

#include "core/push/ClockPacer.h"

#include <algorithm>
#include <tuple>

namespace korvel {

namespace {

constexpr std::uint8_t timingClock = 0xF8, clockStart = 0xFA, clockStop = 0xFC;
constexpr std::size_t ticksKept = 48;
constexpr std::size_t ticksPerBeat = MIDIClockTempo::ticksPerBeat;
// Ticks this many intervals apart in less than this time are a burst of clock bytes, not a clock:
// twice the fastest tempo, while a sender that bunches a few ticks leaves a beat's gap among them.
constexpr std::size_t burstTicks = ClockPacer::burst;
constexpr Duration burstSpan = 2 * ClockPacer::interval;
constexpr Duration tapMemory = std::chrono::seconds(3);
constexpr double fastestTap = 0.2; // seconds between taps: 300 BPM

double seconds(Duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

void TempoTracker::clock(std::uint8_t status, TimePoint t) {
    if (status == timingClock) {
        lastClockTick_ = t;
        clockTickTimes_.push_back(t);
        if (clockTickTimes_.size() > ticksKept)
            clockTickTimes_.erase(clockTickTimes_.begin(), clockTickTimes_.end() - ticksKept);
        clockReadings_.emplace_back(tempo_, externalClock_);
        if (clockReadings_.size() > burstTicks + 1) clockReadings_.erase(clockReadings_.begin());
        const std::size_t n = clockTickTimes_.size();
        // A burst of clock bytes: the ticks that began it gave readings from beats that ended in
        // it, so the tempo goes back to what it was before them.
        if (n > burstTicks && t - clockTickTimes_[n - 1 - burstTicks] < burstSpan) {
            std::tie(tempo_, externalClock_) = clockReadings_.front();
            clockBurstTick_ = t;
            return;
        }
        if (n <= ticksPerBeat) return;
        // Twenty-four ticks make one beat.
        const TimePoint beatStart = clockTickTimes_[n - 1 - ticksPerBeat];
        const double dt = seconds(t - beatStart);
        if (dt <= 0 || 60 / dt > MIDIClockTempo::fastest) {
            clockBurstTick_ = t;
            return;
        }
        // A beat that began in a burst and ends in the clock after it reads as a tempo in range,
        // but a wrong one.
        if (beatStart <= clockBurstTick_) return;
        const double estimate = 60 / dt;
        if (estimate >= MIDIClockTempo::slowest) {
            tempo_ = estimate;
            externalClock_ = true;
        }
    } else if (status == clockStart || status == clockStop) {
        clockTickTimes_.clear();
        clockReadings_.clear();
        clockBurstTick_ = distantPast;
    }
}

bool TempoTracker::tap(TimePoint t) {
    std::erase_if(tapTimes_, [t](TimePoint tap) { return t - tap >= tapMemory; });
    tapTimes_.push_back(t);
    if (tapTimes_.size() < 2) return false;
    const double average =
        seconds(tapTimes_.back() - tapTimes_.front()) / static_cast<double>(tapTimes_.size() - 1);
    if (average <= fastestTap) return false;
    set(60 / average);
    return true;
}

void TempoTracker::set(double bpm) {
    tempo_ = bpm;
    externalClock_ = false;
}

void TempoTracker::nudge(int delta) {
    set(std::clamp(tempo_ + delta, slowestSet, fastestSet));
}

} // namespace korvel
