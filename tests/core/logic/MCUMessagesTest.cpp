/*
 * Checks the messages that MCUModel's static functions build for button presses, relative turns
 * and fader moves. No model object is involved: each call turns its arguments straight into a list
 * of messages. Most lists are compared as MIDIMessage values, and a few first messages also as raw
 * bytes, which pins the encoding on the wire.
 */
#include "core/logic/MCUButton.h"
#include "core/logic/MCUModel.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace korvel {
namespace {

using B = MCUModel::Button;
using M = MIDIMessage;

TEST(MCUMessages, ButtonsAreNoteOnsOnChannelZero) {
    // A press is both halves of the gesture in order, while buttonMessages gives just one of them.
    EXPECT_EQ(MCUModel::press(B::play), (std::vector<M>{M::noteOn(0, 94, 127), M::noteOn(0, 94, 0)}));
    EXPECT_EQ(MCUModel::buttonMessages(70, true), std::vector<M>{M::noteOn(0, 70, 127)});
    // A release is a note-on with velocity 0, as a real unit sends it: 90 46 00.
    EXPECT_EQ(MCUModel::buttonMessages(70, false)[0].bytes(), (Bytes{0x90, 0x46, 0x00}));
}

TEST(MCUMessages, RelativeTurns) {
    struct Case {
        int steps;
        std::optional<std::uint8_t> value; // absent: no message
    };
    // The value holds the step count, capped at 7, plus 0x40 for a negative turn: -2 gives 0x42
    // and -20 gives 0x47. The smallest int is listed because its magnitude does not fit in an int,
    // so simply negating it would overflow.
    const Case cases[] = {
        {0, std::nullopt},
        {1, 0x01},
        {7, 0x07},
        {9, 0x07},
        {-1, 0x41},
        {-2, 0x42},
        {-7, 0x47},
        {-20, 0x47},
        {std::numeric_limits<int>::min(), 0x47},
        {std::numeric_limits<int>::max(), 0x07},
    };
    for (const auto& c : cases) {
        const auto vpot = MCUModel::vpotTurn(3, c.steps);
        const auto jog = MCUModel::jog(c.steps);
        if (!c.value) {
            EXPECT_TRUE(vpot.empty()) << c.steps;
            EXPECT_TRUE(jog.empty()) << c.steps;
            continue;
        }
        // V-Pot controllers start at 0x10, so strip 3 uses 19.
        EXPECT_EQ(vpot, std::vector<M>{M::controlChange(0, 19, *c.value)}) << c.steps;
        EXPECT_EQ(jog, std::vector<M>{M::controlChange(0, 0x3C, *c.value)}) << c.steps;
    }
    EXPECT_EQ(MCUModel::vpotTurn(0, 1)[0].bytes(), (Bytes{0xB0, 0x10, 0x01}));
    EXPECT_EQ(MCUModel::vpotTurn(7, -1)[0].bytes(), (Bytes{0xB0, 0x17, 0x41}));
}

TEST(MCUMessages, AV_PotTurnCarriesUpToTheHostsLargestStep) {
    struct Case {
        int steps, maxSteps;
        std::uint8_t value;
    };
    // The limit itself is held between 1 and 63. Uncapped, 100 steps would be 0x64, whose 0x40 bit
    // turns it into 36 steps the other way.
    const Case cases[] = {
        {10, 63, 0x0A},   {-10, 63, 0x4A},  {63, 63, 0x3F},
        {64, 63, 0x3F},   {-200, 63, 0x7F}, {std::numeric_limits<int>::min(), 63, 0x7F},
        {10, 7, 0x07},    {5, 0, 0x01}, // a step limit below one still moves
        {100, 500, 0x3F},               // and above 63 cannot reach into the direction bit
    };
    for (const auto& c : cases)
        EXPECT_EQ(MCUModel::vpotTurn(2, c.steps, c.maxSteps),
                  std::vector<M>{M::controlChange(0, 18, c.value)})
            << c.steps << " of at most " << c.maxSteps;
}

TEST(MCUMessages, FaderMoves) {
    struct Case {
        const char* name;
        int strip, value;
        bool touch, release;
        std::vector<M> messages;
    };
    // Touch comes before the bend and release after it, on note 104 plus the strip. Values are
    // clamped to 0 to 16383, so 20000 arrives as 16383 and -5 as 0.
    const Case cases[] = {
        {"master reset, touched and released",
         8,
         20000,
         true,
         true,
         {M::noteOn(0, 112, 127), M::pitchBend(8, 16383), M::noteOn(0, 112, 0)}},
        {"a step inside a touch", 2, 8192, false, false, {M::pitchBend(2, 8192)}},
        {"first step", 0, 100, true, false, {M::noteOn(0, 104, 127), M::pitchBend(0, 100)}},
        {"last step", 7, 0, false, true, {M::pitchBend(7, 0), M::noteOn(0, 111, 0)}},
        {"below the bottom", 1, -5, false, false, {M::pitchBend(1, 0)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MCUModel::faderMove(c.strip, c.value, c.touch, c.release), c.messages) << c.name;
    // On the wire: E8 7F 7F is the master fader at the top.
    EXPECT_EQ(MCUModel::faderMove(8, 16383, false, false)[0].bytes(), (Bytes{0xE8, 0x7F, 0x7F}));
}

} // namespace
} // namespace korvel
