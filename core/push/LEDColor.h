#pragma once
// What the Push is told to show on one LED: a slot of its own 128-entry palette, and an
// animation that the device runs by itself. The animation travels as the MIDI channel of the
// LED message, so its raw values are channel indexes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace korvel {

struct LEDColor {
    /// Raw value = the zero-based MIDI channel of the LED message.
    enum class Animation : std::uint8_t {
        none = 0,
        pulseSlow = 7,
        pulseFast = 9,
        blinkSlow = 12,
        blinkFast = 14,
        oneShot = 3,
    };

    std::uint8_t index = 0; // palette slot 0–127
    Animation animation = Animation::none;

    /// Slot 0 (the Push's black), steady.
    static const LEDColor off;

    constexpr bool operator==(const LEDColor&) const = default;
};

inline constexpr LEDColor LEDColor::off{0, LEDColor::Animation::none};

/// Every animation in declaration order.
inline constexpr std::array<LEDColor::Animation, 6> allAnimations = {
    LEDColor::Animation::none,      LEDColor::Animation::pulseSlow, LEDColor::Animation::pulseFast,
    LEDColor::Animation::blinkSlow, LEDColor::Animation::blinkFast, LEDColor::Animation::oneShot,
};

constexpr std::uint8_t rawValue(LEDColor::Animation a) {
    return static_cast<std::uint8_t>(a);
}

/// The animation a channel index stands for; only the six channels above are animations.
constexpr std::optional<LEDColor::Animation> animationFromRaw(std::uint8_t raw) {
    for (LEDColor::Animation a : allAnimations) {
        if (rawValue(a) == raw) return a;
    }
    return std::nullopt;
}

/// Named slots of the Push's factory palette.
namespace PushPaletteIndex {
inline constexpr std::uint8_t black = 0;
inline constexpr std::uint8_t amber = 3;
inline constexpr std::uint8_t yellow = 6;
inline constexpr std::uint8_t whiteHalf = 14;
inline constexpr std::uint8_t redShade = 27;
inline constexpr std::uint8_t greenShade = 32;
inline constexpr std::uint8_t ocean = 33;
inline constexpr std::uint8_t yellowHighlight = 40;
inline constexpr std::uint8_t sky = 46;
inline constexpr std::uint8_t purple = 49;
inline constexpr std::uint8_t deepOcean = 95;
inline constexpr std::uint8_t white = 122;
inline constexpr std::uint8_t lightGrey = 123;
inline constexpr std::uint8_t darkGrey = 124;
inline constexpr std::uint8_t blue = 125;
inline constexpr std::uint8_t green = 126;
inline constexpr std::uint8_t red = 127;
inline constexpr std::uint8_t whiteFull = 127; // same number as red: a white-only LED reads 127 as full
} // namespace PushPaletteIndex

/// The value sent to a white-only button LED (control change on channel 0).
enum class WhiteLevel : std::uint8_t { off = 0, dim = 14, full = 127 };

inline constexpr std::array<WhiteLevel, 3> allWhiteLevels = {WhiteLevel::off, WhiteLevel::dim,
                                                             WhiteLevel::full};

constexpr std::uint8_t rawValue(WhiteLevel w) {
    return static_cast<std::uint8_t>(w);
}

/// The level a raw value stands for; any value but 0, 14 and 127 is none.
constexpr std::optional<WhiteLevel> whiteLevelFromRaw(std::uint8_t raw) {
    for (WhiteLevel w : allWhiteLevels) {
        if (rawValue(w) == raw) return w;
    }
    return std::nullopt;
}

} // namespace korvel

template <> struct std::hash<korvel::LEDColor> {
    std::size_t operator()(const korvel::LEDColor& c) const noexcept {
        return (std::size_t{c.index} << 8) | korvel::rawValue(c.animation);
    }
};
