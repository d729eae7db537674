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
    bool armLit(int strip) const {
        return bridge->strips().armLit(strip, logicIO->mcu(), queue.clock().now());
    }
    bool shownSelected(int strip) {
        return bridge->strips().shownSelected(strip, logicIO->mcu(), queue.clock().now());
    }
};

TEST_F(BridgeArmTest, ABlinkingArmLEDMeansArmedAndASteadyOneOnlyWhileRecording) {
    // Each case on a strip of its own, whose LED Logic has not changed before.
    struct Case {
        const char* story;
        int strip;
        std::vector<Duration> changesAgo; // the earliest first
        bool blinking;
    };
    const std::vector<Case> cases = {
        {"changes 0.6 s apart, the last 0.3 s ago", 4, {900ms, 300ms}, true},
        {"changes 0.3 s apart", 5, {600ms, 300ms}, false},
        {"the last change 1.2 s ago", 6, {1800ms, 1200ms}, false},
        {"a single change", 7, {300ms}, false},
    };
    run(5s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        const TimePoint checked = queue.clock().now() + c.changesAgo.front();
        bool on = true;
        for (Duration ago : c.changesAgo) {
            run(checked - ago - queue.clock().now());
            logicWrites({0x90, static_cast<std::uint8_t>(c.strip), std::uint8_t(on ? 0x7F : 0)});
            on = !on;
        }
        run(checked - queue.clock().now());
        EXPECT_EQ(bridge->strips().armLightBlinking(c.strip, queue.clock().now()), c.blinking);
        EXPECT_EQ(armLit(c.strip), c.blinking);
    }
    logicWrites({0x90, 3, 0x7F}); // steadily lit
    run(2s);
    EXPECT_FALSE(armLit(3));
    logicWrites({0x90, 95, 0x7F}); // recording
    EXPECT_TRUE(armLit(3));
}

TEST_F(BridgeArmTest, TheUsersSelectionIsShownUntilLogicLightsItOrThreeSecondsPass) {
    logicWrites({0x90, 24 + 1, 0x7F}); // Logic has strip 2 selected
    bridge->strips().expectSelection(5, queue.clock().now());
    EXPECT_TRUE(shownSelected(5));
    EXPECT_FALSE(shownSelected(1));
    logicWrites({0x90, 24 + 5, 0x7F});
    logicWrites({0x90, 24 + 1, 0x00});
    EXPECT_TRUE(shownSelected(5));
    EXPECT_FALSE(bridge->strips().pendingSelect()); // Logic agreed: its LEDs decide again

    bridge->strips().expectSelection(0, queue.clock().now()); // Logic never confirms
    run(2900ms);
    EXPECT_TRUE(shownSelected(0));
    run(200ms);
    EXPECT_FALSE(shownSelected(0));
    EXPECT_TRUE(shownSelected(5));
}

TEST_F(BridgeArmTest, AnArmThatLogicAcceptsIsNotReported) {
    ASSERT_EQ(bridge->mixer().trackNames()[4], "");
    bridge->toggleArm(4);
    EXPECT_TRUE(armLit(4));
    logicWrites({0x90, 95, 0x7F});
    logicWrites({0x90, 4, 0x7F}); // Logic armed it
    run(3100ms);
    EXPECT_TRUE(armLit(4));
    EXPECT_FALSE(bridge->notices().notification());

    bridge->toggleArm(6); // an unnamed strip Logic will not arm
    run(3100ms);
    ASSERT_TRUE(bridge->notices().notification());
    EXPECT_EQ(bridge->notices().notification()->text, "Track 7 can't be armed for recording");
}

} // namespace
} // namespace korvel::testing
