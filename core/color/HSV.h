#pragma once
// Hue, saturation and value to an 8-bit colour, for building colour ramps.

#include "core/color/RGB.h"

namespace korvel {

/// The six-sector HSV conversion, each channel × 255 truncated. `h` is in turns: it wraps, so
/// 1.0 is red again and −0.25 is 0.75. `s` and `v` are clamped to 0–1. NaN or an infinite
/// `h` reads as 0, a NaN `s` or `v` as 0.
RGB hsv(double h, double s, double v);

} // namespace korvel
