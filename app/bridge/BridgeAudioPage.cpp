// The setup page's audio tab: what its encoders and link button change, and how it looks.
#include "app/bridge/Bridge.h"

#include <algorithm>
#include <cmath>
#include <fmt/printf.h>

namespace korvel {

namespace {

using P = PushAudio::Param;

// The hints stay up for these times. The sample-rate hint stays longer than the others.
constexpr Duration audioHint = std::chrono::milliseconds(1500);
constexpr Duration rateHint = std::chrono::seconds(2);
// Type and routing are short lists: four ticks per step keeps them from skipping entries.
constexpr int choiceThreshold = 4;
constexpr double gainStepDB = 0.5;
constexpr int maxGainTicks = 4; // a fast turn moves the gain by at most 2 dB per event
constexpr int levelMax = 255;
constexpr const char* unknown = "…";

constexpr std::array<P, 2> typeParams = {P::input1Type, P::input2Type};
constexpr std::array<P, 2> gainParams = {P::input1Gain, P::input2Gain};

} // namespace

// Turns a stream of encoder ticks into single list steps, with one running count per encoder in
// audio.detentAccum. With threshold 4, events of 3 and 3 ticks give 0 and then 1, because the
// count goes to 3 and then to 6. An index outside the array yields 0, so no step is taken.
int Bridge::detent(int index, int ticks, int threshold) {
    if (index < 0 || index >= static_cast<int>(audio.detentAccum.size())) return 0;
    int& accum = audio.detentAccum[static_cast<std::size_t>(index)];
    // A change of direction throws away the progress made the other way, so the first step back
    // needs the full threshold again.
    if ((ticks > 0) != (accum > 0)) accum = 0;
    accum += ticks;
    if (std::abs(accum) < threshold) return 0;
    // What goes beyond the threshold is dropped, not carried over: one event of 9 ticks still
    // makes one step.
    accum = 0;
    return ticks > 0 ? 1 : -1;
}

// Sets the type of one input, or of both while linked, in which case the input argument has no
// effect. The shown value and the chosen value are updated together, and all changes leave in one
// setAudio call.
void Bridge::setInputType(int input, int type) {
    std::vector<PushAudio::Setting> settings;
    for (std::size_t i = 0; i < 2; ++i) {
        if (!audio.linked && static_cast<int>(i) != input) continue;
        audio.inputType[i] = type;
        // The comparison has to come before the assignment below it. Otherwise no change would
        // ever be seen and nothing would be marked for saving.
        if (audio.chosenType[i] != type) settingsKeeper_.markChanged();
        audio.chosenType[i] = type;
        settings.push_back({typeParams[i], static_cast<std::uint16_t>(type)});
    }
    setAudio(settings);
}

// Works like setInputType, for the gain. The state keeps dB, and only the outgoing setting goes
// through PushAudio::gainValue.
void Bridge::setInputGain(int input, double dB) {
    std::vector<PushAudio::Setting> settings;
    for (std::size_t i = 0; i < 2; ++i) {
        if (!audio.linked && static_cast<int>(i) != input) continue;
        audio.inputGainDB[i] = dB;
        if (audio.chosenGainDB[i] != dB) settingsKeeper_.markChanged();
        audio.chosenGainDB[i] = dB;
        settings.push_back({gainParams[i], PushAudio::gainValue(dB)});
    }
    setAudio(settings);
}

// Switching the link on copies input 1 onto input 2 by setting input 1 to the value it already
// has. Switching it off leaves both inputs as they are. A type or gain not yet known for input 1
// is skipped.
void Bridge::toggleInputLink() {
    // The flag must flip before the setters run, since they read it to decide whether to write
    // both inputs.
    audio.linked = !audio.linked;
    settingsKeeper_.markChanged();
    if (!audio.linked) return;
    if (const auto type = audio.inputType[0]) setInputType(0, *type);
    if (const auto gain = audio.inputGainDB[0]) setInputGain(0, *gain);
}

// Encoders 0 to 3 are type and gain of inputs 1 and 2, 4 and 5 the main and phones level, 6 the
// routing, and 7 only shows a hint. The order matches the columns in buildAudioSetup, so change
// both together.
void Bridge::audioEncoder(int k, int delta) {
    if (k < 0 || k > 7) return;
    if (audio.linked && (k == 2 || k == 3)) {
        hint("Input 2 follows input 1 (Link 1 & 2 is on)", audioHint);
        return;
    }
    const std::size_t input = k < 2 ? 0 : 1;
    const bool known = k == 0 || k == 2   ? audio.inputType[input].has_value()
                       : k == 1 || k == 3 ? audio.inputGainDB[input].has_value()
                       : k == 4           ? audio.mainLevel.has_value()
                       : k == 5           ? audio.phonesLevel.has_value()
                       : k == 6           ? audio.routing.has_value()
                                          : true;
    // A turn is relative to the current value, so without one there is nothing to add to. This
    // turn is dropped and the state is requested. The check also protects the optionals
    // dereferenced below.
    if (!known) {
        requestAudioState();
        hint("Reading the Push's audio settings…", audioHint);
        return;
    }
    switch (k) {
    case 0:
    case 2: {
        const int current = *audio.inputType[input];
        // detent gives -1, 0 or 1, and the clamp stops at both ends of the list instead of
        // wrapping round.
        const int next = std::clamp(current + detent(k, delta, choiceThreshold), 0,
                                    static_cast<int>(PushAudio::preampTypes.size()) - 1);
        if (next != current) setInputType(static_cast<int>(input), next);
        break;
    }
    case 1:
    case 3: {
        // Without shift, 3 ticks move the gain by 1.5 dB, while 9 ticks are cut to 4 and move it
        // by 2 dB.
        const double change = shift ? (delta > 0 ? gainStepDB : -gainStepDB)
                                    : std::clamp(delta, -maxGainTicks, maxGainTicks) * gainStepDB;
        const double current = *audio.inputGainDB[input];
        const double next = std::clamp(current + change, 0.0, PushAudio::maxGainDB);
        // At either end of the range the clamp returns the current value, so further turning sends
        // nothing.
        if (next != current) setInputGain(static_cast<int>(input), next);
        break;
    }
    case 4:
    case 5: {
        // A reference, so that the assignment below writes back into the audio state.
        std::optional<int>& level = k == 4 ? audio.mainLevel : audio.phonesLevel;
        // Levels run from 0 to 255. A tick moves two steps, or one with shift: from 250, 4 ticks
        // reach 258 and are held at 255.
        const int next = std::clamp(*level + delta * (shift ? 1 : 2), 0, levelMax);
        if (delta == 0 || next == *level) break;
        level = next;
        const std::uint16_t volume = PushAudio::volumeValue(next);
        if (k == 4)
            setAudio({{P::mainVolumeL, volume}, {P::mainVolumeR, volume}});
        else
            setAudio({{P::phonesVolumeL, volume}, {P::phonesVolumeR, volume}});
        break;
    }
    case 6: {
        const int current = *audio.routing;
        const int next = std::clamp(current + detent(6, delta, choiceThreshold), 0,
                                    static_cast<int>(PushAudio::routingOptions.size()) - 1);
        if (next == current) break;
        audio.routing = next;
        if (audio.chosenRouting != next) settingsKeeper_.markChanged();
        audio.chosenRouting = next;
        // The state holds an index into routingOptions. The Push wants its own value for it,
        // looked up here, so both tables must keep the same order.
        setAudio({{P::outputRouting, PushAudio::routingFirmwareValues[static_cast<std::size_t>(next)]}});
        break;
    }
    default: hint("Sample rate: Logic › File › Project Settings › Audio", rateHint); break;
    }
}

// Rebuilds the page from the audio state and the current time and changes nothing in the bridge. A
// value that is not known yet shows as "…".
void Bridge::buildAudioSetup(ScreenModel& model) {
    using Column = ScreenModel::Column;
    using Bar = Column::Bar;
    model.header = "Audio";
    model.headerDetail = "Push 3 audio interface";

    model.groups.clear();
    // The first two numbers are start column and width. In both cases the groups cover all eight
    // columns.
    if (audio.linked) {
        model.groups.emplace_back(0, 4, "Inputs 1 & 2 · linked", ScreenAccent::audio);
    } else {
        model.groups.emplace_back(0, 2, "Input 1");
        model.groups.emplace_back(2, 2, "Input 2");
    }
    model.groups.emplace_back(4, 3, "Output");
    model.groups.emplace_back(7, 1, "Clock");

    const TimePoint t = now();
    const std::vector<std::string> typeNames(PushAudio::preampTypes.begin(), PushAudio::preampTypes.end());
    // The size is fixed here, because the references taken below would dangle if the vector grew.
    std::vector<Column> columns(8);
    for (Column& c : columns)
        c.color = ScreenAccent::audio;

    for (std::size_t i = 0; i < 2; ++i) {
        Column& type = columns[2 * i];
        type.title = "Type";
        type.dim = i == 1 && audio.linked;
        if (const auto v = audio.inputType[i])
            type.bar = Bar::choice(typeNames, *v);
        else
            type.value = unknown;

        Column& gain = columns[2 * i + 1];
        gain.title = "Gain";
        gain.dim = i == 1 && audio.linked;
        if (const auto g = audio.inputGainDB[i]) {
            gain.value = fmt::sprintf("+%.1f dB", *g);
            gain.bar = Bar::level(*g / PushAudio::maxGainDB);
        } else {
            gain.value = unknown;
        }
        // This must follow the dim setting above: a clipping input 2 is shown bright and in red
        // even while it is linked.
        if (t < audio.clipUntil[i]) {
            gain.badges.emplace_back("CLIP", ScreenAccent::rec);
            gain.color = ScreenAccent::rec;
            gain.dim = false;
        }
    }

    const std::array<std::pair<const char*, std::optional<int>>, 2> outputs = {
        {{"Main", audio.mainLevel}, {"Phones", audio.phonesLevel}}};
    for (std::size_t i = 0; i < 2; ++i) {
        Column& out = columns[4 + i];
        out.title = outputs[i].first;
        if (const auto level = outputs[i].second) {
            // The text is in dB, but the bar follows the raw level: 51 of 255 fills a fifth of it.
            out.value = fmt::sprintf("%.1f dB", PushAudio::dB(*level));
            out.bar = Bar::level(static_cast<double>(*level) / levelMax);
        } else {
            out.value = unknown;
        }
    }

    Column& routing = columns[6];
    routing.title = "Routing";
    if (const auto r = audio.routing;
        r && *r >= 0 && static_cast<std::size_t>(*r) < PushAudio::routingOptions.size()) {
        const PushAudio::RoutingOption& option = PushAudio::routingOptions[static_cast<std::size_t>(*r)];
        routing.subtitle = "Phones " + std::string(option.phones);
        routing.value = "Out " + std::string(option.main);
    } else {
        routing.value = unknown;
    }

    Column& rate = columns[7];
    rate.title = "Sample rate";
    rate.subtitle = "set in Logic";
    // A rate in audio.sampleRate wins. The index reported by the Push is used only when there is
    // none.
    std::optional<double> hertz = audio.sampleRate;
    // The Push may report a rate value it has no entry for; that is no rate either.
    if (const auto index = audio.pushRateIndex;
        !hertz && index && *index >= 0 && static_cast<std::size_t>(*index) < PushAudio::sampleRates.size())
        hertz = PushAudio::sampleRates[static_cast<std::size_t>(*index)];
    if (hertz) {
        // %g drops trailing zeros, so 44100 reads "44.1 kHz" and 48000 reads "48 kHz".
        rate.value = fmt::sprintf("%g kHz", *hertz / 1000);
        rate.bigValue = true;
    } else {
        rate.value = unknown;
    }

    model.columns = std::move(columns);
}

} // namespace korvel
