#pragma once
// Looking at rendered pictures: which pixels differ from the background, and where.

#include "io/render/DisplayRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>

namespace korvel {
inline void PrintTo(RGB c, std::ostream* out) { *out << "RGB(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")"; }
} // namespace korvel

namespace korvel::testing {

inline std::unique_ptr<DisplayRenderer> makeRenderer(DisplayTheme theme = DisplayTheme()) {
    auto renderer = DisplayRenderer::make(std::move(theme));
    EXPECT_NE(renderer, nullptr);
    return renderer;
}

/// The pixels in an area that differ from `background`, and their bounds (inclusive).
struct Ink {
    int count = 0;
    int minX = 0, maxX = -1, minY = 0, maxY = -1;
};

inline Ink inkIn(const DisplayRenderer& r, Rect area, RGB background = RGB::black) {
    Ink ink;
    const int x0 = std::max(0, static_cast<int>(area.minX())), x1 = std::min(960, static_cast<int>(area.maxX()));
    const int y0 = std::max(0, static_cast<int>(area.minY())), y1 = std::min(160, static_cast<int>(area.maxY()));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (r.pixel(x, y) == background) continue;
            if (ink.count++ == 0) {
                ink.minX = ink.maxX = x;
                ink.minY = ink.maxY = y;
            }
            ink.minX = std::min(ink.minX, x);
            ink.maxX = std::max(ink.maxX, x);
            ink.minY = std::min(ink.minY, y);
            ink.maxY = std::max(ink.maxY, y);
        }
    return ink;
}

inline Ink inkEverywhere(const DisplayRenderer& r) { return inkIn(r, {0, 0, 960, 160}); }

/// Whether two colours are within `tolerance` in every channel (anti-aliasing and 8-bit
/// blending leave a little).
inline bool near(RGB a, RGB b, int tolerance = 2) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

/// `c` at `alpha` over `under`, as source-over blending gives it.
inline RGB over(RGB c, double alpha, RGB under) {
    auto mix = [alpha](int top, int bottom) {
        return static_cast<std::uint8_t>(std::lround(top * alpha + bottom * (1 - alpha)));
    };
    return {mix(c.r, under.r), mix(c.g, under.g), mix(c.b, under.b)};
}

} // namespace korvel::testing
