#pragma once
// The 16 named colours a user can give a track from the Push. Indexes wrap, so stepping
// through them with an encoder goes round in both directions.

#include "core/color/RGB.h"

#include <array>
#include <optional>
#include <string_view>

namespace korvel {

namespace TrackPalette {

struct Entry {
    std::string_view name;
    RGB color;
};

inline constexpr int count = 16;

/// The colours in palette order.
extern const std::array<Entry, count> entries;

/// The colour and name at `i & 15` (so −1 is the last entry).
RGB color(int i);
std::string_view name(int i);

/// The index `by` steps from `from`, wrapping both ways. With no current index a
/// negative step lands on the last entry and any other on the first.
int step(std::optional<int> from, int by);

} // namespace TrackPalette

} // namespace korvel
