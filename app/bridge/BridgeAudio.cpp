// The Push's audio interface: writing its settings, reading its replies, the page's polls and the
// user's choices put back after every connection.
#include "app/bridge/Bridge.h"
#include "app/log/Log.h"
#include "io/audio/AudioDeviceInfo.h"

#include <algorithm>
#include <fmt/format.h>

namespace korvel {

namespace {

using P = PushAudio::Param;

// How long the Push's echo of a value just written is ignored; it may still carry the old value.
constexpr Duration echoWindow = std::chrono::milliseconds(500);
// Longer than the clip poll period, so repeated overflows renew the mark before it ends.
constexpr Duration clipHold = std::chrono::seconds(1);
constexpr Duration clipPollPeriod = std::chrono::milliseconds(250);
constexpr Duration statePollPeriod = std::chrono::seconds(1);
// Reading the platform's device list is slow next to a tick.
constexpr Duration ratePollPeriod = std::chrono::seconds(2);
// ALSA names the Push's card "Ableton Push 3"; its audio has no name of its own there.
constexpr const char* pushAudioDeviceName = "Ableton Push 3";
constexpr std::size_t settingsPerMessage = 5;

// Used for the trace: the bytes 10 and 255 become "0A FF".
std::string hexBytes(const Bytes& bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += fmt::format("{:02X}", b);
    }
    return text;
}

} // namespace

// Builds a new AudioDeviceInfo for each call, so nothing is kept between two reads of the rate.
std::optional<double> Bridge::platformAudioRate(const std::string& deviceName) {
    return AudioDeviceInfo().sampleRate(deviceName);
}

bool Bridge::audioLinked() const {
    return audio.linked;
}

void Bridge::sendAudio(const Bytes& message) {
    // Without a destination the message is dropped before the trace line, so the trace lists only
    // messages handed to the link.
    if (!push.dest()) return;
    if (Log::midiTrace) Log::midi("→ push audio " + hexBytes(message));
    push.send(message);
}

// All parameters are marked before the first message leaves, so even a quick reply finds its mark.
// The marks are set even when sendAudio() then drops the message.
void Bridge::setAudio(const std::vector<PushAudio::Setting>& settings) {
    const TimePoint until = now() + echoWindow;
    for (const PushAudio::Setting& s : settings)
        audio.justSet[rawValue(s.param)] = until;
    for (std::size_t first = 0; first < settings.size(); first += settingsPerMessage) {
        // Six settings would go out as five and then one. The minimum keeps the last span inside
        // the list.
        const std::size_t count = std::min(settingsPerMessage, settings.size() - first);
        sendAudio(PushAudio::set(std::span(settings).subspan(first, count)));
    }
}

// Reads left volumes only, which handlePushSysex() stores as the level of the whole output.
void Bridge::requestAudioState() {
    sendAudio(PushAudio::get({P::input1Type, P::input2Type, P::input1Gain, P::input2Gain, P::outputRouting}));
    sendAudio(PushAudio::get({P::mainVolumeL, P::phonesVolumeL, P::sampleRate}));
}

