#pragma once
// How Logic lays the Live Loops tracks on the Launchpad's grid, and where each Push pad and
// button lands on the Launchpad for it. The Push always shows tracks as columns (strip k is pad
// column k) and scenes as rows from the top. Logic lays tracks either as Launchpad columns (the
// grid as sent) or as Launchpad rows; then the grid is turned a quarter, and the track buttons
// (bottom row) and scene buttons (right column) trade places, as do the arrows.

#include "core/logic/LaunchpadModel.h"

#include <cstdint>
#include <optional>

namespace korvel {

struct GridOrientation {
    /// Logic shows each track as a Launchpad row (track 0 on top) rather than a column.
    bool tracksAsRows = true;

    using Pad = LaunchpadModel::PadCoordinate;

    // Column, row, strip, scene and cell arguments are 0–7; callers keep them in range.

    /// The Launchpad pad that Push pad (column, row) stands for (rows from the bottom on both).
    constexpr Pad launchpadPad(int column, int row) const {
        return tracksAsRows ? pad(7 - row, 7 - column) : pad(column, row);
    }
    /// The Push pad that shows Launchpad pad `p`: the inverse of `launchpadPad`.
    constexpr Pad pushPad(Pad p) const { return tracksAsRows ? pad(7 - p.row, 7 - p.column) : p; }
    /// The LED Logic lit for Push pad (column, row).
    constexpr const LaunchpadModel::LED& padLED(const LaunchpadModel::Pads& pads, int column, int row) const {
        const Pad p = launchpadPad(column, row);
        return pads[p.row][p.column];
    }
    /// The Launchpad note of Push pad (column, row).
    constexpr std::uint8_t padNote(int column, int row) const {
        const Pad p = launchpadPad(column, row);
        return LaunchpadModel::padNote(p.column, p.row);
    }

    /// The Launchpad button the Push's scene button `scene` (0 at the top) stands for.
    constexpr std::uint8_t sceneCC(int scene) const {
        const auto i = static_cast<std::uint8_t>(scene);
        return tracksAsRows ? LaunchpadModel::trackSelectCC(i) : LaunchpadModel::sceneCC(i);
    }
    /// The Launchpad button that selects (and, with Stop Clip, stops) the track of strip `strip`.
    constexpr std::uint8_t trackCC(int strip) const {
        const auto i = static_cast<std::uint8_t>(strip);
        return tracksAsRows ? LaunchpadModel::sceneCC(i) : LaunchpadModel::trackSelectCC(i);
    }
    /// The scene whose button `cc` is, absent for any other number.
    constexpr std::optional<int> sceneOf(std::uint8_t cc) const {
        for (int i = 0; i < 8; ++i)
            if (sceneCC(i) == cc) return i;
        return std::nullopt;
    }
    /// The strip whose track button `cc` is, absent for any other number.
    constexpr std::optional<int> stripOf(std::uint8_t cc) const {
        for (int i = 0; i < 8; ++i)
            if (trackCC(i) == cc) return i;
        return std::nullopt;
    }

    /// Cell `k` of strip `strip`'s track: up its column, or along its row from the left.
    constexpr Pad trackCell(int strip, int k) const {
        return tracksAsRows ? pad(k, 7 - strip) : pad(strip, k);
    }

    /// The Launchpad button that does what `button` does with tracks as columns: the arrows
    /// turn with the grid (left is up, right is down), every other button stays.
    constexpr LaunchpadModel::CC button(LaunchpadModel::CC button) const {
        using CC = LaunchpadModel::CC;
        if (!tracksAsRows) return button;
        switch (button) {
        case CC::left: return CC::up;
        case CC::right: return CC::down;
        case CC::up: return CC::left;
        case CC::down: return CC::right;
        default: return button;
        }
    }
    /// The arrow that scrolls the Live Loops window one track on (`forward`) or back.
    constexpr LaunchpadModel::CC trackScroll(bool forward) const {
        return button(forward ? LaunchpadModel::CC::right : LaunchpadModel::CC::left);
    }

    bool operator==(const GridOrientation&) const = default;

private:
    static constexpr Pad pad(int column, int row) {
        return {static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)};
    }
};

} // namespace korvel
