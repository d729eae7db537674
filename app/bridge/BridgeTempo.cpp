// The tempo: from Logic's MIDI clock, from Tap Tempo; clock bytes are passed on to the Push.
#include "app/bridge/Bridge.h"

#include <cmath>

#include <fmt/format.h>

namespace korvel {

namespace {

constexpr std::uint8_t timingClock = 0xF8, clockStart = 0xFA, clockStop = 0xFC;
constexpr std::size_t ticksKept = 48;
constexpr std::size_t ticksPerBeat = 24;
constexpr Duration tapMemory = std::chrono::seconds(3);
constexpr double fastestTap = 0.2; // seconds between taps: 300 BPM
constexpr Duration tapHint = std::chrono::milliseconds(1500);
// What a DAW lets a song's tempo be: an estimate outside it is a burst of clock bytes, not a
// tempo, and would make the note-repeat period next to nothing.
constexpr double slowestClockTempo = 5, fastestClockTempo = 990;

double seconds(Duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

void Bridge::onClock(std::uint8_t status) {
    push.send(Bytes{status});
    if (status == timingClock) {
        const TimePoint t = now();
        lastClockTick = t;
        clockTickTimes.push_back(t);
        if (clockTickTimes.size() > ticksKept)
            clockTickTimes.erase(clockTickTimes.begin(), clockTickTimes.end() - ticksKept);
        if (clockTickTimes.size() <= ticksPerBeat) return;
        // Twenty-four ticks make one beat.
        const double dt = seconds(t - clockTickTimes[clockTickTimes.size() - 1 - ticksPerBeat]);
        const double estimate = dt > 0 ? 60 / dt : 0;
        if (estimate >= slowestClockTempo && estimate <= fastestClockTempo) {
            tempo = estimate;
            externalClock = true;
        }
    } else if (status == clockStart || status == clockStop) {
        clockTickTimes.clear();
    }
}

void Bridge::tapTempo() {
    const TimePoint t = now();
    std::erase_if(tapTimes, [t](TimePoint tap) { return t - tap >= tapMemory; });
    tapTimes.push_back(t);
    if (tapTimes.size() >= 2) {
        const double average = seconds(tapTimes.back() - tapTimes.front()) / static_cast<double>(tapTimes.size() - 1);
        if (average > fastestTap) {
            tempo = 60 / average;
            externalClock = false;
            updateRepeatTimer();
        }
    }
    hint(fmt::format("Tap: {} BPM", std::lround(tempo)), tapHint);
}

} // namespace korvel
