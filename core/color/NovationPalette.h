#pragma once
// The Launchpad colour-index palette. Logic lights Live Loops cells on the emulated Launchpad
// with these indexes, so this is how korvel learns the colour it meant.

#include "core/color/RGB.h"

#include <array>
#include <cstdint>

namespace korvel {

namespace NovationPalette {

/// The 128 colours as 0xRRGGBB, by index.
extern const std::array<std::uint32_t, 128> hex;

/// The colour at `index & 0x7F`, so any number names some entry.
RGB rgb(unsigned index);

} // namespace NovationPalette

/// The same palette, under the name of the device model that uses it.
namespace LaunchpadPalette {

using NovationPalette::hex;

inline RGB rgb(unsigned index) {
    return NovationPalette::rgb(index);
}

} // namespace LaunchpadPalette

} // namespace korvel
