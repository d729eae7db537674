#pragma once
// Logic's channel strips that are not tracks: the stereo output and the master. Logic only
// tells them apart by the name it shows on the Mackie Control LCD, and users rename them.

#include "core/color/RGB.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel {

enum class OutputStrip : std::uint8_t { stereoOut, master };

inline constexpr std::array<OutputStrip, 2> allOutputStrips = {OutputStrip::stereoOut, OutputStrip::master};

/// The kind of strip a UTF-8 name denotes, or none for a track. Case, spaces and punctuation
/// do not count ("St.Out", "MSTR"); bytes that are not UTF-8 are skipped.
std::optional<OutputStrip> classifyOutputStrip(std::string_view name);

/// The colour the strip is drawn in.
constexpr RGB color(OutputStrip strip) {
    return strip == OutputStrip::master ? RGB{255, 193, 77} : RGB{111, 214, 255};
}

} // namespace korvel
