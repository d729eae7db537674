// The user's settings as the units hold them: applied at the start from what the keeper read,
// gathered for its saves, which go one second after the last change.
#include "app/bridge/Bridge.h"

#include "core/music/Scale.h"

#include <algorithm>

namespace korvel {

namespace {

// What the setup page can produce; a hand-edited file is held to the same limits, and the
// Push's brightness commands carry no more.
constexpr int ledBrightnessMin = 0, ledBrightnessMax = 127;
constexpr int displayBrightnessMin = 10, displayBrightnessMax = 255;
constexpr int intervalMin = 1, intervalMax = 7;
constexpr int repeatRateMax = 7;

PushAftertouchMode aftertouchFromSetting(std::uint8_t raw) {
    return raw == 1 ? PushAftertouchMode::poly : raw == 2 ? PushAftertouchMode::mpe : PushAftertouchMode::channel;
}

} // namespace

void Bridge::loadSettings() {
    const Settings s = settingsKeeper_.read();

    setup_.setBrightness(std::clamp(s.ledBrightness, ledBrightnessMin, ledBrightnessMax),
                         std::clamp(s.displayBrightness, displayBrightnessMin, displayBrightnessMax));
    notePads_.setAftertouchMode(aftertouchFromSetting(s.aftertouchMode));
    notePads_.setTouchStripModWheel(s.touchStripModWheel);
    tempoTracker_.set(std::clamp(s.tempo, TempoTracker::slowestSet, TempoTracker::fastestSet));

    NoteLayout layout;
    layout.scaleIndex = std::clamp(s.scaleIndex, 0, static_cast<int>(Scale::all.size()) - 1);
    layout.rootNote = ((s.rootNote % 12) + 12) % 12; // a negative root is a pitch class too
    layout.inKey = s.inKey;
    layout.interval = std::clamp(s.interval, intervalMin, intervalMax);
    layout.layout = NoteLayout::allKinds[static_cast<std::size_t>(std::clamp(s.layoutKind, 0, 2))];
    const auto [low, high] = NotePads::octaveLimits(layout.layout);
    layout.octave = std::clamp(s.octave, low, high);
    notePads_.setNoteLayout(layout);

    notePads_.setRepeatRate(std::clamp(s.repeatRate, 0, repeatRateMax));
    padMode = s.padMode == name(PadMode::session) ? PadMode::session : PadMode::note;
    strips_.setCustomColors(s.trackColors);
    fixedHost_ = s.mackieHost;
    applyMackieHost();

    // Types and routing index the device's tables: a hand-edited value outside them is no choice.
    const auto inTable = [](std::optional<int> v, std::size_t size) {
        return v && *v >= 0 && static_cast<std::size_t>(*v) < size ? v : std::nullopt;
    };
    audio_.setChoices({{inTable(s.input1Type, PushAudio::preampTypes.size()),
                        inTable(s.input2Type, PushAudio::preampTypes.size())},
                       {s.input1GainDB, s.input2GainDB},
                       inTable(s.outputRouting, PushAudio::routingOptions.size()),
                       s.linkInputs});
    // What the file now stands for: values a clamp changed are written back only with a change.
    settingsKeeper_.loaded(currentSettings());
}

void Bridge::scheduleSave() {
    saveWork_.replace(later(SettingsKeeper::saveDelay, &Bridge::saveNow));
}

Settings Bridge::currentSettings() const {
    Settings s;
    s.ledBrightness = setup_.ledBrightness();
    s.displayBrightness = setup_.displayBrightness();
    s.aftertouchMode = rawValue(notePads_.aftertouchMode());
    s.touchStripModWheel = notePads_.touchStripModWheel();
    s.tempo = tempoTracker_.bpm();
    const NoteLayout& layout = notePads_.noteLayout();
    s.scaleIndex = layout.scaleIndex;
    s.rootNote = layout.rootNote;
    s.inKey = layout.inKey;
    s.interval = layout.interval;
    s.octave = layout.octave;
    s.layoutKind = rawValue(layout.layout);
    s.repeatRate = notePads_.repeatRate();
    s.padMode = std::string(name(padMode));
    s.input1Type = audio_.choices().type[0];
    s.input2Type = audio_.choices().type[1];
    s.input1GainDB = audio_.choices().gainDB[0];
    s.input2GainDB = audio_.choices().gainDB[1];
    s.outputRouting = audio_.choices().routing;
    s.linkInputs = audio_.linked();
    s.trackColors = strips_.customColors();
    s.networkMIDI = settingsKeeper_.networkMIDI();
    s.mackieHost = fixedHost_;
    return s;
}

void Bridge::saveNow() {
    saveWork_ = TimerHandle();
    if (settingsKeeper_.canSave()) settingsKeeper_.save(currentSettings());
}

void Bridge::saveIfChanged() {
    saveWork_.cancel();
    saveWork_ = TimerHandle();
    // Also a change the tick has not yet looked at.
    if (settingsKeeper_.differsFromFile(currentSettings())) saveNow();
}

} // namespace korvel
