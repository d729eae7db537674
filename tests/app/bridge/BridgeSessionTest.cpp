// User stories of the session grid: the grid's orientation learned from Logic's LEDs, track
// scrolling and keeping Logic's Live Loops window on the mixer's tracks.
#include "BridgeScenario.h"

namespace korvel::testing {
namespace {

using M = MIDIMessage;

// Once the simulated Logic sends these bytes, the bridge logs that DAW mode is true and track
// scrolling reaches Logic; before that, scrolling sends nothing.
const Bytes dawModeOn{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x10, 0x01, 0xF7};

class BridgeSessionTest : public BridgeScenario {
public:
    // startWithLogic() asserts that the handshake worked; a fatal failure here makes googletest
    // skip the test body.
    void SetUp() override { startWithLogic(); }
    // Logic lights one Launchpad LED: the index travels as the controller number, the colour as
    // its value. Settling after each one lets the grid judge every single change.
    void lpLED(std::uint8_t index, std::uint8_t colour) {
        logicApp.sendLaunchpad({0xB0, index, colour});
        settle();
    }
    // Counts the presses of one arrow since the last clear(). Each press goes out with a second
    // message that is not counted here, so the tests expect twice this number in total.
    long sent(std::uint8_t cc) const {
        const auto all = logicApp.received("LPProMK3 DAW");
        return std::count(all.begin(), all.end(), M::controlChange(0, cc, 127));
    }
    // Constructed before SetUp() runs, so it also holds the lines written during the start and the
    // handshake.
    LogCapture log;
};

TEST_F(BridgeSessionTest, TheGridsOrientationIsLearnedFromWhereLogicPutsTrackColours) {
    bridge->sessionGrid().setOrientation(GridOrientation{false});
    // Tracks as rows: LEDs 101 to 108 share colour 21, while 89, 79 and so on down to 19 carry 1,
    // except for i = 2, where LED 69 carries 3.
    for (std::uint8_t i = 0; i < 8; ++i) {
        lpLED(static_cast<std::uint8_t>(101 + i), 21); // clip colours along the bottom
        lpLED(static_cast<std::uint8_t>(89 - 10 * i), i == 2 ? 3 : 1);
    }
    EXPECT_TRUE(bridge->sessionGrid().orientation().tracksAsRows);
    // Sixteen LED changes give one line, because the orientation is logged when it changes and not
    // when it is confirmed.
    EXPECT_EQ(log.count("Live Loops grid orientation: tracks are Launchpad rows (rotating)"), 1u);

    for (std::uint8_t i = 0; i < 8; ++i) { // the mirror image
        lpLED(static_cast<std::uint8_t>(101 + i), i == 0 ? 3 : 0);
        lpLED(static_cast<std::uint8_t>(89 - 10 * i), 21);
    }
    EXPECT_FALSE(bridge->sessionGrid().orientation().tracksAsRows);
    EXPECT_EQ(log.count("Live Loops grid orientation: tracks are Launchpad columns"), 1u);

    for (std::uint8_t i = 0; i < 8; ++i) { // all dark: no evidence either way
        lpLED(static_cast<std::uint8_t>(101 + i), 0);
        lpLED(static_cast<std::uint8_t>(89 - 10 * i), 0);
    }
    EXPECT_FALSE(bridge->sessionGrid().orientation().tracksAsRows);

    bridge->sessionGrid().setOrientationOverride(true, bridge->logic.launchpad()); // the user's choice wins
    EXPECT_TRUE(bridge->sessionGrid().orientation().tracksAsRows);
    lpLED(89, 21); // over LEDs that say columns
    lpLED(101, 3);
    EXPECT_TRUE(bridge->sessionGrid().orientation().tracksAsRows);

    // Back to automatic: learned again at once.
    bridge->sessionGrid().setOrientationOverride(std::nullopt, bridge->logic.launchpad());
    EXPECT_FALSE(bridge->sessionGrid().orientation().tracksAsRows);
}

TEST_F(BridgeSessionTest, ScrollingNeedsDAWModeAndIsBoundedAndPageButtonsScrollWithTheMixer) {
    bridge->sessionGrid().setOrientation(GridOrientation{false});
    bridge->lpScrollTracks(-100);
    EXPECT_TRUE(logicApp.received("LPProMK3 DAW").empty());

    logicApp.sendLaunchpad(dawModeOn);
    settle();
    EXPECT_EQ(log.count("Logic set Launchpad DAW mode = true"), 1u);
    bridge->lpScrollTracks(-100);
    // The 100 tracks asked for are cut to 64 presses, and at two messages a press that makes 128.
    EXPECT_EQ(logicApp.received("LPProMK3 DAW").size(), 128u);
    EXPECT_EQ(sent(91), 64);

    logicApp.clear("LPProMK3 DAW");
    bridge->sessionGrid().setOrientation(GridOrientation{true});
    userPlays(M::controlChange(0, rawValue(PushButton::pageRight), 127));
    EXPECT_EQ(sent(70), 8); // tracks as rows: down
}

TEST_F(BridgeSessionTest, ThePageButtonsScrollTheLiveLoopsWindowWithTheMixerBank) {
    struct Case {
        const char* story;
        PushButton button;
        bool tracksAsRows, shift;
        ScreenMode screen;
        std::uint8_t arrow;
        long presses;
    };
    const std::vector<Case> cases = {
        {"page left by a bank, tracks as columns", PushButton::pageLeft, false, false, ScreenMode::mix, 91, 8},
        {"page left by one track with shift", PushButton::pageLeft, false, true, ScreenMode::mix, 91, 1},
        {"page left, tracks as rows", PushButton::pageLeft, true, false, ScreenMode::mix, 80, 8},
        {"page right with shift, tracks as rows", PushButton::pageRight, true, true, ScreenMode::mix, 70, 1},
        {"page right, tracks as columns", PushButton::pageRight, false, false, ScreenMode::mix, 92, 8},
        {"on the device page the window stays", PushButton::pageLeft, false, false, ScreenMode::device, 91, 0},
    };
    logicApp.sendLaunchpad(dawModeOn);
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        logicApp.clear("LPProMK3 DAW");
        bridge->sessionGrid().setOrientation(GridOrientation{c.tracksAsRows});
        bridge->shift = c.shift;
        bridge->screenMode = c.screen;
        userPlays(M::controlChange(0, rawValue(c.button), 127));
        // The release must not scroll again: the total below allows two messages per press, so 16
        // for a bank of 8.
        userPlays(M::controlChange(0, rawValue(c.button), 0));
        EXPECT_EQ(sent(c.arrow), c.presses);
        EXPECT_EQ(logicApp.received("LPProMK3 DAW").size(), static_cast<std::size_t>(2 * c.presses));
    }
}

TEST_F(BridgeSessionTest, TheLiveLoopsWindowIsScrolledToTheMixersSelectedTrack) {
    bridge->sessionGrid().setOrientation(GridOrientation{false});
    logicApp.sendLaunchpad(dawModeOn);
    logicApp.sendMCU({0x90, 24 + 2, 0x7F}); // mixer strip 3 selected
    settle();
    lpLED(101 + 5, 3);                      // the Live Loops window's track 6 selected
    // Pins tracks to columns, so that the few LEDs lit here cannot turn the grid round.
    bridge->sessionGrid().setOrientationOverride(false, bridge->logic.launchpad());
    run(600ms);
    // The selected track sits at 6 in the window and at 3 on the mixer, so the window moves right
    // by 6 - 3 = 3. The simulated LEDs stay where they are, which makes the attempt count as
    // failed.
    EXPECT_EQ(sent(92), 3);
    EXPECT_EQ(bridge->sessionGrid().alignFailures(), 1);
    run(1s);
    EXPECT_EQ(sent(92), 3); // waits 1.5 s between attempts
    run(1s);
    EXPECT_EQ(sent(92), 6);
    EXPECT_EQ(bridge->sessionGrid().alignFailures(), 2);
    run(9s);
    EXPECT_EQ(sent(92), 6); // from two failures on, 10 s
    run(2s);
    EXPECT_EQ(sent(92), 9);

    lpLED(101 + 5, 0); // Logic follows at last
    lpLED(101 + 2, 3);
    // Longer than the 10 s wait, so a further attempt would show. Window and mixer now both select
    // position 3, which clears the failures and ends the scrolling.
    run(11s);
    EXPECT_EQ(bridge->sessionGrid().alignFailures(), 0);
    EXPECT_EQ(sent(92), 9);
}

} // namespace
} // namespace korvel::testing
