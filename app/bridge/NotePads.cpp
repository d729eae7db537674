/*
 * Turns pad presses, pressure and the touch strip into MIDI messages and keeps the state behind
 * them. A press records its note and velocity under its (column, row); release, pressure, repeat
 * and the ending of all notes work from that record and not from the layout, so a note can still
 * be ended after the layout has changed. Nothing is sent here: the record changes before the
 * messages go out, so callers have to send what they get, in order.
 */
#include "app/bridge/NotePads.h"

#include "core/music/NoteRepeat.h"
#include "core/music/Scale.h"

#include <algorithm>

namespace korvel {

namespace {

constexpr std::uint8_t accentVelocity = 127;
constexpr std::uint8_t modWheelController = 1;
constexpr int lastRate = static_cast<int>(NoteRepeat::count) - 1;

} // namespace

// An empty `padNotesOf_` differs from every layout, so the first call fills the table. The
// reference is to the member itself: a later call after a layout change alters what it shows.
const std::array<std::array<PadNoteInfo, 8>, 8>& NotePads::padNotes() const {
    if (padNotesOf_ != noteLayout_) {
        padNotes_ = noteLayout_.allNotes();
        padNotesOf_ = noteLayout_;
    }
    return padNotes_;
}

std::vector<MIDIMessage> NotePads::pad(int column, int row, std::uint8_t velocity, bool on) {
    const std::pair key{column, row};
    if (on) {
        const PadNoteInfo info = noteLayout_.info(column, row);
        // A pad without a note leaves the record alone, so a note it started under an earlier
        // layout still waits for its release.
        if (!info.note) return {};
        // The lightest touches still sound: a note-on of velocity 0 would be a note-off.
        const std::uint8_t sent = accent_ ? accentVelocity : std::max<std::uint8_t>(velocity, 1);
        std::vector<MIDIMessage> out;
        // A second press without a release between ends the old note first: its entry is about to
        // be overwritten, and nothing else remembers which note to end.
        if (const auto held = heldPads_.find(key); held != heldPads_.end())
            out.push_back(MIDIMessage::noteOff(0, held->second.note, 0));
        const auto note = static_cast<std::uint8_t>(*info.note);
        heldPads_[key] = {note, sent};
        out.push_back(MIDIMessage::noteOn(0, note, sent));
        return out;
    }
    // The release ends the note its press started, whatever changed meanwhile.
    const auto held = heldPads_.find(key);
    // Nothing to end: the pad had no note, or `allNotesOff` has already ended it.
    if (held == heldPads_.end()) return {};
    // Copied before the erase, which invalidates `held`.
    const std::uint8_t note = held->second.note;
    heldPads_.erase(held);
    return {MIDIMessage::noteOff(0, note, 0)};
}

std::optional<MIDIMessage> NotePads::pressure(int column, int row, std::uint8_t pressure) const {
    const auto held = heldPads_.find({column, row});
    if (held == heldPads_.end()) return std::nullopt;
    return MIDIMessage::polyPressure(0, held->second.note, pressure);
}

MIDIMessage NotePads::touchStrip(std::uint16_t value) const {
    // Dividing by 128 keeps the upper seven bits of a 14-bit value: 8192 becomes 64 and 16383
    // becomes 127.
    return touchStripModWheel_
               ? MIDIMessage::controlChange(0, modWheelController, static_cast<std::uint8_t>(value / 128))
               : MIDIMessage::pitchBend(0, value);
}

std::vector<MIDIMessage> NotePads::allNotesOff() {
    std::vector<MIDIMessage> out;
    for (const auto& [pad, held] : heldPads_)
        out.push_back(MIDIMessage::noteOff(0, held.note, 0));
    // Once cleared, the later releases of these pads return nothing, so no note is ended twice.
    heldPads_.clear();
    return out;
}

std::optional<Duration> NotePads::repeatPeriod(double bpm) const {
    if (!repeatEnabled_) return std::nullopt;
    const double beats = NoteRepeat::beats[static_cast<std::size_t>(std::clamp(repeatRate_, 0, lastRate))];
    // Beats times seconds per beat: half a beat at 120 BPM is 0.5 * 60 / 120 = 0.25 s. `bpm` has
    // to be above zero.
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(beats * 60.0 / bpm));
}

