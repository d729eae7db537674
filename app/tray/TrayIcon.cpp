#include "app/tray/TrayIcon.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvel::TrayIcon {

namespace {

// In the units of the SVG's 64 × 64 view box.
constexpr double viewBox = 64;
constexpr double backgroundOrigin = 2, backgroundSize = 60, backgroundRadius = 12;
constexpr double padOrigin = 7.5, padPitch = 13, padSize = 10, padRadius = 2.5;
constexpr std::uint32_t background = 0x1f1f23;

// Pad colours by row from the top, column from the left: a lit diagonal rising to the right.
constexpr std::uint32_t unlit = 0x4a4d55, lit = 0xff7a1a, accent = 0x19c3b3;
constexpr std::array<std::array<std::uint32_t, 4>, 4> pads = {{
    {accent, unlit, unlit, lit},
    {unlit, unlit, lit, unlit},
    {unlit, lit, unlit, unlit},
    {lit, unlit, unlit, accent},
}};

constexpr int samplesPerAxis = 4;
constexpr std::array<int, 4> sizes = {16, 22, 32, 48};

bool insideRoundedSquare(double x, double y, double origin, double size, double radius) {
    const double nearestX = std::clamp(x, origin + radius, origin + size - radius);
    const double nearestY = std::clamp(y, origin + radius, origin + size - radius);
    if (x < origin || y < origin || x > origin + size || y > origin + size) return false;
    return std::hypot(x - nearestX, y - nearestY) <= radius;
}

// The colour at a point of the view box; absent outside the icon.
bool colourAt(double x, double y, std::uint32_t& colour) {
    if (!insideRoundedSquare(x, y, backgroundOrigin, backgroundSize, backgroundRadius)) return false;
    colour = background;
    const int column = static_cast<int>(std::floor((x - padOrigin) / padPitch));
    const int row = static_cast<int>(std::floor((y - padOrigin) / padPitch));
    if (column < 0 || column > 3 || row < 0 || row > 3) return true;
    const double padX = padOrigin + column * padPitch, padY = padOrigin + row * padPitch;
    const bool onPad = insideRoundedSquare(x - padX, y - padY, 0, padSize, padRadius);
    if (onPad) colour = pads[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    return true;
}

} // namespace

Pixmap draw(int size) {
    Pixmap pixmap{size, {}};
    if (size <= 0) return pixmap;
    pixmap.argb.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
    const double scale = viewBox / size;
    constexpr int samples = samplesPerAxis * samplesPerAxis;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            int covered = 0;
            std::array<int, 3> sum{};
            for (int sy = 0; sy < samplesPerAxis; ++sy) {
                for (int sx = 0; sx < samplesPerAxis; ++sx) {
                    std::uint32_t colour = 0;
                    const double x = (px + (sx + 0.5) / samplesPerAxis) * scale;
                    const double y = (py + (sy + 0.5) / samplesPerAxis) * scale;
                    if (!colourAt(x, y, colour)) continue;
                    ++covered;
                    sum[0] += static_cast<int>(colour >> 16 & 0xff);
                    sum[1] += static_cast<int>(colour >> 8 & 0xff);
                    sum[2] += static_cast<int>(colour & 0xff);
                }
            }
            // Colour averaged over the covered samples only: not premultiplied.
            pixmap.argb.push_back(static_cast<std::uint8_t>((covered * 255 + samples / 2) / samples));
            for (const int channel : sum)
                pixmap.argb.push_back(
                    static_cast<std::uint8_t>(covered ? (channel + covered / 2) / covered : 0));
        }
    }
    return pixmap;
}

std::vector<Pixmap> pixmaps() {
    std::vector<Pixmap> result;
    for (const int size : sizes)
        result.push_back(draw(size));
    return result;
}

} // namespace korvel::TrayIcon
