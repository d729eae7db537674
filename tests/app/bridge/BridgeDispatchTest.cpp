// User stories of the controller's event routing: what the user does on the Push, and what
// must come out on Logic's ports.
#include "BridgeScenario.h"
#include "app/shell/SettingsFile.h"
#include "core/logic/MCUButton.h"
#include "core/push/PushControl.h"

#include <functional>

namespace korvel::testing {
namespace {

using M = MIDIMessage;
using PushControl::padNote;
using PushControl::sceneCC;

// Starts the bridge without Logic's handshake; the test that needs a connected Mackie surface
// performs the handshake itself.
class BridgeDispatchTest : public BridgeScenario {
protected:
    void SetUp() override { startBridge(); }
};

// The bytes the Push sends for each kind of input.
M press(PushButton b, bool down = true) {
    return M::controlChange(0, rawValue(b), down ? 127 : 0);
}
M scene(int index, bool down = true) {
    return M::controlChange(0, sceneCC(index), down ? 127 : 0);
}

// Both ports are compared in full for every case, so a message that takes the wrong route fails
// twice: once as missing and once as unexpected. The cases run on one bridge, in order, and
// inherit whatever state their setup does not set.
TEST_F(BridgeDispatchTest, InputReachesTheLaunchpadAndKeysPortsByModeAndOrientation) {
    struct Case {
        const char* story;
        std::function<void(Bridge&)> setup;
        M played;
        std::vector<M> toLaunchpad, toKeys;
    };
    const auto session = [](bool tracksAsRows) {
        return [tracksAsRows](Bridge& b) {
            b.padMode = PadMode::session;
            b.sessionGrid().setOrientation(GridOrientation{tracksAsRows});
        };
    };
    // This leaves the orientation alone. The scene case in note mode therefore still has tracks as
    // rows from the case before it, which is why scene 0 is expected as 101; moving that case
    // would change its number.
    const auto noteMode = [](Bridge& b) { b.padMode = PadMode::note; };
    // Channel 3, counted from zero, is what makes this a per-note message; the other inputs here
    // use channel 0.
    const M perNote = M::noteOn(3, 60, 90);
    // With tracks as columns the scene numbers fall by ten from 89, so scene 7 is 89 − 70 = 19.
    // With tracks as rows they rise by one from 101, so scene 7 is 108.
    const std::vector<Case> cases = {
        {"top scene, tracks as columns", session(false), scene(0), {M::controlChange(0, 89, 127)}, {}},
        {"bottom scene, tracks as columns", session(false), scene(7), {M::controlChange(0, 19, 127)}, {}},
        {"bottom scene released, tracks as rows", session(true), scene(7, false), {M::controlChange(0, 108, 0)}, {}},
        {"scene in note mode without repeat still launches", noteMode, scene(0), {M::controlChange(0, 101, 127)}, {}},
        {"channel pressure while playing notes", noteMode, M::channelPressure(0, 64), {}, {M::channelPressure(0, 64)}},
        {"channel pressure in session is dropped", session(true), M::channelPressure(0, 64), {}, {}},
        {"second foot switch in session", session(true), M::controlChange(0, 69, 127), {},
         {M::controlChange(0, 69, 127)}},
        {"sustain pedal released", noteMode, M::controlChange(0, 64, 0), {}, {M::controlChange(0, 64, 0)}},
        {"per-note expression passes unchanged", noteMode, perNote, {}, {perNote}},
        {"per-note expression in session is dropped", session(true), perNote, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        // The ports are emptied before the setup runs, so anything the setup itself caused to be
        // sent would count against the case too.
        logicApp.clear("LPProMK3 DAW");
        logicApp.clear("Push 3 Keys");
        c.setup(*bridge);
        userPlays(c.played);
        EXPECT_EQ(logicApp.received("LPProMK3 DAW"), c.toLaunchpad);
        EXPECT_EQ(logicApp.received("Push 3 Keys"), c.toKeys);
    }
}

TEST_F(BridgeDispatchTest, WithMIDITracingEveryMessageToLogicsSurfacesIsLogged) {
    struct Case {
        const char* story;
        PadMode pads;
        M played;
        std::vector<std::string> lines;
    };
    // The expected bytes can be worked out. Pad (2, 5) becomes 10 × (5 + 1) + (2 + 1) = 63, or
    // 0x3F. A fader step to 160 is sent with the low seven bits first: 160 = 1 × 128 + 32, hence
    // 20 01.
    const std::vector<Case> cases = {
        {"scene to the Launchpad", PadMode::session, scene(0), {"lp→logic  B0 59 7F"}},
        {"pad to the Launchpad", PadMode::session, M::noteOn(0, padNote(2, 5), 90), {"lp→logic  90 3F 5A"}},
        {"button to the Launchpad", PadMode::session, press(PushButton::delete_), {"lp→logic  B0 3C 7F"}},
        {"button to the Mackie surface", PadMode::note, press(PushButton::play),
         {"mcu→logic 90 5E 7F", "mcu→logic 90 5E 00"}},
        {"fader touch and move", PadMode::note, M::controlChange(0, rawValue(PushEncoder::track1), 1),
         {"mcu→logic 90 68 7F", "mcu→logic E0 20 01"}},
        {"jog wheel", PadMode::note, M::controlChange(0, rawValue(PushEncoder::jog), 1), {"mcu→logic B0 3C 01"}},
    };
    // One capture spans all cases and is not emptied between them, so each expected line has to be
    // unique in the whole table for its count to be 1.
    LogCapture log;
    Log::midiTrace = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        bridge->padMode = c.pads;
        // Scene 0 is 0x59, which is 89, with tracks as columns; the other orientation would log a
        // different number.
        bridge->sessionGrid().setOrientation(GridOrientation{false});
        userPlays(c.played);
        for (const std::string& line : c.lines)
            EXPECT_EQ(log.count(line), 1u) << line;
    }
    // The flag is static and outlives the fixture, so leaving it on would turn tracing on for
    // later tests in the same process.
    Log::midiTrace = false;
}

TEST_F(BridgeDispatchTest, WithNoteRepeatOnTheScenesChooseTheRateOnPressOnly) {
    userPlays(M::controlChange(0, rawValue(PushButton::repeatButton), 127));
    userPlays(scene(5));
    EXPECT_EQ(bridge->notePads().repeatRate(), 5);
    // The release is of a different scene, so a bridge that acted on releases would show rate 1
    // instead of 5.
    userPlays(scene(1, false));
    EXPECT_EQ(bridge->notePads().repeatRate(), 5);
    EXPECT_TRUE(logicApp.received("LPProMK3 DAW").empty());
}

TEST_F(BridgeDispatchTest, UserModePassesControlsRawInThePushsNumbering) {
    struct Case {
        const char* story;
        M played;
        std::vector<M> toKeys;
    };
    // The Push numbers its pads from 36, eight to a row, with the column as first argument:
    // padNote(3, 2) is 36 + 2 × 8 + 3 = 55 and padNote(1, 7) is 93. A note-on of velocity 0 comes
    // out as a real note-off. The User button is absent from the table because its press ends the
    // mode.
    const std::vector<Case> cases = {
        {"pad pressed", M::noteOn(0, padNote(0, 0), 100), {M::noteOn(0, 36, 100)}},
        {"pad released", M::noteOn(0, padNote(3, 2), 0), {M::noteOff(0, 55, 0)}},
        {"pad pressure", M::polyPressure(0, padNote(1, 7), 50), {M::polyPressure(0, 93, 50)}},
        {"tempo encoder one step back", M::controlChange(0, 14, 127), {M::controlChange(0, 14, 127)}},
        {"third track encoder two steps on", M::controlChange(0, 73, 2), {M::controlChange(0, 73, 2)}},
        {"a button", press(PushButton::play), {M::controlChange(0, 85, 127)}},
        {"a button released", press(PushButton::mute, false), {M::controlChange(0, 60, 0)}},
        {"upper screen button", M::controlChange(0, 105, 127), {M::controlChange(0, 105, 127)}},
        {"lower screen button released", M::controlChange(0, 20, 0), {M::controlChange(0, 20, 0)}},
        {"scene", scene(2), {M::controlChange(0, 41, 127)}},
        // Not user-mode controls: they take their ordinary routes.
        {"encoder touched", M::noteOn(0, 0, 127), {}},
        {"foot switch", M::controlChange(0, 64, 127), {M::controlChange(0, 64, 127)}},
    };
    bridge->padMode = PadMode::session; // user mode works whatever the pads do
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        logicApp.clear("Push 3 Keys");
        logicApp.clear("LPProMK3 DAW");
        // Set again for each case so that one case leaving the mode cannot spoil the next; the
        // check at the end of the loop reports the one that did.
        bridge->userMode = true;
        userPlays(c.played);
        EXPECT_EQ(logicApp.received("Push 3 Keys"), c.toKeys);
        EXPECT_TRUE(logicApp.received("LPProMK3 DAW").empty());
        EXPECT_TRUE(bridge->userMode);
    }
}

TEST_F(BridgeDispatchTest, TheUserButtonLeavesUserModeOnItsPressAndSendsNothing) {
    bridge->userMode = true;
    userPlays(press(PushButton::user, false)); // the release of the press that entered it
    EXPECT_TRUE(bridge->userMode);
    userPlays(press(PushButton::user));
    EXPECT_FALSE(bridge->userMode);
    EXPECT_TRUE(logicApp.received("Push 3 Keys").empty());
}

TEST_F(BridgeDispatchTest, ACommandIsAPressAndReleaseOnChannelSixteenWithANotice) {
    // The end of the notice is compared exactly, so the time is taken from the queue's own clock
    // just before the command, with nothing run in between.
    const TimePoint at = queue.clock().now();
    bridge->command(Command::toggleCycle);
    // Channels count from zero in the code: 15 is channel sixteen on the wire.
    EXPECT_EQ(logicApp.received("Push 3 Commands"),
              (std::vector{M::controlChange(15, 18, 127), M::controlChange(15, 18, 0)}));
    ASSERT_TRUE(bridge->notices().notification());
    EXPECT_EQ(bridge->notices().notification()->text,
              "toggleCycle → Logic command CC 18 (assign in Controller Assignments)");
    EXPECT_EQ(bridge->notices().notification()->until, at + 1s);

    // The old notice has to go first, or it would be taken for one raised by the second command.
    // That one passes true, which still sends the messages but shows no notice.
    bridge->notices().clearNotification();
    bridge->command(Command::delete_, true);
    EXPECT_EQ(logicApp.received("Push 3 Commands").back(), M::controlChange(15, 3, 0));
    EXPECT_FALSE(bridge->notices().notification());
}

TEST(BridgeCommand, ControllerNumbersMapBackToCommandsExceptTheGaps) {
    // Checks the round trip for each command, then a few numbers that belong to none and must give
    // an empty optional, the ends 0 and 127 among them.
    for (Command c : allCommands)
        EXPECT_EQ(commandFromRaw(rawValue(c)), c) << name(c);
    for (std::uint8_t cc : {0, 13, 14, 21, 127})
        EXPECT_FALSE(commandFromRaw(cc)) << int(cc);
    // The underscore that keeps the enumerator clear of the C++ keyword is not part of the name.
    EXPECT_EQ(name(Command::new_), "new");
}

TEST_F(BridgeDispatchTest, DeviceModeTakesTheSelectedTracksName) {
    logicApp.handshake();
    settle();
    ASSERT_TRUE(logicIO->mcu().connected());
    const DevicePage& page = bridge->devicePage();
    logicNames({"Lead", "", "Bass"});
    // Select LEDs start at note 0x18, so strip 1 is 0x18 and strip 3 is 0x1A.
    logicApp.sendMCU({0x90, 0x18, 0x7F}); // strip 1's select LED
    settle();
    bridge->setScreenMode(ScreenMode::device);
    ASSERT_EQ(page.trackName(), "Lead");
    logicApp.sendMCU({0x90, 0x18, 0x00});
    settle();
    bridge->setScreenMode(ScreenMode::mix);
    // An open overlay is set up here so that the check below can see the switch to the device page
    // close it.
    bridge->overlay = Overlay::scale;

    bridge->setScreenMode(ScreenMode::device); // nothing selected: the name stays
    EXPECT_EQ(page.trackName(), "Lead");
    EXPECT_TRUE(page.navigation().refreshNeeded);
    EXPECT_EQ(bridge->overlay, Overlay::none);

    // Logic shows the track's empty insert chain, which settles the navigator; then it leaves it.
    logicApp.setLED(rawValue(MCUModel::Button::plugin), true);
    logicApp.showAssignment("PL", true);
    logicApp.showCells(false, {"Ins1", "Ins2", "Ins3", "Ins4", "Ins5", "Ins6", "Ins7", "Ins8"});
    logicApp.showCells(true, {"--", "--", "--", "--", "--", "--", "--", "--"});
    settle();
    // Called directly rather than waiting for the tick. The refresh flag must be down at this
    // point, or its being up at the end would prove nothing about opening the page again.
    bridge->reconcileAssignment(true);
    ASSERT_FALSE(page.navigation().refreshNeeded);
    logicApp.setLED(rawValue(MCUModel::Button::plugin), false);
    logicApp.showAssignment("TR", false);
    settle();

    logicApp.sendMCU({0x90, 0x1A, 0x7F}); // strip 3's select LED
    settle();
    // Going to the mixer with a new track selected does not ask for a refresh; opening the device
    // page does, and that is also when "Bass" is read.
    bridge->setScreenMode(ScreenMode::mix);
    EXPECT_FALSE(page.navigation().refreshNeeded);
    bridge->setScreenMode(ScreenMode::device);
    EXPECT_EQ(page.trackName(), "Bass");
    EXPECT_TRUE(page.navigation().refreshNeeded);
    EXPECT_EQ(bridge->screenMode, ScreenMode::device);
}

// The commands of one kind the Push received, in order.
std::vector<Bytes> sysexWithCommand(const std::vector<M>& all, std::initializer_list<std::uint8_t> commands) {
    std::vector<Bytes> out;
    for (const M& m : all) {
        // A message of another kind yields a null pointer and foreign sysex fails to parse; both
        // end as an empty optional. The bytes are therefore read through the pointer only when it
        // is set.
        const auto* s = m.as<M::Sysex>();
        const auto parsed = s ? PushSysex::parse(s->bytes) : std::nullopt;
        if (parsed && std::find(commands.begin(), commands.end(), parsed->command) != commands.end())
            out.push_back(s->bytes);
    }
    return out;
}

// Tests that decide themselves when the program starts.
using BridgeStartTest = BridgeScenario;

// The order on the wire: at connection the user's brightness and pad settings; at the link's
// set-up its palette, its default pad settings and every LED; then at once the user's pad
// settings again, which are the ones the Push keeps.
TEST_F(BridgeStartTest, TheUsersPadSettingsOutlastTheLinksDefaults) {
    // The file has to exist before the bridge starts, since the stored values are expected among
    // the first messages. Aftertouch mode 1 is poly, and the strip setting turned on gives 0x6C
    // where the link's default is 0x68.
    Settings stored;
    stored.ledBrightness = 90;
    stored.displayBrightness = 200;
    stored.aftertouchMode = 1;
    stored.touchStripModWheel = true;
    ASSERT_TRUE(SettingsFile::write(settingsPath, stored));
    startBridge();
    // Filters the whole history on every call, so later expectations include the earlier messages
    // and grow instead of starting afresh.
    const auto sent = [&] { return sysexWithCommand(pushDevice.all(), {0x06, 0x08, 0x1E, 0x17}); };

    const std::vector<Bytes> atConnection = {
        PushSysex::setLEDBrightness(90),
        PushSysex::setDisplayBrightness(200),
        PushSysex::setAftertouchMode(PushAftertouchMode::poly),
        PushSysex::setTouchStripConfig(0x6C),
    };
    // Stops 10 ms short of the link's set-up; the next 10 ms reach it exactly.
    run(PushDeviceIO::postConnectDelay - 10ms);
    EXPECT_EQ(sent(), atConnection);

    run(10ms);
    std::vector<Bytes> afterSetUp = atConnection;
    afterSetUp.insert(afterSetUp.end(),
                      {PushSysex::setAftertouchMode(PushAftertouchMode::channel), PushSysex::setTouchStripConfig(0x68),
                       PushSysex::setAftertouchMode(PushAftertouchMode::poly), PushSysex::setTouchStripConfig(0x6C)});
    EXPECT_EQ(sent(), afterSetUp);
    // Nothing of the set-up comes after them: every LED of it went out before.
    const auto& all = pushDevice.all();
    ASSERT_GE(all.size(), 2u);
    // Compares the last two messages of any kind, not the filtered list. Entries 6 and 7 are the
    // user's settings sent the second time, after the defaults at 4 and 5.
    EXPECT_EQ(std::vector(all.end() - 2, all.end()),
              (std::vector{M::sysex(afterSetUp[6]), M::sysex(afterSetUp[7])}));
    EXPECT_EQ(pushDevice.pads().size(), 64u);

    run(1s);
    EXPECT_EQ(sent(), afterSetUp);
}

TEST_F(BridgeStartTest, TheFirstLEDFrameWaitsForTheLinksSetUp) {
    startBridge();
    run(390ms);
    EXPECT_TRUE(pushDevice.pads().empty());
    run(50ms);
    EXPECT_EQ(pushDevice.pads().size(), 64u);
    // Each LED went out once: the link's set-up and the controller's frame did not both send it.
    const auto& all = pushDevice.all();
    // Pad LEDs are set with note-ons, so counting those for a single pad shows how often its
    // colour was sent.
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const M& m) {
                                const auto* n = m.as<M::NoteOn>();
                                return n && n->note == PushControl::padNote(0, 0);
                            }),
              1);
}

TEST_F(BridgeStartTest, CallbacksAndDelayedWorkDoNothingOnceTheBridgeIsGone) {
    startBridge(); // the link's set-up, which the bridge answers with the pad settings, is pending
    // The bridge is destroyed while its delayed work is still queued, and running the clock on
    // then lets that work come due without it.
    bridge.reset();
    run(1s);
    userPlays(M::controlChange(0, 64, 127));
    EXPECT_TRUE(logicApp.received("Push 3 Keys").empty());
    // A living bridge would have sent the user's aftertouch mode a third time after the set-up.
    EXPECT_EQ(sysexWithCommand(pushDevice.all(), {0x1E}).size(), 2u); // ours at connect, the link's default
}

} // namespace
} // namespace korvel::testing