std::vector<MIDIMessage> NotePads::repeatNotes() const {
    std::vector<MIDIMessage> out;
    for (const auto& [pad, held] : heldPads_) {
        // The off goes before the on so that the note strikes anew, with the velocity of its
        // press; the record stays as it is for the next strike.
        out.push_back(MIDIMessage::noteOff(0, held.note, 0));
        out.push_back(MIDIMessage::noteOn(0, held.note, held.velocity));
    }
    return out;
}

void NotePads::setRepeatRate(int rate) {
    repeatRate_ = std::clamp(rate, 0, lastRate);
}

std::vector<MIDIMessage> NotePads::changeLayout(const NoteLayout& layout) {
    noteLayout_ = layout;
    return allNotesOff();
}

std::vector<MIDIMessage> NotePads::nextLayoutKind() {
    NoteLayout layout = noteLayout_;
    // Relies on a kind's raw value being its index in `allKinds`; the modulo leads from the last
    // kind back to the first.
    layout.layout = NoteLayout::allKinds[(rawValue(layout.layout) + 1) % NoteLayout::allKinds.size()];
    return changeLayout(layout);
}

NotePads::Effects NotePads::changeOctave(int delta) {
    const auto [low, high] = octaveLimits(noteLayout_.layout);
    // At a limit the octave stays, yet the held notes end and the hint is still given.
    noteLayout_.octave = std::clamp(noteLayout_.octave + delta, low, high);
    // Octave 3 puts C1 on the bottom-left pad, so users read it as "Octave 1".
    return {.keys = allNotesOff(), .hint = "Octave " + std::to_string(noteLayout_.octave - 2)};
}

void NotePads::stepAftertouchMode(int step) {
    // Worked out as `int` so that a step of -1 from mode 0 gives -1, which clamps to 0.
    const int mode = std::clamp(static_cast<int>(rawValue(aftertouchMode_)) + step, 0,
                                static_cast<int>(allPushAftertouchModes.size()) - 1);
    aftertouchMode_ = allPushAftertouchModes[static_cast<std::size_t>(mode)];
}

Bytes NotePads::aftertouchSysex() const {
    return PushSysex::setAftertouchMode(aftertouchMode_);
}

Bytes NotePads::touchStripSysex() const {
    return PushSysex::setTouchStripConfig(touchStripModWheel_ ? touchStripModWheelFlags
                                                              : touchStripPitchBend);
}

std::string NotePads::padSummary(PadMode mode) const {
    if (mode == PadMode::session) return "Pads: Session";
    std::string text = "Pads: ";
    if (noteLayout_.layout == NoteLayout::Kind::melodic)
        text += rootName() + " " + std::string(noteLayout_.scale().name);
    else
        text += layoutName();
    if (repeatEnabled_) text += " \u00B7 Repeat " + repeatLabel();
    return text;
}

NotePads::PressureOptions NotePads::pressureOptions() const {
    // The raw value serves as the index of the selected text, so the texts have to keep the order
    // of the modes.
    return {{"Channel", "Poly", "MPE"}, rawValue(aftertouchMode_)};
}

std::string NotePads::rootName() const {
    // The remainder of a negative number is negative in C++, hence the second round: -1 gives -1,
    // then 11, and stays 11.
    return std::string(noteNames[static_cast<std::size_t>(((noteLayout_.rootNote % 12) + 12) % 12)]);
}

std::string NotePads::layoutName() const {
    switch (noteLayout_.layout) {
    case NoteLayout::Kind::drum16: return "Drum 16";
    case NoteLayout::Kind::drum64: return "Drum 64";
    case NoteLayout::Kind::melodic: break;
    }
    return "Melodic";
}

std::string NotePads::repeatLabel() const {
    return std::string(NoteRepeat::labels[static_cast<std::size_t>(std::clamp(repeatRate_, 0, lastRate))]);
}

std::pair<int, int> NotePads::octaveLimits(NoteLayout::Kind kind) {
    // Both bounds are inclusive. Users read them less 2, so melodic runs from -4 to 6 and the drum
    // kinds from -2 to 4.
    return kind == NoteLayout::Kind::melodic ? std::pair{-2, 8} : std::pair{0, 6};
}

} // namespace korvel
