#pragma once
// What the audio-interface page knows of the Push 3's built-in audio interface: the values the
// Push last reported (kept after a disconnection, so the page shows the last known ones), the
// user's choices that are put back at every connection, and the page's timing state.

#include "core/time/Clock.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace korvel {

struct AudioSetupState {
    // Reported by the Push; absent until its first reply.
    std::array<std::optional<int>, 2> inputType{};      ///< index into PushAudio::preampTypes
    std::array<std::optional<double>, 2> inputGainDB{}; ///< 0–20 dB
    std::optional<int> routing;                         ///< index into PushAudio::routingOptions
    std::optional<int> mainLevel;                       ///< 0–255
    std::optional<int> phonesLevel;                     ///< 0–255
    std::optional<int> pushRateIndex; ///< the Push's own value, index into PushAudio::sampleRates
    std::optional<double> sampleRate; ///< of the platform's audio device, in hertz

    // The user's choices, persisted.
    std::array<std::optional<int>, 2> chosenType{};
    std::array<std::optional<double>, 2> chosenGainDB{};
    std::optional<int> chosenRouting;
    bool linked = false; ///< input 2 follows input 1

    std::array<TimePoint, 2> clipUntil{distantPast, distantPast};
    TimePoint lastClipPoll = distantPast;
    TimePoint lastStatePoll = distantPast;
    TimePoint lastRatePoll = distantPast;
    /// Replies for a parameter (raw byte) are ignored until its instant: the Push echoes a value
    /// just written, sometimes still the old one.
    std::map<std::uint8_t, TimePoint> justSet;
    std::array<int, 8> detentAccum{};
};

} // namespace korvel
