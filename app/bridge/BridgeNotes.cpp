// The pads as notes on "Push 3 Keys", pressure, the touch strip and note repeat.
#include "app/bridge/Bridge.h"

#include <algorithm>

namespace korvel {

// Not yet: playing the pads, their pressure, the touch strip, note repeat and the scale-page
// encoders come with the note pads.
void Bridge::handlePad(int, int, std::uint8_t, bool) {}
void Bridge::handlePadPressure(int, int, std::uint8_t) {}
void Bridge::handleTouchStrip(std::uint16_t) {}
void Bridge::updateRepeatTimer() {}
void Bridge::scaleEncoder(int, int) {}

void Bridge::changeOctave(int delta) {
    const auto [low, high] = noteLayout.layout == NoteLayout::Kind::melodic ? std::pair{-2, 8} : std::pair{0, 6};
    noteLayout.octave = std::clamp(noteLayout.octave + delta, low, high);
    allNotesOff();
    // Octave 3 puts C1 on the bottom-left pad, so users read it as "Octave 1".
    hint("Octave " + std::to_string(noteLayout.octave - 2), std::chrono::milliseconds(1500));
}

void Bridge::allNotesOff() {
    for (const auto& [pad, held] : heldPads)
        emit(MIDIMessage::noteOff(0, held.note, 0), logic.keysSrc());
    heldPads.clear();
}

} // namespace korvel
