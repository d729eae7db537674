// The pads as notes on "Push 3 Keys", pressure, the touch strip and note repeat.
#include "app/bridge/Bridge.h"

namespace korvel {

// Not yet: playing the pads, their pressure, the touch strip and note repeat come with the
// note pads.
void Bridge::handlePad(int, int, std::uint8_t, bool) {}
void Bridge::handlePadPressure(int, int, std::uint8_t) {}
void Bridge::handleTouchStrip(std::uint16_t) {}
void Bridge::updateRepeatTimer() {}

void Bridge::allNotesOff() {
    for (const auto& [pad, held] : heldPads)
        emit(MIDIMessage::noteOff(0, held.note, 0), logic.keysSrc());
    heldPads.clear();
}

} // namespace korvel
