// The user's settings: loaded at start, saved one second after the last change.
#include "app/bridge/Bridge.h"

#include "app/log/Log.h"
#include "app/shell/SettingsFile.h"
#include "core/music/Scale.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

namespace korvel {

namespace {

constexpr Duration saveDelay = std::chrono::seconds(1);

// What the setup page can produce; a hand-edited file is held to the same limits, and the
// Push's brightness commands carry no more.
constexpr int ledBrightnessMin = 0, ledBrightnessMax = 127;
constexpr int displayBrightnessMin = 10, displayBrightnessMax = 255;
constexpr int intervalMin = 1, intervalMax = 7;
constexpr int repeatRateMax = 7;

PushAftertouchMode aftertouchFromSetting(std::uint8_t raw) {
    return raw == 1 ? PushAftertouchMode::poly : raw == 2 ? PushAftertouchMode::mpe : PushAftertouchMode::channel;
}

// The name the log gives a kept copy: short when it sits beside the settings file.
std::string keptName(const std::filesystem::path& kept, const std::filesystem::path& settings) {
    return kept.parent_path() == settings.parent_path() ? kept.filename().string() : kept.string();
}

} // namespace

std::optional<Settings> Bridge::readSettingsFile() {
    if (!settingsPath_) return std::nullopt;
    const std::filesystem::path& path = *settingsPath_;
    SettingsFile::Reading reading = SettingsFile::load(path);
    if (reading.problem.empty()) return std::move(reading.settings);

    // The user's file is never written over: it goes aside first, or nothing is saved at all.
    const auto kept = SettingsFile::keepAside(SettingsFile::target(path));
    if (const auto* name = std::get_if<std::filesystem::path>(&kept)) {
        Log::warn(fmt::format("settings file {}: {}; starting with the defaults, the file is kept as {}",
                              path.string(), reading.problem, keptName(*name, path)));
    } else {
        savesHeld_ = true;
        Log::warn(fmt::format("settings file {}: {}; starting with the defaults, and changes are not saved: the "
                              "file cannot be moved aside ({})",
                              path.string(), reading.problem, std::get<std::string>(kept)));
    }
    return std::nullopt;
}

void Bridge::loadSettings() {
    savesHeld_ = false;
    const Settings s = readSettingsFile().value_or(Settings{});

    ledBrightness = std::clamp(s.ledBrightness, ledBrightnessMin, ledBrightnessMax);
    displayBrightness = std::clamp(s.displayBrightness, displayBrightnessMin, displayBrightnessMax);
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
    customTrackColors = s.trackColors;

    // Types and routing index the device's tables: a hand-edited value outside them is no choice.
    const auto inTable = [](std::optional<int> v, std::size_t size) {
        return v && *v >= 0 && static_cast<std::size_t>(*v) < size ? v : std::nullopt;
    };
    audio.chosenType = {inTable(s.input1Type, PushAudio::preampTypes.size()),
                        inTable(s.input2Type, PushAudio::preampTypes.size())};
    audio.chosenGainDB = {s.input1GainDB, s.input2GainDB};
    audio.chosenRouting = inTable(s.outputRouting, PushAudio::routingOptions.size());
    audio.linked = s.linkInputs;
    networkMIDISettings_ = s.networkMIDI;
    // What the file now stands for: values a clamp changed are written back only with a change.
    storedSettings_ = currentSettings();
}

void Bridge::scheduleSave() {
    saveWork.replace(later(saveDelay, &Bridge::saveNow));
}

std::string Bridge::settingsSignature() const {
    const auto text = [](const auto& v) { return v ? fmt::format("{}", *v) : std::string("-"); };
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{},{}|{},{}|{}|{}", ledBrightness, displayBrightness,
                       rawValue(notePads_.aftertouchMode()), notePads_.touchStripModWheel(),
                       static_cast<long long>(tempoTracker_.bpm()), notePads_.noteLayout().scaleIndex,
                       notePads_.noteLayout().rootNote, notePads_.noteLayout().inKey,
                       notePads_.noteLayout().interval, notePads_.noteLayout().octave,
                       rawValue(notePads_.noteLayout().layout), notePads_.repeatRate(), name(padMode),
                       text(audio.chosenType[0]), text(audio.chosenType[1]), text(audio.chosenGainDB[0]),
                       text(audio.chosenGainDB[1]), text(audio.chosenRouting), audio.linked);
}

Settings Bridge::currentSettings() const {
    Settings s;
    s.ledBrightness = ledBrightness;
    s.displayBrightness = displayBrightness;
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
    s.input1Type = audio.chosenType[0];
    s.input2Type = audio.chosenType[1];
    s.input1GainDB = audio.chosenGainDB[0];
    s.input2GainDB = audio.chosenGainDB[1];
    s.outputRouting = audio.chosenRouting;
    s.linkInputs = audio.linked;
    s.trackColors = customTrackColors;
    s.networkMIDI = networkMIDISettings_;
    return s;
}

void Bridge::saveNow() {
    saveWork = TimerHandle();
    if (!settingsPath_ || savesHeld_) return;
    const Settings settings = currentSettings();
    // A failed save is said once; the next change tries again, and a success after it
    // lets the next failure be said too.
    if (const auto written = SettingsFile::write(*settingsPath_, settings); !written) {
        if (!saveFailing_)
            Log::warn(fmt::format("settings file {}: cannot save the settings: {}; trying again at the next change",
                                  settingsPath_->string(), written.problem));
        saveFailing_ = true;
        return;
    }
    saveFailing_ = false;
    storedSettings_ = settings;
}

void Bridge::saveIfChanged() {
    saveWork.cancel();
    saveWork = TimerHandle();
    // Also a change the once-a-second comparison has not seen yet.
    if (storedSettings_ && currentSettings() != *storedSettings_) saveNow();
}

} // namespace korvel
