// The pads on "Push 3 Keys" through the note pads (or as the Live Loops grid in session mode),
// the touch strip, and the note repeat's timer.
#include "app/bridge/Bridge.h"

#include "app/log/Log.h"

#include <algorithm>
#include <tuple>

namespace korvel {

void Bridge::handlePad(int column, int row, std::uint8_t velocity, bool on) {
    // The lightest touches still sound: a note-on of velocity 0 would be a note-off.
    const std::uint8_t v = std::max<std::uint8_t>(velocity, 1);
    // In session mode a release goes out as a note-on with velocity 0, which MIDI treats as a
    // note-off. That is why a real touch is raised to at least 1.
    if (padMode == PadMode::session) {
        logic.sendLaunchpad({MIDIMessage::noteOn(0, sessionGrid_.orientation().padNote(column, row), on ? v : 0)});
        return;
    }
    emitKeys(notePads_.pad(column, row, velocity, on));
}

void Bridge::handlePadPressure(int column, int row, std::uint8_t pressure) {
    // Pad pressure belongs to played notes, so session mode drops it.
    if (padMode != PadMode::note) return;
    if (const auto m = notePads_.pressure(column, row, pressure)) logic.sendKeys({*m});
}

void Bridge::handleTouchStrip(std::uint16_t value) {
    logic.sendKeys({notePads_.touchStrip(value)});
}

// Call this after any change of rate or tempo, as a running timer keeps its old period. The old
// timer is cancelled first, and without a period none is started.
void Bridge::updateRepeatTimer() {
    repeatTimer_.cancel();
    repeatTimer_ = TimerHandle();
    const std::optional<Duration> period = notePads_.repeatPeriod(tempoTracker_.bpm());
    if (!period) return;
    const std::weak_ptr<Bridge> weak = weak_from_this();
    repeatTimer_ = queue.repeating(*period, *period, [weak] {
        auto b = weak.lock();
        // The timer may outlive a switch to session mode; it then ticks without sending notes.
        if (!b || b->padMode != PadMode::note) return;
        b->logic.sendKeys(b->notePads_.repeatNotes());
    });
}

// Runs an edit and marks the settings for saving only if a kept value differs afterwards. The edit
// itself only returns its effects, which applyPads then carries out.
void Bridge::editPads(const std::function<NotePads::Effects()>& edit) {
    const auto kept = [this] {
        return std::tuple(notePads_.noteLayout(), notePads_.repeatRate(), notePads_.aftertouchMode());
    };
    const auto before = kept();
    const NotePads::Effects effects = edit();
    if (kept() != before) settingsKeeper_.markChanged();
    applyPads(effects);
}

// Key messages go out first, ahead of the Push setting, the hint and the timer restart.
void Bridge::applyPads(const NotePads::Effects& effects) {
    emitKeys(effects.keys);
    if (effects.pushSysex) push.send(*effects.pushSysex);
    if (effects.hint) hint(*effects.hint, NotePads::hintShown);
    if (effects.restartRepeat) updateRepeatTimer();
}

void Bridge::allNotesOff() {
    emitKeys(notePads_.allNotesOff());
}

// Sends each message in a call of its own, in the given order; an empty list sends nothing.
void Bridge::emitKeys(const std::vector<MIDIMessage>& messages) {
    for (const MIDIMessage& m : messages)
        logic.sendKeys({m});
}

} // namespace korvel
