// The device page's own events: what the user's buttons on the page make the plug-in navigator
// want, without the rest of the controller.
#include "app/bridge/DevicePage.h"

#include "core/logic/MCUButton.h"
#include "tests/core/logic/MCUTestSupport.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using UpperButton = DevicePage::UpperButton;

const TimePoint aTime = TimePoint{} + 1000h;
const LCDCells chainLabels{"Ins1", "Ins2", "Ins3", "Ins4", "Ins5", "Ins6", "Ins7", "Ins8"};

// Logic showing the selected track's insert chain, with no inserts on it.
MCUModel showingEmptyChain() {
    MCUModel mcu;
    mcutest::connect(mcu);
    mcutest::feed(mcu, MIDIMessage::noteOn(0, rawValue(MCUModel::Button::plugin), 0x7F));
    mcutest::showAssignment(mcu, "PL", true);
    return mcu;
}

TEST(DevicePage, DevicePressedAgainReadsTheInsertsAgainAndWithShiftTogglesTheInstrumentView) {
    DevicePage page;
    page.opened("Bass");
    EXPECT_EQ(page.trackName(), "Bass");
    EXPECT_TRUE(page.navigation().refreshNeeded);
    // Logic's empty chain settles the navigator.
    EXPECT_FALSE(page.navigate(showingEmptyChain(), chainLabels,
                               LCDCells{"--", "--", "--", "--", "--", "--", "--", "--"}, aTime, true));
    ASSERT_FALSE(page.navigation().refreshNeeded);

    EXPECT_FALSE(page.devicePressedAgain(false));
    EXPECT_TRUE(page.navigation().refreshNeeded);
    EXPECT_FALSE(page.instrumentView());

    EXPECT_TRUE(page.devicePressedAgain(true)); // Logic's Instrument is pressed on the way in
    EXPECT_TRUE(page.instrumentView());
    EXPECT_FALSE(page.devicePressedAgain(true)); // but not on the way out
    EXPECT_FALSE(page.instrumentView());

    page.opened(std::nullopt); // nothing selected in Logic: the name stays
    EXPECT_EQ(page.trackName(), "Bass");
}

TEST(DevicePage, UpperButtonsChooseANamedInsertOrPushTheVPots) {
    DevicePage page;
    page.cellsChanged(chainLabels, {"EQ", "Comp", "Chorus", "--"});
    ASSERT_EQ(page.navigation().insertNames[2], "Chorus");
    struct Step {
        const char* story;
        int index;
        bool pressed, shift;
        UpperButton does;
        int slotAfter;
        bool requestedAfter;
    };
    const std::vector<Step> steps = {
        {"an empty slot", 3, true, false, UpperButton::ignored, 1, false},
        {"a named insert", 2, true, false, UpperButton::navigate, 3, true},
        {"its release", 1, false, false, UpperButton::ignored, 3, true},
        {"with Shift: Logic's V-Pot push", 0, true, true, UpperButton::vpotPush, 3, true},
        {"with Shift, on the release too", 0, false, true, UpperButton::vpotPush, 3, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.story);
        EXPECT_EQ(page.upperButton(s.index, s.pressed, s.shift), s.does);
        EXPECT_EQ(page.navigation().wantedSlot, s.slotAfter);
        EXPECT_EQ(page.navigation().slotRequested, s.requestedAfter);
    }
    ASSERT_TRUE(page.devicePressedAgain(true));
    EXPECT_EQ(page.upperButton(1, true, false), UpperButton::vpotPush); // the instrument's parameters
}

TEST(DevicePage, ASelectedTrackIsFollowedFromItsFirstInsertOutsideTheInstrumentView) {
    DevicePage page;
    page.opened("Bass");
    page.cellsChanged(chainLabels, {"EQ", "Comp", "Chorus"});
    ASSERT_EQ(page.upperButton(2, true, false), UpperButton::navigate);

    page.trackSelected("Keys", aTime);
    EXPECT_EQ(page.navigation().wantedSlot, 1);
    EXPECT_EQ(page.trackName(), "Keys");
    EXPECT_TRUE(page.navigation().refreshNeeded);
    // Logic redraws for the new track before the navigator judges it.
    EXPECT_EQ(page.lastAssignmentPress(), aTime);
    EXPECT_FALSE(page.navigate(showingEmptyChain(), chainLabels, {}, aTime + 200ms, false));

    ASSERT_EQ(page.upperButton(2, true, false), UpperButton::navigate);
    ASSERT_TRUE(page.devicePressedAgain(true));
    page.trackSelected("Pad", aTime + 1s);
    EXPECT_EQ(page.navigation().wantedSlot, 3);
    EXPECT_EQ(page.trackName(), "Keys");
    EXPECT_EQ(page.lastAssignmentPress(), aTime);
}

} // namespace
} // namespace korvel
