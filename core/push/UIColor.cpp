#include "core/push/UIColor.h"

namespace korvel {

namespace {

// Indexed by slot − 64; slot 0 (`off`) is the Push's black and has no entry.
constexpr std::array<RGB, 16> installed = {{
    {255, 255, 255}, // white
    {60, 60, 60},    // whiteDim
    {22, 22, 22},    // darkGrey
    {0, 255, 0},     // green
    {0, 40, 0},      // greenDim
    {255, 0, 0},     // red
    {45, 0, 0},      // redDim
    {255, 190, 0},   // yellow
    {45, 33, 0},     // yellowDim
    {0, 90, 255},    // blue
    {0, 14, 45},     // blueDim
    {255, 100, 0},   // amber
    {50, 18, 0},     // amberDim
    {0, 200, 255},   // cyan
    {150, 0, 255},   // purple
    {110, 110, 110}, // midGrey
}};

constexpr std::uint8_t firstSlot = 64;

// The table follows the declaration order, which is slot order.
constexpr bool tableMatchesSlots() {
    for (std::size_t i = 1; i < allUIColors.size(); ++i) {
        if (rawValue(allUIColors[i]) != firstSlot + i - 1) return false;
    }
    return allUIColors.size() == installed.size() + 1;
}
static_assert(tableMatchesSlots());

} // namespace

std::optional<UIColor> uiColorFromRaw(std::uint8_t raw) {
    if (raw == 0 || (raw >= firstSlot && raw < firstSlot + installed.size()))
        return static_cast<UIColor>(raw);
    return std::nullopt;
}

RGB rgb(UIColor c) {
    const std::uint8_t slot = rawValue(c);
    if (slot < firstSlot || slot >= firstSlot + installed.size()) return RGB::black;
    return installed[slot - firstSlot];
}

} // namespace korvel
