#pragma once
// An 8-bit colour as korvel speaks it everywhere: LEDs, palettes, track colours, the display.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace korvel {

struct RGB {
    std::uint8_t r = 0, g = 0, b = 0;

    constexpr RGB() = default;
    constexpr RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) : r(r), g(g), b(b) {}
    /// From 0xRRGGBB; bits 24–31 are ignored.
    static constexpr RGB hex(std::uint32_t value) {
        return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value)};
    }

    /// Each channel times `factor` (not negative), capped at 255 and truncated toward zero.
    constexpr RGB scaled(double factor) const {
        auto channel = [factor](std::uint8_t c) {
            const double v = c * factor;
            return static_cast<std::uint8_t>(v >= 255.0 ? 255 : (v > 0.0 ? static_cast<int>(v) : 0));
        };
        return {channel(r), channel(g), channel(b)};
    }

    static const RGB black;
    static const RGB white;

    constexpr bool operator==(const RGB&) const = default;
};

inline constexpr RGB RGB::black{0, 0, 0};
inline constexpr RGB RGB::white{255, 255, 255};

} // namespace korvel

template <> struct std::hash<korvel::RGB> {
    std::size_t operator()(const korvel::RGB& c) const noexcept {
        return (std::size_t{c.r} << 16) | (std::size_t{c.g} << 8) | c.b;
    }
};
