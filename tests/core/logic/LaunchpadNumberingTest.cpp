/*
 * Pins the numbers the Launchpad uses for its pads and buttons and the bytes of the messages built
 * from them. The tests call static functions of LaunchpadModel, so no test depends on a model
 * instance or on another test. Conversions are checked from position to number and back, and
 * numbers that must be refused are checked along with those that must be accepted.
 */
#include "core/logic/LaunchpadModel.h"

#include <gtest/gtest.h>
#include <set>

namespace korvel {
namespace {

using LP = LaunchpadModel;
using M = MIDIMessage;

TEST(LaunchpadNumbering, PadNotesAndCoordinatesAreInverse) {
    // The corners fit 10 * (row + 1) + column + 1: column 7, row 0 gives 18 and column 0, row 7
    // gives 81.
    EXPECT_EQ(LP::padNote(0, 0), 11);
    EXPECT_EQ(LP::padNote(7, 0), 18);
    EXPECT_EQ(LP::padNote(0, 7), 81);
    EXPECT_EQ(LP::padNote(7, 7), 88);
    for (std::uint8_t row = 0; row < 8; ++row)
        for (std::uint8_t column = 0; column < 8; ++column)
            EXPECT_EQ(LP::padCoordinate(LP::padNote(column, row)), (LP::PadCoordinate{column, row}))
                << int{column} << "," << int{row};
}

TEST(LaunchpadNumbering, ButtonsAndOutOfGridIndexesAreNoPad) {
    // These sit just outside the grid's edges: 19 follows pad 18, and 20 precedes pad 21.
    for (std::uint8_t index : {0, 1, 8, 9, 10, 19, 20, 80, 89, 90, 91, 98, 99, 100, 101, 108, 127, 128, 255})
        EXPECT_EQ(LP::padCoordinate(index), std::nullopt) << int{index};
    int pads = 0;
    // The counter is an int because a std::uint8_t would wrap at 255 and never reach 256.
    for (int index = 0; index < 256; ++index)
        pads += LP::padCoordinate(static_cast<std::uint8_t>(index)).has_value();
    EXPECT_EQ(pads, 64);
}

TEST(LaunchpadNumbering, SceneAndTrackButtons) {
    struct Case {
        std::uint8_t i, scene, track;
    };
    // Scene numbers fall by ten, 89 - 10 * i, while track numbers rise by one, 101 + i.
    for (const Case& c : {Case{0, 89, 101}, Case{1, 79, 102}, Case{7, 19, 108}}) {
        EXPECT_EQ(LP::sceneCC(c.i), c.scene) << int{c.i};
        EXPECT_EQ(LP::trackSelectCC(c.i), c.track) << int{c.i};
    }
}

TEST(LaunchpadNumbering, MessagesToLogic) {
    struct Case {
        const char* name;
        M message;
        Bytes bytes;
    };
    // A note-on of velocity 0 means release, so a press is raised to at least 1.
    const Case cases[] = {
        {"pad press", LP::padPress(0, 0, true, 100), {0x90, 0x0B, 0x64}},
        {"pad release is note-on 0", LP::padPress(7, 7, false, 100), {0x90, 0x58, 0x00}},
        {"press of velocity 0 stays a press", LP::padPress(1, 0, true, 0), {0x90, 0x0C, 0x01}},
        {"velocity above 127 is capped", LP::padPress(0, 1, true, 200), {0x90, 0x15, 0x7F}},
        {"button press", LP::buttonPress(LP::CC::left, true), {0xB0, 0x5B, 0x7F}},
        {"button release", LP::buttonPress(LP::CC::stopClip, false), {0xB0, 0x08, 0x00}},
        {"track button by number", LP::buttonPress(LP::trackSelectCC(7), true), {0xB0, 0x6C, 0x7F}},
        {"fader move", LP::faderValue(0x15, 0x40), {0xB4, 0x15, 0x40}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message.bytes(), c.bytes) << c.name;
}

TEST(LaunchpadNumbering, ButtonNumbers) {
    std::set<std::uint8_t> raws;
    for (LP::CC cc : LP::allCCs) {
        EXPECT_EQ(LP::ccFromRaw(rawValue(cc)), cc) << int{rawValue(cc)};
        raws.insert(rawValue(cc));
    }
    // The set drops duplicates, so two buttons sharing a number would make it smaller.
    EXPECT_EQ(raws.size(), 25u) << "every button once";
    EXPECT_EQ(rawValue(LP::CC::recordArm), 1);
    EXPECT_EQ(rawValue(LP::CC::record), 10);
    EXPECT_EQ(rawValue(LP::CC::shift), 90);
    EXPECT_EQ(rawValue(LP::CC::projects), 98);
    for (std::uint8_t raw : {0, 9, 11, 19, 89, 99, 100, 101, 127, 128})
        EXPECT_EQ(LP::ccFromRaw(raw), std::nullopt) << int{raw};
}

} // namespace
} // namespace korvel
