#pragma once
// The scales the pads can be laid out in, and the note names shown on the display.

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace korvel {

struct Scale {
    std::string_view name;
    /// Semitone offsets from the root, ascending, starting with 0.
    std::span<const int> intervals;

    /// Every scale, in the order whose index the note layout and the settings file store.
    static const std::array<Scale, 35> all;
};

/// Pitch-class names, index 0 = C. Flats use U+266D, as on the display.
inline constexpr std::array<std::string_view, 12> noteNames = {
    "C", "D\u266D", "D", "E\u266D", "E", "F", "G\u266D", "G", "A\u266D", "A", "B\u266D", "B",
};

/// "C-2" for note 0, "C3" for 60, "G8" for 127; "—" (U+2014) for anything outside 0–127.
std::string noteName(int note);

} // namespace korvel
