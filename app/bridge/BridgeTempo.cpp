// The tempo: from Logic's MIDI clock, from Tap Tempo; clock bytes are passed on to the Push.
#include "app/bridge/Bridge.h"

#include <cmath>

#include <fmt/format.h>

namespace korvel {

namespace {

constexpr Duration tapHint = std::chrono::milliseconds(1500);

} // namespace

void Bridge::onClock(std::uint8_t status) {
    push.passClock(status);
    tempoTracker_.clock(status, now());
}

void Bridge::tapTempo() {
    if (tempoTracker_.tap(now())) updateRepeatTimer();
    hint(fmt::format("Tap: {} BPM", std::lround(tempoTracker_.bpm())), tapHint);
}

} // namespace korvel
