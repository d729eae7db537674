#pragma once
// The Mackie Control buttons korvel presses or reads the LEDs of. Each raw value is the button's note
// number in the standard Mackie Control note map, 40 + its position below.

#include "core/logic/MCUModel.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel {

enum class MCUModel::Button : std::uint8_t {
    // Assignment.
    track = 0x28,
    send = 0x29,
    pan = 0x2A,
    plugin = 0x2B,
    eq = 0x2C,
    instrument = 0x2D,
    // Fader banks.
    bankLeft = 0x2E,
    bankRight = 0x2F,
    channelLeft = 0x30,
    channelRight = 0x31,
    flip = 0x32,
    global = 0x33,
    // Display.
    nameValue = 0x34,
    smpteBeats = 0x35,
    // Function keys.
    f1 = 0x36,
    f2 = 0x37,
    f3 = 0x38,
    f4 = 0x39,
    f5 = 0x3A,
    f6 = 0x3B,
    f7 = 0x3C,
    f8 = 0x3D,
    // Global view.
    viewMIDI = 0x3E,
    viewInputs = 0x3F,
    viewAudio = 0x40,
    viewInstruments = 0x41,
    viewAux = 0x42,
    viewBusses = 0x43,
    viewOutputs = 0x44,
    viewUser = 0x45,
    // Modifiers.
    shift = 0x46,
    option = 0x47,
    control = 0x48,
    alt = 0x49,
    // Automation.
    autoRead = 0x4A,
    autoWrite = 0x4B,
    autoTrim = 0x4C,
    autoTouch = 0x4D,
    autoLatch = 0x4E,
    group = 0x4F,
    // Utilities.
    save = 0x50,
    undo = 0x51,
    cancel = 0x52,
    enter = 0x53,
    // Transport.
    marker = 0x54,
    nudge = 0x55,
    cycle = 0x56,
    drop = 0x57,
    replace = 0x58,
    click = 0x59,
    soloRude = 0x5A,
    rewind = 0x5B,
    forward = 0x5C,
    stop = 0x5D,
    play = 0x5E,
    record = 0x5F,
    // Cursor, zoom and scrub.
    cursorUp = 0x60,
    cursorDown = 0x61,
    cursorLeft = 0x62,
    cursorRight = 0x63,
    zoom = 0x64,
    scrub = 0x65,
};

inline constexpr std::size_t mcuButtonCount = 62;
inline constexpr std::uint8_t mcuButtonFirstNote = 0x28;
// The note map has no gaps, so the cases are numbered by position.
static_assert(static_cast<std::size_t>(MCUModel::Button::scrub) == mcuButtonFirstNote + mcuButtonCount - 1);

/// Every button in declaration order, which is note order.
inline constexpr std::array<MCUModel::Button, mcuButtonCount> allMCUButtons = [] {
    std::array<MCUModel::Button, mcuButtonCount> all{};
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<MCUModel::Button>(mcuButtonFirstNote + i);
    return all;
}();

/// The button's note number.
constexpr std::uint8_t rawValue(MCUModel::Button button) {
    return static_cast<std::uint8_t>(button);
}

/// The button on note `raw`, absent outside 40–101.
constexpr std::optional<MCUModel::Button> mcuButtonFromRaw(int raw) {
    if (raw < mcuButtonFirstNote || raw >= mcuButtonFirstNote + static_cast<int>(mcuButtonCount))
        return std::nullopt;
    return static_cast<MCUModel::Button>(raw);
}

/// The case name, e.g. "smpteBeats", for log lines.
std::string_view name(MCUModel::Button button);

} // namespace korvel
