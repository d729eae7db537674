// User stories of what every page shares: the header's pad summary and song position, the
// state of the links to Logic and the display, notifications and hints, user mode, and which
// page the current mode shows.
#include "PageScenario.h"

namespace korvel::testing {
namespace {

using State = ScreenModel::StatusState;
using Status = std::vector<ScreenModel::StatusItem>;

const std::string deafNotice =
    "Logic isn\u2019t responding \u2014 open Logic \u203A Control Surfaces \u203A Setup, or restart Logic";
const std::string barFiveBeatThree = "\u2007\u2007Bar 5 \u00B7 3";

class BridgeScreenTest : public PageScenario {};

TEST_F(BridgeScreenTest, TheLinksToLogicAndTheDisplayShowAsStatusItems) {
    startBridge();
    EXPECT_EQ(page().status, (Status{{"MCU", State::off}, {"LP", State::off}, {"DISPLAY", State::warn}}));

    logicApp.handshake();
    settle();
    EXPECT_EQ(page().status[0], ScreenModel::StatusItem("MCU", State::ok)); // connected, not yet probed
    lpDAWMode();
    EXPECT_EQ(page().status[1], ScreenModel::StatusItem("LP", State::ok));
    EXPECT_FALSE(page().notification);

    // Logic stops reading the surface: the probe goes unanswered.
    logicApp.listening = false;
    bridge->probeLogic("test");
    run(1s);
    ASSERT_EQ(bridge->logicProbe().listening(), false);
    EXPECT_EQ(page().status[0], ScreenModel::StatusItem("MCU", State::warn));

    // Every page says so, and the warning outranks any other notification.
    bridge->notify("Saved", 10s);
    struct Case {
        const char* story;
        Overlay overlay;
        bool userMode;
    };
    for (const Case& c : std::vector<Case>{{"mix", Overlay::none, false},
                                           {"scale", Overlay::scale, false},
                                           {"setup", Overlay::setup, false},
                                           {"overview", Overlay::overview, false},
                                           {"user mode", Overlay::none, true}}) {
        SCOPED_TRACE(c.story);
        bridge->overlay = c.overlay;
        bridge->userMode = c.userMode;
        EXPECT_EQ(page().notification, deafNotice);
    }
    bridge->overlay = Overlay::none;
    bridge->userMode = false;

    logicApp.listening = true; // Logic is back
    bridge->probeLogic("test");
    run(1s);
    EXPECT_EQ(page().status[0], ScreenModel::StatusItem("MCU", State::ok));
    EXPECT_EQ(page().notification, "Saved");
}

TEST_F(BridgeScreenTest, TheHeaderShowsThePadsAndLogicsPositionOnEveryPageButSetup) {
    startWithLogic();
    barAndBeat('5', '3');
    const std::string right = "Pads: C Major   " + barFiveBeatThree;
    EXPECT_EQ(page().headerRight, right);
    press(PushButton::scale);
    EXPECT_EQ(page().headerRight, right);
    press(PushButton::scale);
    press(PushButton::sessionScreen);
    EXPECT_EQ(page().headerRight, right);
    press(PushButton::sessionScreen);
    press(PushButton::user);
    EXPECT_EQ(page().headerRight, right);
    bridge->userMode = false;
    press(PushButton::setup); // the general tab shows the display's frame rate there
    EXPECT_EQ(page().headerRight, "0 fps");
}

TEST_F(BridgeScreenTest, WhileAProbeFlipsLogicsTimeDisplayTheHeaderKeepsThePosition) {
    startWithLogic();
    run(4s); // past the start-up probe
    barAndBeat('5', '3');
    ASSERT_NE(page().headerRight.find(barFiveBeatThree), std::string::npos);

    bridge->probeLogic("test"); // Logic switches to SMPTE for 0.8 s
    run(100ms);
    ASSERT_TRUE(logicIO->mcu().timeIsSMPTE());
    barAndBeat('6', '1');
    EXPECT_NE(page().headerRight.find(barFiveBeatThree), std::string::npos);

    run(1s);
    ASSERT_FALSE(logicIO->mcu().timeIsSMPTE());
    EXPECT_NE(page().headerRight.find("\u2007\u2007Bar 6 \u00B7 1"), std::string::npos);
}

TEST_F(BridgeScreenTest, NotificationsAndHintsShowUntilTheyExpire) {
    startWithLogic();
    const ScreenModel& quiet = page();
    EXPECT_FALSE(quiet.notification); // absent, not an empty panel
    EXPECT_EQ(quiet.headerHint, "");

    bridge->notify("Quantize", 1s);
    bridge->hint("Master reset to 0 dB", 500ms);
    EXPECT_EQ(page().notification, "Quantize");
    EXPECT_EQ(page().headerHint, "Master reset to 0 dB");
    run(600ms);
    EXPECT_EQ(page().headerHint, "");
    EXPECT_EQ(page().notification, "Quantize");
    run(500ms);
    EXPECT_FALSE(page().notification);
}

TEST_F(BridgeScreenTest, UserModeShowsOnlyHowToGetBack) {
    startWithLogic();
    press(PushButton::scale);
    press(PushButton::user); // user mode wins over the open overlay
    const ScreenModel& p = page();
    EXPECT_EQ(p.mode, "USER");
    EXPECT_EQ(p.accent, ScreenAccent::user);
    EXPECT_EQ(p.header, "User mode");
    EXPECT_EQ(p.centerText, "Pads, encoders and buttons pass through to \u201CPush 3 Keys\u201D");
    EXPECT_EQ(p.centerDetail, "Press User to return");
    EXPECT_TRUE(p.columns.empty());
    EXPECT_TRUE(p.topLabels.empty());
    EXPECT_TRUE(p.bottomLabels.empty());
    EXPECT_EQ(p.status.size(), 3u); // the shared header stays
}

TEST_F(BridgeScreenTest, TheModeButtonsChooseThePage) {
    startWithLogic();
    struct Case {
        PushButton button;
        const char* mode;
    };
    for (const Case& c : std::vector<Case>{{PushButton::scale, "SCALE"},
                                           {PushButton::scale, "MIX"},
                                           {PushButton::setup, "SETUP"},
                                           {PushButton::sessionScreen, "LOOPS"},
                                           {PushButton::mix, "MIX"}}) {
        press(c.button);
        EXPECT_EQ(page().mode, c.mode) << rawValue(c.button);
    }
    press(PushButton::device); // the device page has a builder of its own
    EXPECT_NE(page().mode, "MIX");
    press(PushButton::scale); // an overlay opens over the device page too
    EXPECT_EQ(page().mode, "SCALE");
}

// The program's display: open or not, and how fast it sends frames.
struct SwitchableDisplay : PushDisplay {
    bool opened = true;
    void open() override {}
    bool isOpen() const override { return opened; }
    void setWantOpen(bool) override {}
    void showBlackAndClose() override { opened = false; }
};
struct MeasuredScreen : RecordingScreen {
    double fps = 29.6;
    double framesPerSecond() const override { return fps; }
};

TEST(BridgeScreenWithDisplay, AnOpenDisplayNeedsNoStatusItemAndSetupShowsItsFrameRate) {
    auto service = std::make_shared<InProcessMIDIService>();
    MIDIClient client{service, "korvel"};
    ManualWorkQueue queue;
    SwitchableDisplay display;
    MeasuredScreen screen;
    auto device = PushDeviceIO::create(client, queue, &display);
    auto logicIO = LogicIO::create(client, queue);
    auto bridge = Bridge::create(client, *device, *logicIO, queue, &screen);
    bridge->start();
    queue.advance(Bridge::tickPeriod);
    queue.runPending();
    ASSERT_FALSE(screen.pages.empty());
    EXPECT_EQ(screen.pages.back().status, (Status{{"MCU", State::off}, {"LP", State::off}}));

    display.opened = false;
    bridge->overlay = Overlay::setup;
    EXPECT_EQ(bridge->buildScreen().status.back(), ScreenModel::StatusItem("DISPLAY", State::warn));
    EXPECT_EQ(bridge->buildScreen().headerRight, "30 fps");
}

} // namespace
} // namespace korvel::testing
