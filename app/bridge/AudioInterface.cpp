// The Push's audio interface: writing its settings, reading its replies, the audio tab's polls
// and encoders, and the user's choices put back after every connection.
#include "app/bridge/AudioInterface.h"

#include "app/log/Log.h"
#include "io/audio/AudioDeviceInfo.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <span>

namespace korvel {

namespace {

using P = PushAudio::Param;

// How long the Push's echo of a value just written is ignored; it may still carry the old value.
constexpr Duration echoWindow = std::chrono::milliseconds(500);
// A non-zero overflow reading holds the clip mark this long. Four clip polls of 250 ms fit into
// it, so an input that keeps clipping renews the mark before it runs out.
constexpr Duration clipHold = std::chrono::seconds(1);
constexpr Duration clipPollPeriod = std::chrono::milliseconds(250);
constexpr Duration statePollPeriod = std::chrono::seconds(1);
// Reading the platform's device list is slow next to a tick.
constexpr Duration ratePollPeriod = std::chrono::seconds(2);
// ALSA names the Push's card "Ableton Push 3"; its audio has no name of its own there.
constexpr const char* pushAudioDeviceName = "Ableton Push 3";
// The largest batch that write() puts into one message. A full restore has two types, two gains
// and one routing, so it just fits.
constexpr std::size_t settingsPerMessage = 5;

constexpr Duration audioHint = std::chrono::milliseconds(1500);
constexpr Duration rateHint = std::chrono::seconds(2);
// Type and routing are short lists: four ticks per step keeps them from skipping entries.
constexpr int choiceThreshold = 4;
constexpr double gainStepDB = 0.5;
constexpr int maxGainTicks = 4; // a fast turn moves the gain by at most 2 dB per event
constexpr int levelMax = 255;

// Both tables are indexed by input number counted from 0, the same index that the readings and
// choices use.
constexpr std::array<P, 2> typeParams = {P::input1Type, P::input2Type};
constexpr std::array<P, 2> gainParams = {P::input1Gain, P::input2Gain};

// Takes the list by value and moves each message out of it, so a returned list is joined on
// without copying its bytes.
void append(std::vector<Bytes>& to, std::vector<Bytes> more) {
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

} // namespace

AudioInterface::AudioInterface()
    : rateSource_([](const std::string& name) { return AudioDeviceInfo().sampleRate(name); }) {}

// Every parameter is marked before a message exists, so the window runs from `now` and not from
// the moment the caller sends. Writing a parameter again replaces its end time, so a knob kept
// turning keeps its replies ignored. No settings give no messages.
std::vector<Bytes> AudioInterface::write(const std::vector<PushAudio::Setting>& settings, TimePoint now) {
    const TimePoint until = now + echoWindow;
    for (const PushAudio::Setting& s : settings)
        justSet_[rawValue(s.param)] = until;
    std::vector<Bytes> messages;
    for (std::size_t first = 0; first < settings.size(); first += settingsPerMessage) {
        // The last batch takes what is left: seven settings go out as five from index 0 and two
        // from index 5. Without the minimum, subspan would reach past the end.
        const std::size_t count = std::min(settingsPerMessage, settings.size() - first);
        messages.push_back(PushAudio::set(std::span(settings).subspan(first, count)));
    }
    return messages;
}

// Only the left channels are read, as turn() writes the same volume to left and right. Replies are
// sorted by parameter in takeReply(), so it does not matter how the reads are grouped.
std::vector<Bytes> AudioInterface::request() {
    return {PushAudio::get({P::input1Type, P::input2Type, P::input1Gain, P::input2Gain, P::outputRouting}),
            PushAudio::get({P::mainVolumeL, P::phonesVolumeL, P::sampleRate})};
}

void AudioInterface::takeReply(const Bytes& bytes, TimePoint now) {
    const auto parsed = PushAudio::parseReply(bytes);
    if (!parsed) return;
    if (Log::midiTrace) {
        std::string text;
        for (const PushAudio::Reading& r : *parsed) {
            if (!text.empty()) text += ' ';
            text += fmt::format("{}={}", r.param, r.value);
        }
        Log::midi("push → audio " + text);
    }
    AudioReadings& a = readings_;
    for (const PushAudio::Reading& r : *parsed) {
        // The test is per reading, so the others in the same reply still count. Marks are not
        // erased but simply run out: after a write at 10.0 s, a reading at 10.4 s is skipped and
        // one at 10.5 s is taken.
        if (const auto echo = justSet_.find(r.param); echo != justSet_.end() && now < echo->second) continue;
        const auto param = PushAudio::paramFromRaw(r.param);
        if (!param) continue;
        switch (*param) {
        case P::input1Gain: a.inputGainDB[0] = PushAudio::gainDB(r.value); break;
        case P::input2Gain: a.inputGainDB[1] = PushAudio::gainDB(r.value); break;
        case P::mainVolumeL: a.mainLevel = PushAudio::level(r.value); break;
        case P::phonesVolumeL: a.phonesLevel = PushAudio::level(r.value); break;
        case P::sampleRate: a.pushRateIndex = r.value; break;
        case P::outputRouting: a.routing = PushAudio::routingIndex(r.value); break;
        case P::adcOverflow1:
            // A zero does not end the mark. An overflow seen at 10.0 s shows until 11.0 s even
            // when the poll at 10.25 s reads zero.
            if (r.value != 0) a.clipUntil[0] = now + clipHold;
            break;
        case P::adcOverflow2:
            if (r.value != 0) a.clipUntil[1] = now + clipHold;
            break;
        case P::input1Type:
        case P::input2Type: {
            const std::size_t input = *param == P::input1Type ? 0 : 1;
            // A type outside the preamp table becomes absent, so turn() asks the Push again
            // instead of stepping from an index that has no entry.
            a.inputType[input] = r.value >= 0 && r.value < static_cast<int>(PushAudio::preampTypes.size())
                                     ? std::optional<int>(r.value)
                                     : std::nullopt;
            break;
        }
        default: break;
        }
    }
}

// A choice the user never made is left out, so the Push keeps its own value for it. The readings
// are not touched here. They follow from replies: parameters not written count at once, written
// ones only after their echo window.
std::vector<Bytes> AudioInterface::restore(TimePoint now) {
    std::vector<PushAudio::Setting> settings;
    for (std::size_t i = 0; i < 2; ++i) {
        if (const auto type = choices_.type[i])
            settings.push_back({typeParams[i], static_cast<std::uint16_t>(*type)});
        if (const auto gain = choices_.gainDB[i])
            settings.push_back({gainParams[i], PushAudio::gainValue(*gain)});
    }
    // The index comes from stored choices that setChoices() takes unchecked, so one outside the
    // table is left out rather than used to read past its end.
    if (const auto routing = choices_.routing;
        routing && *routing >= 0 &&
        static_cast<std::size_t>(*routing) < PushAudio::routingFirmwareValues.size())
        settings.push_back(
            {P::outputRouting, PushAudio::routingFirmwareValues[static_cast<std::size_t>(*routing)]});
    std::vector<Bytes> messages = write(settings, now);
    append(messages, request());
    return messages;
}

// Each poll has its own clock, set to `now` and not to the time it was due, so a long pause leads
// to one request of each kind and not a burst of missed ones.
std::vector<Bytes> AudioInterface::poll(TimePoint now) {
    std::vector<Bytes> messages;
    if (now - lastClipPoll_ >= clipPollPeriod) {
        lastClipPoll_ = now;
        messages.push_back(PushAudio::get({P::adcOverflow1, P::adcOverflow2}));
    }
    if (now - lastStatePoll_ >= statePollPeriod) {
        lastStatePoll_ = now;
        append(messages, request());
    }
    if (now - lastRatePoll_ >= ratePollPeriod) {
        lastRatePoll_ = now;
        // The rate goes straight into the readings, since it comes from the platform and needs no
        // message. An empty source gives an absent rate, because calling an empty std::function
        // would throw.
        readings_.sampleRate = rateSource_ ? rateSource_(pushAudioDeviceName) : std::nullopt;
    }
    return messages;
}

// Each encoder keeps its own count. At threshold 4, three single ticks give 0 and the fourth gives
// +1 and clears the count. A single event of 9 ticks is also just one step, and the rest is
// dropped.
int AudioInterface::detent(int index, int ticks, int threshold) {
    if (index < 0 || index >= static_cast<int>(detentAccum_.size())) return 0;
    int& accum = detentAccum_[static_cast<std::size_t>(index)];
    // A change of direction discards the ticks gathered so far: after +3, a tick of −1 leaves −1,
    // not +2.
    if ((ticks > 0) != (accum > 0)) accum = 0;
    accum += ticks;
    if (std::abs(accum) < threshold) return 0;
    accum = 0;
    return ticks > 0 ? 1 : -1;
}

// The reading is set along with the choice because the Push's replies are ignored for a while, and
// the next turn steps from the reading. While linked, `input` plays no part and both inputs go out
// in one message.
std::vector<Bytes> AudioInterface::setInputType(int input, int type, TimePoint now) {
    std::vector<PushAudio::Setting> settings;
    for (std::size_t i = 0; i < 2; ++i) {
        if (!choices_.linked && static_cast<int>(i) != input) continue;
        readings_.inputType[i] = type;
        choices_.type[i] = type;
        settings.push_back({typeParams[i], static_cast<std::uint16_t>(type)});
    }
    return write(settings, now);
}

std::vector<Bytes> AudioInterface::setInputGain(int input, double dB, TimePoint now) {
    std::vector<PushAudio::Setting> settings;
    for (std::size_t i = 0; i < 2; ++i) {
        if (!choices_.linked && static_cast<int>(i) != input) continue;
        readings_.inputGainDB[i] = dB;
        choices_.gainDB[i] = dB;
        // Readings and choices keep the gain in dB, and only the message carries the Push's own
        // value.
        settings.push_back({gainParams[i], PushAudio::gainValue(dB)});
    }
    return write(settings, now);
}

std::vector<Bytes> AudioInterface::toggleLink(TimePoint now) {
    // The flag must change before the setters run, as they read it: with it on, setting input 0
    // writes both inputs. Switching off sends nothing and leaves both inputs as they are.
    choices_.linked = !choices_.linked;
    std::vector<Bytes> messages;
    if (!choices_.linked) return messages;
    // A type or gain not yet reported is passed over, so input 2 keeps its own until input 1 is
    // next set.
    if (const auto type = readings_.inputType[0]) append(messages, setInputType(0, *type, now));
    if (const auto gain = readings_.inputGainDB[0]) append(messages, setInputGain(0, *gain, now));
    return messages;
}

AudioInterface::TurnResult AudioInterface::turn(int k, int delta, bool fine, TimePoint now) {
    if (k < 0 || k > 7) return {};
    AudioReadings& a = readings_;
    if (choices_.linked && (k == 2 || k == 3))
        return {{}, Hint{"Input 2 follows input 1 (Link 1 & 2 is on)", audioHint}};
    const std::size_t input = k < 2 ? 0 : 1;
    // Every step is relative to the current value, so encoders 0 to 6 need a reading first.
    // Without one the turn is dropped and the values are requested. This check is also what makes
    // the dereferences in the switch valid.
    const bool known = k == 0 || k == 2   ? a.inputType[input].has_value()
                       : k == 1 || k == 3 ? a.inputGainDB[input].has_value()
                       : k == 4           ? a.mainLevel.has_value()
                       : k == 5           ? a.phonesLevel.has_value()
                       : k == 6           ? a.routing.has_value()
                                          : true;
    if (!known) return {request(), Hint{"Reading the Push's audio settings…", audioHint}};
    TurnResult result;
    switch (k) {
    case 0:
    case 2: {
        const int current = *a.inputType[input];
        // At either end of the list the clamp gives the current index back, so nothing is sent.
        const int next = std::clamp(current + detent(k, delta, choiceThreshold), 0,
                                    static_cast<int>(PushAudio::preampTypes.size()) - 1);
        if (next != current) result.toPush = setInputType(static_cast<int>(input), next, now);
        break;
    }
    case 1:
    case 3: {
        // Fine turning moves one step of 0.5 dB whatever the size of `delta`. Otherwise a delta of
        // 10 is cut to 4 and gives 2 dB.
        const double change = fine ? (delta > 0 ? gainStepDB : -gainStepDB)
                                   : std::clamp(delta, -maxGainTicks, maxGainTicks) * gainStepDB;
        const double current = *a.inputGainDB[input];
        const double next = std::clamp(current + change, 0.0, PushAudio::maxGainDB);
        if (next != current) result.toPush = setInputGain(static_cast<int>(input), next, now);
        break;
    }
    case 4:
    case 5: {
        std::optional<int>& level = k == 4 ? a.mainLevel : a.phonesLevel;
        // A delta of 3 moves the level by 6, or by 3 when fine. From 250, a delta of 5 would reach
        // 260 and stops at 255.
        const int next = std::clamp(*level + delta * (fine ? 1 : 2), 0, levelMax);
        if (delta == 0 || next == *level) break;
        // Levels go into the readings alone and not into the choices, so restore() does not write
        // them.
        level = next;
        const std::uint16_t volume = PushAudio::volumeValue(next);
        if (k == 4)
            result.toPush = write({{P::mainVolumeL, volume}, {P::mainVolumeR, volume}}, now);
        else
            result.toPush = write({{P::phonesVolumeL, volume}, {P::phonesVolumeR, volume}}, now);
        break;
    }
    case 6: {
        const int current = *a.routing;
        // The index is limited by routingOptions but then used in routingFirmwareValues, so the
        // two tables must keep the same order and length.
        const int next = std::clamp(current + detent(6, delta, choiceThreshold), 0,
                                    static_cast<int>(PushAudio::routingOptions.size()) - 1);
        if (next == current) break;
        a.routing = next;
        choices_.routing = next;
        result.toPush = write(
            {{P::outputRouting, PushAudio::routingFirmwareValues[static_cast<std::size_t>(next)]}}, now);
        break;
    }
    // Encoder 7 changes nothing and only tells the user where the rate is set.
    default: result.hint = Hint{"Sample rate: Logic › File › Project Settings › Audio", rateHint}; break;
    }
    return result;
}

} // namespace korvel
