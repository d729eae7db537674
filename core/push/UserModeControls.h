#pragma once
// What user mode sends on "Push 3 Keys" for each Push control: the control's own number on the
// Push, so that Logic's learn function sees the Push as it is. Everything goes on channel 0.

#include "core/push/PushControl.h"

#include <cstdint>

namespace korvel::UserModeControls {

// Index, column and row arguments are 0–7; callers keep them in range.

/// The controller of a button: its own controller number.
constexpr std::uint8_t button(PushButton b) {
    return rawValue(b);
}
/// The controller of the display button `index` above the display (102–109 from the left).
constexpr std::uint8_t screenTop(int index) {
    return PushControl::screenTopCC(index);
}
/// The controller of the display button `index` below the display (20–27 from the left).
constexpr std::uint8_t screenBottom(int index) {
    return PushControl::screenBottomCC(index);
}
/// The controller of scene button `index` (43 at the top down to 36).
constexpr std::uint8_t scene(int index) {
    return PushControl::sceneCC(index);
}
/// The note of the pad at (column, row), rows from the bottom: 36 + 8 × row + column.
constexpr std::uint8_t pad(int column, int row) {
    return PushControl::padNote(column, row);
}
/// The controller of an encoder's turns: the one it turns on the Push.
constexpr std::uint8_t encoder(PushEncoder e) {
    return rawValue(e);
}
/// A turn of `delta` steps as a 7-bit two's-complement value: −1 is 127.
constexpr std::uint8_t encoderValue(int delta) {
    return static_cast<std::uint8_t>(((delta % 128) + 128) % 128);
}

} // namespace korvel::UserModeControls
