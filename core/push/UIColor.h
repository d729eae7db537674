#pragma once
// korvel's fixed interface colours. Each lives in its own slot of the Push's palette: slots
// 64–79 are overwritten with these colours when the Push connects, so an LED message can name
// them by slot. `off` is slot 0, the Push's own black, which is never overwritten.

#include "core/color/RGB.h"

#include <array>
#include <cstdint>
#include <optional>

namespace korvel {

/// Raw value = the palette slot the colour is installed in.
enum class UIColor : std::uint8_t {
    off = 0,
    white = 64,
    whiteDim = 65,
    darkGrey = 66,
    green = 67,
    greenDim = 68,
    red = 69,
    redDim = 70,
    yellow = 71,
    yellowDim = 72,
    blue = 73,
    blueDim = 74,
    amber = 75,
    amberDim = 76,
    cyan = 77,
    purple = 78,
    midGrey = 79,
};

/// Every interface colour in declaration order (= slot order).
inline constexpr std::array<UIColor, 17> allUIColors = {
    UIColor::off,      UIColor::white,   UIColor::whiteDim, UIColor::darkGrey, UIColor::green,
    UIColor::greenDim, UIColor::red,     UIColor::redDim,   UIColor::yellow,   UIColor::yellowDim,
    UIColor::blue,     UIColor::blueDim, UIColor::amber,    UIColor::amberDim, UIColor::cyan,
    UIColor::purple,   UIColor::midGrey,
};

constexpr std::uint8_t rawValue(UIColor c) {
    return static_cast<std::uint8_t>(c);
}

/// The colour in slot `raw`: 0 or 64–79, anything else is none.
std::optional<UIColor> uiColorFromRaw(std::uint8_t raw);

/// The colour installed in the slot (black for `off`).
RGB rgb(UIColor c);

} // namespace korvel
