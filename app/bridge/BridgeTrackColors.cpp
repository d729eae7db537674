// How a strip's track colour is found, for the pages and the LEDs: the user's own colour for
// the track, Logic's output strips, or the clip colours Logic lights in the Live Loops grid.
#include "app/bridge/Bridge.h"

#include "core/color/NovationPalette.h"
#include "core/color/TrackPalette.h"
#include "core/logic/OutputStrip.h"

#include <algorithm>
#include <span>

namespace korvel {

namespace {

// Right after a selection Logic scrolls and relights the grid; the colours wait for it to settle
// rather than flicker through the neighbours' clips.
constexpr Duration colorsHeldAfterSelection = std::chrono::milliseconds(3500);
// Palette indexes 0–3 are black and greys: no clip colour.
constexpr std::uint8_t lastGrey = 3;
constexpr RGB plainLabel{220, 220, 220};
constexpr int labelBrightest = 235;

} // namespace

std::optional<RGB> Bridge::trackColorIfKnown(int strip) {
    const auto memo = stripColorMemo.find(strip);
    if (now() - std::max(lastSelectPress, lastSelectionChange) < colorsHeldAfterSelection &&
        memo != stripColorMemo.end())
        return memo->second;
    const std::optional<RGB> color = resolvedTrackColor(strip);
    if (color)
        stripColorMemo[strip] = *color;
    else
        stripColorMemo.erase(strip);
    return color;
}

std::optional<RGB> Bridge::resolvedTrackColor(int strip) {
    const std::string& name = trackNames[static_cast<std::size_t>(strip)];
    if (!name.empty())
        if (const auto custom = customTrackColors.find(name); custom != customTrackColors.end())
            return TrackPalette::color(custom->second);
    if (const auto output = classifyOutputStrip(name)) return color(*output);

    // The track's cells: a column of the grid, or a row read across when Logic lays tracks out as rows.
    const LaunchpadModel::Pads& pads = logic.launchpad().pads();
    std::array<std::uint8_t, 8> colors{};
    std::size_t lit = 0;
    for (int k = 0; k < 8; ++k) {
        const LaunchpadModel::PadCoordinate at = sessionGrid_.orientation().trackCell(strip, k);
        const auto* cell = pads[at.row][at.column].as<LaunchpadModel::LED::Static>();
        if (cell && cell->color > lastGrey && cell->color < 128) colors[lit++] = cell->color;
    }
    if (lit == 0) return std::nullopt;
    // The most frequent colour; on a tie the lower index.
    const auto cells = std::span(colors).first(lit);
    std::uint8_t best = cells[0];
    std::ptrdiff_t bestCount = 0;
    for (const std::uint8_t c : cells) {
        const std::ptrdiff_t count = std::count(cells.begin(), cells.end(), c);
        if (count > bestCount || (count == bestCount && c < best)) {
            best = c;
            bestCount = count;
        }
    }
    return ledLift(NovationPalette::rgb(best));
}

RGB Bridge::labelTint(RGB rgb) {
    const int m = std::max({rgb.r, rgb.g, rgb.b});
    if (m == 0) return plainLabel;
    auto tint = [m](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::min(255, v * labelBrightest / m));
    };
    return {tint(rgb.r), tint(rgb.g), tint(rgb.b)};
}

} // namespace korvel