void Bridge::handlePushSysex(const Bytes& bytes) {
    const auto readings = PushAudio::parseReply(bytes);
    if (!readings) return;
    if (Log::midiTrace) {
        std::string text;
        for (const PushAudio::Reading& r : *readings) {
            if (!text.empty()) text += ' ';
            text += fmt::format("{}={}", r.param, r.value);
        }
        Log::midi("push → audio " + text);
    }
    // One time serves the whole reply, so its readings are all judged against the same instant.
    const TimePoint t = now();
    for (const PushAudio::Reading& r : *readings) {
        // Skips just this reading. An expired mark stays in the map without effect until the next
        // write replaces it.
        if (const auto echo = audio.justSet.find(r.param); echo != audio.justSet.end() && t < echo->second)
            continue;
        const auto param = PushAudio::paramFromRaw(r.param);
        if (!param) continue;
        switch (*param) {
        case P::input1Gain: audio.inputGainDB[0] = PushAudio::gainDB(r.value); break;
        case P::input2Gain: audio.inputGainDB[1] = PushAudio::gainDB(r.value); break;
        case P::mainVolumeL: audio.mainLevel = PushAudio::level(r.value); break;
        case P::phonesVolumeL: audio.phonesLevel = PushAudio::level(r.value); break;
        case P::sampleRate: audio.pushRateIndex = r.value; break;
        case P::outputRouting: audio.routing = PushAudio::routingIndex(r.value); break;
        case P::adcOverflow1:
            // Only a non-zero value acts. A later zero leaves the mark to run out one second after
            // the last overflow.
            if (r.value != 0) audio.clipUntil[0] = t + clipHold;
            break;
        case P::adcOverflow2:
            if (r.value != 0) audio.clipUntil[1] = t + clipHold;
            break;
        case P::input1Type:
        case P::input2Type: {
            const std::size_t input = *param == P::input1Type ? 0 : 1;
            // The value is later an index into preampTypes, so one outside the table is stored as
            // absent.
            audio.inputType[input] = r.value >= 0 && r.value < static_cast<int>(PushAudio::preampTypes.size())
                                         ? std::optional<int>(r.value)
                                         : std::nullopt;
            break;
        }
        default: break;
        }
    }
}

// Sends only the choices that are set, so a first run without any writes nothing and just reads
// the state.
void Bridge::applyStoredAudioSettings() {
    std::vector<PushAudio::Setting> settings;
    // Pairs type and gain by input, so index 0 picks input 1's two parameters, matching the index
    // of the stored choices.
    const std::array<std::pair<P, P>, 2> inputParams = {
        {{P::input1Type, P::input1Gain}, {P::input2Type, P::input2Gain}}};
    for (std::size_t i = 0; i < 2; ++i) {
        if (const auto type = audio.chosenType[i])
            settings.push_back({inputParams[i].first, static_cast<std::uint16_t>(*type)});
        if (const auto gain = audio.chosenGainDB[i])
            settings.push_back({inputParams[i].second, PushAudio::gainValue(*gain)});
    }
    // Both bounds are checked before the index is used, so an unusable stored routing is skipped
    // while types and gains still go out.
    if (const auto routing = audio.chosenRouting;
        routing && *routing >= 0 &&
        static_cast<std::size_t>(*routing) < PushAudio::routingFirmwareValues.size())
        settings.push_back(
            {P::outputRouting, PushAudio::routingFirmwareValues[static_cast<std::size_t>(*routing)]});
    // The write comes before the read so that the Push is asked about its state after the change.
    // Replies for the written parameters count only once their echo window is over; the others are
    // taken at once.
    setAudio(settings);
    requestAudioState();
}

void Bridge::pollAudioPage() {
    // Leaves before any poll time is touched. After more than two seconds away from the page, all
    // three polls are therefore due on the first tick back.
    if (overlay != Overlay::setup || setupTab != 1 || !push.isConnected()) return;
    const TimePoint t = now();
    if (t - audio.lastClipPoll >= clipPollPeriod) {
        // Counts from this tick and not from the due time, so a late tick does not cause several
        // requests in a row.
        audio.lastClipPoll = t;
        sendAudio(PushAudio::get({P::adcOverflow1, P::adcOverflow2}));
    }
    if (t - audio.lastStatePoll >= statePollPeriod) {
        audio.lastStatePoll = t;
        requestAudioState();
    }
    if (t - audio.lastRatePoll >= ratePollPeriod) {
        audio.lastRatePoll = t;
        // The platform supplies this value, so no message is sent. An empty function would throw
        // when called, hence the test, and the rate is then absent.
        audio.sampleRate = audioDeviceSampleRate ? audioDeviceSampleRate(pushAudioDeviceName) : std::nullopt;
    }
}

} // namespace korvel
