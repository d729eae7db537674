#include "core/color/HSV.h"

#include <cmath>

namespace korvel {

namespace {

double unit(double x) {
    if (!(x > 0.0)) return 0.0; // also NaN
    return x < 1.0 ? x : 1.0;
}

// The fractional part of a hue in turns, in [0, 1).
double turn(double h) {
    if (!std::isfinite(h)) return 0.0;
    const double t = h - std::floor(h);
    // A tiny negative hue rounds up to exactly 1.0, which would be a seventh sector.
    return t < 1.0 ? t : 0.0;
}

std::uint8_t channel(double x) {
    return static_cast<std::uint8_t>(unit(x) * 255.0);
}

} // namespace

RGB hsv(double h, double s, double v) {
    s = unit(s);
    v = unit(v);
    const double h6 = turn(h) * 6.0;
    int sector = static_cast<int>(h6);
    if (sector > 5) sector = 5; // 6h may still round to 6.0 for h just below 1
    const double f = h6 - sector;
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));
    switch (sector) {
    case 0: return {channel(v), channel(t), channel(p)};
    case 1: return {channel(q), channel(v), channel(p)};
    case 2: return {channel(p), channel(v), channel(t)};
    case 3: return {channel(p), channel(q), channel(v)};
    case 4: return {channel(t), channel(p), channel(v)};
    default: return {channel(v), channel(p), channel(q)};
    }
}

} // namespace korvel
