// User stories of arm and selection as shown: the user's choice at once, Logic's LEDs after.
#include "BridgeScenario.h"

namespace korvel::testing {
namespace {

class BridgeArmTest : public BridgeScenario {
public:
    void SetUp() override { startWithLogic(); }
    void logicWrites(const Bytes& bytes) {
        logicApp.sendMCU(bytes);
        settle();
    }
};

TEST_F(BridgeArmTest, ABlinkingArmLEDMeansArmedAndASteadyOneOnlyWhileRecording) {
    struct Case {
        const char* story;
        std::vector<Duration> changesAgo;
        bool blinking;
    };
    const std::vector<Case> cases = {
        {"changes 0.6 s apart, the last 0.3 s ago", {900ms, 300ms}, true},
        {"changes 0.3 s apart", {600ms, 300ms}, false},
        {"the last change 1.2 s ago", {1800ms, 1200ms}, false},
        {"a single change", {300ms}, false},
    };
    run(5s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        auto& times = bridge->armLightChanges[3];
        times.clear();
        for (Duration ago : c.changesAgo)
            times.push_back(queue.clock().now() - ago);
        EXPECT_EQ(bridge->armLightBlinking(3), c.blinking);
        EXPECT_EQ(bridge->armLit(3), c.blinking);
    }
    bridge->armLightChanges.clear();
    logicWrites({0x90, 3, 0x7F}); // steadily lit
    run(2s);
    EXPECT_FALSE(bridge->armLit(3));
    logicWrites({0x90, 95, 0x7F}); // recording
    EXPECT_TRUE(bridge->armLit(3));
}

TEST_F(BridgeArmTest, TheUsersSelectionIsShownUntilLogicLightsItOrThreeSecondsPass) {
    logicWrites({0x90, 24 + 1, 0x7F}); // Logic has strip 2 selected
    bridge->expectSelection(5);
    EXPECT_TRUE(bridge->shownSelected(5));
    EXPECT_FALSE(bridge->shownSelected(1));
    logicWrites({0x90, 24 + 5, 0x7F});
    logicWrites({0x90, 24 + 1, 0x00});
    EXPECT_TRUE(bridge->shownSelected(5));
    EXPECT_FALSE(bridge->pendingSelect); // Logic agreed: its LEDs decide again

    bridge->expectSelection(0); // Logic never confirms
    run(2900ms);
    EXPECT_TRUE(bridge->shownSelected(0));
    run(200ms);
    EXPECT_FALSE(bridge->shownSelected(0));
    EXPECT_TRUE(bridge->shownSelected(5));
}

TEST_F(BridgeArmTest, AnArmThatLogicAcceptsIsNotReported) {
    bridge->trackNames[4] = "";
    bridge->toggleArm(4);
    EXPECT_TRUE(bridge->armLit(4));
    logicWrites({0x90, 95, 0x7F});
    logicWrites({0x90, 4, 0x7F}); // Logic armed it
    run(3100ms);
    EXPECT_TRUE(bridge->armLit(4));
    EXPECT_FALSE(bridge->notices().notification());

    bridge->toggleArm(6); // an unnamed strip Logic will not arm
    run(3100ms);
    ASSERT_TRUE(bridge->notices().notification());
    EXPECT_EQ(bridge->notices().notification()->text, "Track 7 can't be armed for recording");
}

} // namespace
} // namespace korvel::testing
