#include "core/logic/GridOrientation.h"

#include <gtest/gtest.h>
#include <set>

namespace korvel {
namespace {

using CC = LaunchpadModel::CC;
using Pad = GridOrientation::Pad;

constexpr GridOrientation asColumns{false}, asRows{true};

// Expected numbers from the Launchpad Pro's layout: pads 11 (bottom left) to 88 (top right),
// scene buttons 89 (top) to 19 down the right, track buttons 101–108 along the bottom.
TEST(GridOrientation, PushPadsLandOnTheLaunchpadPadOfTheirTrackAndScene) {
    struct Case {
        const char* where;
        bool tracksAsRows;
        int column, row;
        std::uint8_t note;
    };
    const Case cases[] = {
        {"bottom left, as sent", false, 0, 0, 11},
        {"top left, as sent", false, 0, 7, 81},
        {"bottom right, as sent", false, 7, 0, 18},
        {"first track's top scene, rows", true, 0, 7, 81},
        {"first track's bottom scene, rows", true, 0, 0, 88},
        {"last track's top scene, rows", true, 7, 7, 11},
        {"last track's bottom scene, rows", true, 7, 0, 18},
        {"strip 2, second scene from the top, rows", true, 2, 6, 62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const GridOrientation o{c.tracksAsRows};
        EXPECT_EQ(o.padNote(c.column, c.row), c.note);
        const Pad lp = o.launchpadPad(c.column, c.row);
        EXPECT_EQ(LaunchpadModel::padNote(lp.column, lp.row), c.note);
        EXPECT_EQ(o.pushPad(lp),
                  (Pad{static_cast<std::uint8_t>(c.column), static_cast<std::uint8_t>(c.row)}));
    }
}

TEST(GridOrientation, EveryPushPadHasItsOwnLaunchpadPadAndBack) {
    for (const GridOrientation o : {asColumns, asRows}) {
        SCOPED_TRACE(o.tracksAsRows ? "rows" : "columns");
        std::set<std::uint8_t> notes;
        for (int column = 0; column < 8; ++column)
            for (int row = 0; row < 8; ++row) {
                notes.insert(o.padNote(column, row));
                const Pad lp = o.launchpadPad(column, row);
                EXPECT_EQ(o.pushPad(lp),
                          (Pad{static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)}));
            }
        EXPECT_EQ(notes.size(), 64u);
    }
}

TEST(GridOrientation, SceneAndTrackButtonsTradePlacesWithTheOrientation) {
    struct Case {
        bool tracksAsRows;
        int index;
        std::uint8_t scene, track;
    };
    const Case cases[] = {
        {false, 0, 89, 101}, {false, 7, 19, 108}, {false, 3, 59, 104},
        {true, 0, 101, 89},  {true, 7, 108, 19},  {true, 3, 104, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.tracksAsRows ? "rows " : "columns ") << c.index);
        const GridOrientation o{c.tracksAsRows};
        EXPECT_EQ(o.sceneCC(c.index), c.scene);
        EXPECT_EQ(o.trackCC(c.index), c.track);
        EXPECT_EQ(o.sceneOf(c.scene), c.index);
        EXPECT_EQ(o.stripOf(c.track), c.index);
        EXPECT_EQ(o.sceneOf(c.track), std::nullopt);
        EXPECT_EQ(o.stripOf(c.scene), std::nullopt);
    }
    for (const GridOrientation o : {asColumns, asRows})
        for (std::uint8_t other : {0, 11, 88, 90, 91, 100, 109})
            EXPECT_FALSE(o.sceneOf(other) || o.stripOf(other)) << int{other};
}

// What the user sees line up: a strip's track cells are the pads of its Push column, its track
// button ends that line, and a Push scene row ends at that scene's button.
TEST(GridOrientation, TrackCellsAndButtonsLieOnThePadsOfTheirPushColumnAndRow) {
    for (const GridOrientation o : {asColumns, asRows}) {
        SCOPED_TRACE(o.tracksAsRows ? "rows" : "columns");
        for (int strip = 0; strip < 8; ++strip) {
            std::set<std::pair<int, int>> column, cells;
            for (int i = 0; i < 8; ++i) {
                const Pad p = o.launchpadPad(strip, i);
                column.insert({p.column, p.row});
                const Pad c = o.trackCell(strip, i);
                cells.insert({c.column, c.row});
            }
            EXPECT_EQ(cells, column) << "strip " << strip;
            // Tracks as rows: the track's row ends at the scene button on its right; as
            // columns, its column at the track button below it.
            const Pad first = o.trackCell(strip, 0);
            const std::uint8_t end = o.tracksAsRows
                                         ? LaunchpadModel::sceneCC(static_cast<std::uint8_t>(7 - first.row))
                                         : LaunchpadModel::trackSelectCC(first.column);
            EXPECT_EQ(o.trackCC(strip), end) << "strip " << strip;
        }
        for (int scene = 0; scene < 8; ++scene) {
            const Pad p = o.launchpadPad(0, 7 - scene); // the scene's row on the Push, from the top
            const std::uint8_t end = o.tracksAsRows
                                         ? LaunchpadModel::trackSelectCC(p.column)
                                         : LaunchpadModel::sceneCC(static_cast<std::uint8_t>(7 - p.row));
            EXPECT_EQ(o.sceneCC(scene), end) << "scene " << scene;
        }
    }
}

TEST(GridOrientation, ArrowsTurnWithTheGridAndTrackScrollingUsesThem) {
    struct Case {
        CC button, asColumns, asRows;
    };
    const Case cases[] = {
        {CC::left, CC::left, CC::up},
        {CC::right, CC::right, CC::down},
        {CC::up, CC::up, CC::left},
        {CC::down, CC::down, CC::right},
        {CC::clear, CC::clear, CC::clear},
        {CC::record, CC::record, CC::record},
        {CC::stopClip, CC::stopClip, CC::stopClip},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(asColumns.button(c.button), c.asColumns) << int{rawValue(c.button)};
        EXPECT_EQ(asRows.button(c.button), c.asRows) << int{rawValue(c.button)};
    }
    EXPECT_EQ(rawValue(asColumns.trackScroll(true)), 92);
    EXPECT_EQ(rawValue(asColumns.trackScroll(false)), 91);
    EXPECT_EQ(rawValue(asRows.trackScroll(true)), 70);
    EXPECT_EQ(rawValue(asRows.trackScroll(false)), 80);
}

} // namespace
} // namespace korvel
