#include "core/push/LEDFrame.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using A = LEDColor::Animation;
using Light = LEDFrame::Light;

// The palette is asked once per ask, in order, even for an ask a later one overwrote: the slots
// it hands out depend on every ask, so the frame must not drop or reorder any.
TEST(LEDFrame, EveryColourAskIsKeptInOrderAndEachLEDTakesTheSlotOfItsLastAsk) {
    const RGB red(200, 0, 0), teal(0, 120, 120);
    LEDFrame frame;
    frame.setButton(43, Light(red, A::none));
    frame.setPad(5, Light(teal, A::pulseSlow));
    frame.setButton(43, LEDColor{122, A::none}); // overwritten by a slot of the Push's own
    frame.setPad(6, Light(red, A::blinkFast));
    EXPECT_EQ(frame.colours(), (std::vector<RGB>{red, teal, red}));
    EXPECT_EQ(frame.pad(5), Light(teal, A::pulseSlow));
    EXPECT_EQ(frame.button(43), Light(LEDColor{122, A::none}));

    const LEDFrame slotted = frame.withSlots({80, 81, 82});
    EXPECT_TRUE(slotted.colours().empty());
    EXPECT_EQ(slotted.pad(5), Light(LEDColor{81, A::pulseSlow}));
    EXPECT_EQ(slotted.pad(6), Light(LEDColor{82, A::blinkFast}));
    EXPECT_EQ(slotted.pad(7), Light(LEDColor::off));
    EXPECT_EQ(slotted.button(43), Light(LEDColor{122, A::none}));
}

// A button the frame does not name is left alone: the Push is told nothing about it, dark or not.
TEST(LEDFrame, DarkeningTurnsOffEveryPadAndTheNamedButtonsOnly) {
    LEDFrame frame;
    frame.setPad(0, LEDColor{64, A::none});
    frame.setButton(85, Light(RGB(1, 2, 3), A::none));
    frame.darken();
    for (std::size_t pad = 0; pad < LEDFrame::padCount; ++pad)
        EXPECT_EQ(frame.pad(pad), Light(LEDColor::off)) << pad;
    EXPECT_EQ(frame.button(85), Light(LEDColor::off));
    EXPECT_FALSE(frame.button(86));
}

} // namespace
} // namespace korvel
