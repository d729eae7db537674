/*
 * Pins the fixed numbers behind MCUModel's static helpers: the notes of buttons, LEDs and fader
 * touches, the packing of a ring value, and the fader and display constants. No model is created.
 * Note helpers are checked against literal values first and then, for record arm and select,
 * against their inverse lookups.
 */
#include "core/logic/MCUButton.h"
#include "core/logic/MCUModel.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// The Mackie Control's note numbers, as its documentation lists them.
TEST(MCUNumbering, StripNotesAndTheirStrips) {
    struct Case {
        const char* what;
        std::uint8_t note, expected;
    };
    // Strip notes come in blocks of eight, so testing strips 0 and 7 fixes both ends of a block.
    // Fader touch has nine, 0x68 to 0x70, with the master last.
    const Case cases[] = {
        {"record arm 1", MCUModel::recArm(0), 0x00},
        {"record arm 8", MCUModel::recArm(7), 0x07},
        {"solo 1", MCUModel::solo(0), 0x08},
        {"solo 8", MCUModel::solo(7), 0x0F},
        {"mute 1", MCUModel::mute(0), 0x10},
        {"mute 8", MCUModel::mute(7), 0x17},
        {"select 1", MCUModel::select(0), 0x18},
        {"select 8", MCUModel::select(7), 0x1F},
        {"V-Pot push 1", MCUModel::vpotPush(0), 0x20},
        {"V-Pot push 8", MCUModel::vpotPush(7), 0x27},
        {"fader touch 1", MCUModel::faderTouch(0), 0x68},
        {"master fader touch", MCUModel::faderTouch(8), 0x70},
        {"SMPTE indicator", MCUModel::selectSMPTE, 0x71},
        {"BEATS indicator", MCUModel::selectBeats, 0x72},
        {"play LED", rawValue(MCUModel::Button::play), 0x5E},
        {"record LED", rawValue(MCUModel::Button::record), 0x5F},
    };
    // Widened to int so that a failure prints numbers instead of characters.
    for (const Case& c : cases)
        EXPECT_EQ(int{c.note}, int{c.expected}) << c.what;

    for (int strip = 0; strip < 8; ++strip) {
        EXPECT_EQ(MCUModel::recArmStrip(MCUModel::recArm(strip)), strip);
        EXPECT_EQ(MCUModel::selectStrip(MCUModel::select(strip)), strip);
    }
    // The neighbours: the first solo note is no arm, the first V-Pot push no select.
    EXPECT_EQ(MCUModel::recArmStrip(MCUModel::solo(0)), std::nullopt);
    // Notes 0x17 and 0x20 lie directly on either side of the select block.
    EXPECT_EQ(MCUModel::selectStrip(MCUModel::mute(7)), std::nullopt);
    EXPECT_EQ(MCUModel::selectStrip(MCUModel::vpotPush(0)), std::nullopt);
    EXPECT_EQ(MCUModel::selectStrip(0xFF), std::nullopt);
}

TEST(MCUNumbering, RingValuesSplitIntoPositionAndMode) {
    using Mode = MCUModel::RingMode;
    struct Case {
        std::uint8_t ring;
        int position;
        Mode mode;
    };
    // The low four bits are the position and the next two the mode: 0x1B is position 11 in mode 1,
    // boostCut. Bit 0x40 belongs to neither, so 0x4F is still a dot at 15.
    const Case cases[] = {
        {0x00, 0, Mode::dot},    {0x06, 6, Mode::dot},  {0x1B, 11, Mode::boostCut}, {0x26, 6, Mode::wrap},
        {0x31, 1, Mode::spread}, {0x4F, 15, Mode::dot}, {0x7F, 15, Mode::spread},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MCUModel::ringPosition(c.ring), c.position) << int{c.ring};
        EXPECT_EQ(MCUModel::ringMode(c.ring), c.mode) << int{c.ring};
    }
}

TEST(MCUNumbering, FaderPositions) {
    // The largest 14-bit value; unity below works out as 16384 * 3 / 4 = 12288.
    EXPECT_EQ(MCUModel::faderMax, 16383);
    // 0 dB sits at three quarters of the travel.
    EXPECT_EQ(MCUModel::faderUnity, (MCUModel::faderMax + 1) * 3 / 4);
    EXPECT_EQ(MCUModel::lcdRowLength, 56u);
}

} // namespace
} // namespace korvel
