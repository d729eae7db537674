/*
 * Looks up a button's name by its note's offset into a table that must keep the enum's order,
 * since a name left out would still compile and shift the later ones.
 */
#include "core/logic/MCUButton.h"

namespace korvel {

namespace {

// In note order, from track (0x28), one line per group of the panel.
// clang-format off
constexpr std::array<std::string_view, mcuButtonCount> buttonNames{
    "track", "send", "pan", "plugin", "eq", "instrument",
    "bankLeft", "bankRight", "channelLeft", "channelRight", "flip", "global",
    "nameValue", "smpteBeats",
    "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8",
    "viewMIDI", "viewInputs", "viewAudio", "viewInstruments", "viewAux", "viewBusses", "viewOutputs", "viewUser",
    "shift", "option", "control", "alt",
    "autoRead", "autoWrite", "autoTrim", "autoTouch", "autoLatch", "group",
    "save", "undo", "cancel", "enter",
    "marker", "nudge", "cycle", "drop", "replace", "click", "soloRude", "rewind", "forward", "stop", "play", "record",
    "cursorUp", "cursorDown", "cursorLeft", "cursorRight", "zoom", "scrub",
};
// clang-format on

} // namespace

std::string_view name(MCUModel::Button button) {
    // For smpteBeats, 0x35 − 0x28 gives entry 13.
    const std::size_t index = rawValue(button) - mcuButtonFirstNote;
    // A value below 0x28 wraps to a huge unsigned index, so this one test catches both ends.
    return index < buttonNames.size() ? buttonNames[index] : std::string_view{};
}

} // namespace korvel
