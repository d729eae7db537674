#pragma once
// The Push 3's built-in audio interface as the setup page's audio tab knows it. Owns what the
// Push last reported, the user's choices put back at every connection, the echo window and the
// tab's polls and detents; it sends nothing: it returns the audio-control messages for the Push.

#include "core/midi/MIDIMessage.h"
#include "core/push/PushAudio.h"
#include "core/time/Clock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

/// The values the Push last reported, kept after a disconnection so that the page shows the
/// last known ones; each absent until its first reply.
struct AudioReadings {
    std::array<std::optional<int>, 2> inputType{};      ///< index into PushAudio::preampTypes
    std::array<std::optional<double>, 2> inputGainDB{}; ///< 0–20 dB
    std::optional<int> routing;                         ///< index into PushAudio::routingOptions
    std::optional<int> mainLevel;                       ///< 0–255
    std::optional<int> phonesLevel;                     ///< 0–255
    std::optional<int> pushRateIndex; ///< the Push's own value, index into PushAudio::sampleRates
    std::optional<double> sampleRate; ///< of the platform's audio device, in hertz
    std::array<TimePoint, 2> clipUntil{distantPast, distantPast};
};

/// The user's choices, persisted and written to the Push after every connection.
struct AudioChoices {
    std::array<std::optional<int>, 2> type{};
    std::array<std::optional<double>, 2> gainDB{};
    std::optional<int> routing;
    bool linked = false; ///< input 2 follows input 1
    bool operator==(const AudioChoices&) const = default;
};

class AudioInterface {
public:
    /// A header hint and how long it shows.
    struct Hint {
        std::string text;
        Duration shownFor;
    };
    struct TurnResult {
        std::vector<Bytes> toPush;
        std::optional<Hint> hint;
    };
    /// The rate in hertz of the platform audio device whose name contains the text.
    using RateSource = std::function<std::optional<double>(const std::string&)>;

    /// How long after the Push connects the user's choices go out again.
    static constexpr Duration restoreDelay = std::chrono::milliseconds(600);

    /// Reads the platform's device list unless given another source (tests give their own).
    AudioInterface();

    const AudioReadings& readings() const { return readings_; }
    const AudioChoices& choices() const { return choices_; }
    bool linked() const { return choices_.linked; }
    /// The choices as loaded from the settings; nothing is sent until the next restore.
    void setChoices(const AudioChoices& choices) { choices_ = choices; }
    void setRateSource(RateSource source) { rateSource_ = std::move(source); }

    /// Takes an audio-control reply (anything else is ignored), traced when MIDI is traced.
    void takeReply(const Bytes& bytes, TimePoint now);
    /// Reads of the inputs and routing, then of the output levels and the Push's rate.
    static std::vector<Bytes> request();
    /// The user's choices written to the Push, then everything read back.
    std::vector<Bytes> restore(TimePoint now);
    /// The clip, state and sample-rate polls due at `now`, for while the audio tab is open.
    std::vector<Bytes> poll(TimePoint now);
    /// Encoder 0–7 of the audio tab turned by `delta`; `fine` while Shift is held.
    TurnResult turn(int encoder, int delta, bool fine, TimePoint now);
    /// Link 1 & 2 on or off; on, input 2 takes input 1's type and gain at once.
    std::vector<Bytes> toggleLink(TimePoint now);
    /// Every encoder's detent count starts again, as if none had been turned.
    void forgetDetents() { detentAccum_ = {}; }

private:
    /// Writes the settings, in messages of five, and ignores their echo for a moment.
    std::vector<Bytes> write(const std::vector<PushAudio::Setting>& settings, TimePoint now);
    /// −1, 0 or +1: one step per `threshold` ticks of encoder `index` in one direction.
    int detent(int index, int ticks, int threshold);
    /// Input 0 or 1 (both while linked) to preamp type `type`, remembered as the user's choice.
    std::vector<Bytes> setInputType(int input, int type, TimePoint now);
    /// Input 0 or 1 (both while linked) to `dB`, remembered as the user's choice.
    std::vector<Bytes> setInputGain(int input, double dB, TimePoint now);

    AudioReadings readings_;
    AudioChoices choices_;
    RateSource rateSource_;
    TimePoint lastClipPoll_ = distantPast;
    TimePoint lastStatePoll_ = distantPast;
    TimePoint lastRatePoll_ = distantPast;
    /// Replies for a parameter (raw byte) are ignored until its instant: the Push echoes a value
    /// just written, sometimes still the old one.
    std::map<std::uint8_t, TimePoint> justSet_;
    std::array<int, 8> detentAccum_{};
};

} // namespace korvel
