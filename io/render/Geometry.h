#pragma once
// Points and rectangles in display pixels: origin at the top left, y growing downwards.

#include <algorithm>
#include <cmath>

namespace korvel {

struct Point {
    double x = 0, y = 0;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    double minX() const { return x; }
    double midX() const { return x + width / 2; }
    double maxX() const { return x + width; }
    double minY() const { return y; }
    double midY() const { return y + height / 2; }
    double maxY() const { return y + height; }

    /// The rectangle moved in by `d` on every side.
    Rect inset(double d) const { return {x + d, y + d, width - 2 * d, height - 2 * d}; }
    bool isFinite() const {
        return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
    }
};

/// Nearest whole number, halves away from zero: the rounding the layout rules use.
inline double roundHalfAway(double v) { return std::round(v); }

/// `v` limited to 0–1; not-a-number counts as 0.
inline double clamp01(double v) { return v > 0 ? std::min(v, 1.0) : 0.0; }

} // namespace korvel
