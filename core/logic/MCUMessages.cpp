// The messages a real unit sends for the controls the Push stands in for.

#include "core/logic/MCUButton.h"
#include "core/logic/MCUModel.h"

#include <algorithm>

namespace korvel {

namespace {

constexpr std::uint8_t down = 0x7F; // note-on velocity of a press
constexpr std::uint8_t up = 0x00;   // and of a release
constexpr int vpotFirstCC = 0x10;   // strips 0–7: 0x10–0x17
constexpr std::uint8_t jogCC = 0x3C;

// Relative turns: the step count in bits 0–5, bit 6 set when counter-clockwise. A turn to Logic
// carries at most 7 steps per message; other hosts take more.
std::uint8_t relativeValue(int steps, int maxSteps) {
    const int limit = std::clamp(maxSteps, 1, 0x3F);
    const int clamped = std::clamp(steps, -limit, limit);
    const int magnitude = clamped < 0 ? -clamped : clamped;
    return static_cast<std::uint8_t>(magnitude | (steps < 0 ? 0x40 : 0x00));
}

std::vector<MIDIMessage> relativeTurn(std::uint8_t controller, int steps, int maxSteps = 7) {
    if (steps == 0) return {};
    return {MIDIMessage::controlChange(0, controller, relativeValue(steps, maxSteps))};
}

} // namespace

std::vector<MIDIMessage> MCUModel::buttonMessages(std::uint8_t note, bool pressed) {
    return {MIDIMessage::noteOn(0, note, pressed ? down : up)};
}

std::vector<MIDIMessage> MCUModel::press(Button button) {
    return {MIDIMessage::noteOn(0, rawValue(button), down), MIDIMessage::noteOn(0, rawValue(button), up)};
}

std::vector<MIDIMessage> MCUModel::vpotTurn(int strip, int steps, int maxSteps) {
    return relativeTurn(static_cast<std::uint8_t>(vpotFirstCC + strip), steps, maxSteps);
}

std::vector<MIDIMessage> MCUModel::jog(int steps) {
    return relativeTurn(jogCC, steps);
}

std::vector<MIDIMessage> MCUModel::faderMove(int strip, int value, bool touch, bool release) {
    // The touch notes bracket a gesture as a real fader's touch sensor does; one call may carry both
    // ends, as a reset to a fixed position does.
    std::vector<MIDIMessage> messages;
    if (touch) messages.push_back(MIDIMessage::noteOn(0, faderTouch(strip), down));
    messages.push_back(MIDIMessage::pitchBend(static_cast<std::uint8_t>(strip),
                                              static_cast<std::uint16_t>(std::clamp(value, 0, 0x3FFF))));
    if (release) messages.push_back(MIDIMessage::noteOn(0, faderTouch(strip), up));
    return messages;
}

} // namespace korvel
