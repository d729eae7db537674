#pragma once
// Note-repeat rates: what each scene button selects while repeat is on.

#include <array>
#include <cstddef>
#include <string_view>

namespace korvel::NoteRepeat {

inline constexpr std::size_t count = 8;

/// Rate names as shown on the display, index 0 ("1/4") = the top scene button.
extern const std::array<std::string_view, count> labels;
/// The repeat period of each rate in quarter notes (beats); the "t" rates are triplets.
extern const std::array<double, count> beats;

/// "1/8".
inline constexpr int defaultIndex = 2;

} // namespace korvel::NoteRepeat
