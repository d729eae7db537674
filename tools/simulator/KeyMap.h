#pragma once
// The simulator's keyboard: terminal bytes become keys (escape sequences included, also when a
// read splits one), and keys become Push controls. Four keyboard rows play four pad rows (Tab
// switches between the lower and the upper half of the grid); the same keys with Shift turn the
// track encoders; a few more keys stand for the buttons a newcomer needs first.

#include "core/push/PushControl.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvel::simulator {

struct Key {
    enum class Special : std::uint8_t {
        none,
        up,
        down,
        left,
        right,
        f1,
        f2,
        f3,
        f4,
        f5,
        f6,
        f7,
        f8,
        tab,
        enter,
        escape
    };
    Special special = Special::none;
    char ch = 0; // the character when `special` is none
    bool operator==(const Key&) const = default;

    static constexpr Key character(char c) { return {Special::none, c}; }
    static constexpr Key of(Special s) { return {s, 0}; }
};

/// Terminal bytes → keys. Keeps an unfinished escape sequence for the next read.
class KeyDecoder {
public:
    std::vector<Key> feed(std::span<const std::uint8_t> bytes);
    std::vector<Key> feed(std::string_view text) {
        return feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    /// Called when no byte followed for a while: a lone ESC is the Escape key; anything else is dropped.
    std::vector<Key> flush();

private:
    std::string pending_;
};

namespace KeyAction {
/// A pad of the visible half: `row` 0–3 counts from the half's bottom row.
struct Pad {
    int column, row;
    bool operator==(const Pad&) const = default;
};
/// The scene button beside a visible pad row.
struct Scene {
    int row;
    bool operator==(const Scene&) const = default;
};
/// One step of an encoder, with its touch before and release after.
struct Turn {
    PushEncoder encoder;
    int delta;
    bool operator==(const Turn&) const = default;
};
/// Press and release.
struct Press {
    PushButton button;
    bool operator==(const Press&) const = default;
};
/// Pressed on the first key, released on the next: terminals report no key releases.
struct Hold {
    PushButton button;
    bool operator==(const Hold&) const = default;
};
struct ScreenTop {
    int index;
    bool operator==(const ScreenTop&) const = default;
};
struct ScreenBottom {
    int index;
    bool operator==(const ScreenBottom&) const = default;
};
struct SwitchHalf {
    bool operator==(const SwitchHalf&) const = default;
};
struct Quit {
    bool operator==(const Quit&) const = default;
};
using Value = std::variant<Pad, Scene, Turn, Press, Hold, ScreenTop, ScreenBottom, SwitchHalf, Quit>;
} // namespace KeyAction

/// What the key does; absent for keys with no meaning.
std::optional<KeyAction::Value> actionFor(Key key);

/// The pad row 0–7 a visible row stands for, in the lower (false) or upper (true) half.
constexpr int padRow(int visibleRow, bool upperHalf) {
    return visibleRow + (upperHalf ? 4 : 0);
}

/// The help lines shown under the grid.
std::vector<std::string> keyHelp();

} // namespace korvel::simulator
