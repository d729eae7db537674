// The pads as notes on "Push 3 Keys": velocity and accent, pressure, the touch strip, note
// repeat, octave changes and the scale page's encoders.
#include "app/bridge/Bridge.h"

#include "app/log/Log.h"
#include "core/music/NoteRepeat.h"
#include "core/music/Scale.h"

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

constexpr std::uint8_t accentVelocity = 127;
constexpr std::uint8_t modWheelController = 1;
constexpr Duration octaveHint = std::chrono::milliseconds(1500);

std::pair<int, int> octaveLimits(NoteLayout::Kind kind) {
    return kind == NoteLayout::Kind::melodic ? std::pair{-2, 8} : std::pair{0, 6};
}

} // namespace

void Bridge::handlePad(int column, int row, std::uint8_t velocity, bool on) {
    // The lightest touches still sound: a note-on of velocity 0 would be a note-off.
    const std::uint8_t v = std::max<std::uint8_t>(velocity, 1);
    if (padMode == PadMode::session) {
        const int r = lpRotated ? 7 - column : row;
        const int c = lpRotated ? 7 - row : column;
        const auto note = LaunchpadModel::padNote(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(r));
        logic.sendLaunchpad({MIDIMessage::noteOn(0, note, on ? v : 0)});
        return;
    }
    const std::pair key{column, row};
    if (on) {
        const PadNoteInfo info = noteLayout.info(column, row);
        if (!info.note) return;
        const std::uint8_t sent = accent ? accentVelocity : v;
        if (const auto held = heldPads.find(key); held != heldPads.end())
            logic.sendKeys({MIDIMessage::noteOff(0, held->second.note, 0)});
        const auto note = static_cast<std::uint8_t>(*info.note);
        heldPads[key] = {note, sent};
        logic.sendKeys({MIDIMessage::noteOn(0, note, sent)});
        return;
    }
    // The release ends the note its press started, whatever changed meanwhile.
    const auto held = heldPads.find(key);
    if (held == heldPads.end()) return;
    const std::uint8_t note = held->second.note;
    heldPads.erase(held);
    logic.sendKeys({MIDIMessage::noteOff(0, note, 0)});
}

void Bridge::handlePadPressure(int column, int row, std::uint8_t pressure) {
    if (padMode != PadMode::note) return;
    const auto held = heldPads.find({column, row});
    if (held == heldPads.end()) return;
    logic.sendKeys({MIDIMessage::polyPressure(0, held->second.note, pressure)});
}

void Bridge::handleTouchStrip(std::uint16_t value) {
    logic.sendKeys({touchStripModWheel
                        ? MIDIMessage::controlChange(0, modWheelController, static_cast<std::uint8_t>(value / 128))
                        : MIDIMessage::pitchBend(0, value)});
}

void Bridge::updateRepeatTimer() {
    repeatTimer.cancel();
    repeatTimer = TimerHandle();
    if (!repeatEnabled) return;
    const double beats = NoteRepeat::beats[static_cast<std::size_t>(std::clamp(repeatRate, 0, 7))];
    const auto period = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(beats * 60.0 / tempo));
    const std::weak_ptr<Bridge> weak = weak_from_this();
    repeatTimer = queue.repeating(period, period, [weak] {
        auto b = weak.lock();
        if (!b || b->padMode != PadMode::note) return;
        for (const auto& [pad, held] : b->heldPads)
            b->logic.sendKeys(
                {MIDIMessage::noteOff(0, held.note, 0), MIDIMessage::noteOn(0, held.note, held.velocity)});
    });
}

void Bridge::scaleEncoder(int index, int delta) {
    const int s = delta > 0 ? 1 : -1;
    switch (index) {
    case 0: noteLayout.rootNote = (noteLayout.rootNote + s + 12) % 12; break;
    case 1:
        noteLayout.scaleIndex = std::clamp(noteLayout.scaleIndex + s, 0, static_cast<int>(Scale::all.size()) - 1);
        break;
    case 2: noteLayout.inKey = delta <= 0; break;
    case 3: noteLayout.interval = std::clamp(noteLayout.interval + s, 1, 7); break;
    case 4: {
        const int kind = std::clamp(static_cast<int>(rawValue(noteLayout.layout)) + s, 0, 2);
        noteLayout.layout = NoteLayout::allKinds[static_cast<std::size_t>(kind)];
        break;
    }
    case 5: changeOctave(s); return;
    case 6:
        repeatRate = std::clamp(repeatRate + s, 0, 7);
        updateRepeatTimer();
        return;
    case 7: {
        const int mode = std::clamp(static_cast<int>(rawValue(aftertouchMode)) + s, 0, 2);
        aftertouchMode = allPushAftertouchModes[static_cast<std::size_t>(mode)];
        push.send(PushSysex::setAftertouchMode(aftertouchMode));
        return;
    }
    default: return;
    }
    allNotesOff();
}

void Bridge::changeOctave(int delta) {
    const auto [low, high] = octaveLimits(noteLayout.layout);
    noteLayout.octave = std::clamp(noteLayout.octave + delta, low, high);
    allNotesOff();
    // Octave 3 puts C1 on the bottom-left pad, so users read it as "Octave 1".
    hint("Octave " + std::to_string(noteLayout.octave - 2), octaveHint);
}

void Bridge::allNotesOff() {
    for (const auto& [pad, held] : heldPads)
        logic.sendKeys({MIDIMessage::noteOff(0, held.note, 0)});
    heldPads.clear();
}

} // namespace korvel
