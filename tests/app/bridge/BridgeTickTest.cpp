// User stories of the heartbeat: notifications expiring, the Logic probe and the test port.
#include "BridgeScenario.h"

#include "core/logic/MCUButton.h"

namespace korvel::testing {
namespace {

using M = MIDIMessage;

class BridgeTickTest : public BridgeScenario {
protected:
    // Complete presses of SMPTE/BEATS that Logic has seen.
    long probePresses() {
        const auto& all = logicApp.mcuPresses();
        return std::count(all.begin(), all.end(), M::noteOn(0, rawValue(MCUModel::Button::smpteBeats), 127));
    }
    LogCapture log;
};

TEST_F(BridgeTickTest, TicksThirtyTimesASecondFromTheStart) {
    startBridge();
    EXPECT_EQ(bridge->frame, 1); // the first firing is at once
    run(1s);
    EXPECT_EQ(bridge->frame, 31);
}

TEST_F(BridgeTickTest, PagesAreBuiltOnlyWhileSomethingShowsThem) {
    screen.showing = false;
    startBridge();
    run(1s);
    EXPECT_TRUE(screen.pages.empty());
    screen.showing = true;
    run(frameStep);
    EXPECT_EQ(screen.pages.size(), 1u);
}

TEST_F(BridgeTickTest, ANotificationDisappearsAtTheFirstTickAfterItsTime) {
    startBridge();
    bridge->notify("hello", 1s);
    bridge->hint("header", 2s);
    run(990ms);
    EXPECT_TRUE(bridge->notices().notification());
    run(50ms);
    EXPECT_FALSE(bridge->notices().notification());
    EXPECT_TRUE(bridge->notices().headerHint());
    run(1s);
    EXPECT_FALSE(bridge->notices().headerHint());
}

TEST_F(BridgeTickTest, NoProbeBeforeLogicHasConnectedTheSurface) {
    startBridge();
    bridge->probeLogic("test port");
    run(20s); // idle long enough for the periodic probe too
    EXPECT_EQ(probePresses(), 0);
    EXPECT_FALSE(bridge->logicProbe().listening());
}

TEST_F(BridgeTickTest, AProbePressesTwiceEightTenthsApartAndLearnsThatLogicListens) {
    startWithLogic();
    bridge->probeLogic("startup");
    settle();
    EXPECT_EQ(probePresses(), 1);
    bridge->probeLogic("test port"); // one at a time
    settle();
    EXPECT_EQ(probePresses(), 1);
    run(790ms);
    EXPECT_EQ(probePresses(), 1);
    EXPECT_TRUE(bridge->logicProbe().active());
    run(10ms);
    EXPECT_EQ(probePresses(), 2); // Logic's time display is back where it was
    EXPECT_EQ(bridge->logicProbe().listening(), true);
    EXPECT_EQ(log.count("Logic input probe (startup): Logic is listening"), 1u);

    bridge->probeLogic("test port"); // still listening: nothing new to say
    run(1s);
    EXPECT_EQ(log.count("Logic is listening"), 1u);
}

TEST_F(BridgeTickTest, WhileLogicIsDeafEveryInputAfterAProbeStartsAnother) {
    startWithLogic();
    logicApp.listening = false;
    userPlays(M::controlChange(0, 64, 127)); // not probed yet: no probe
    EXPECT_EQ(probePresses(), 0);
    bridge->probeLogic("test port");
    run(800ms);
    EXPECT_EQ(bridge->logicProbe().listening(), false);
    EXPECT_EQ(log.count("Logic input probe (test port): NO ANSWER — Logic is not reading the Push3 MCU input"), 1u);

    for (int i = 0; i < 20; ++i) { // the user keeps playing for two seconds
        userPlays(M::controlChange(0, 64, i % 2 ? 0 : 127));
        run(100ms);
    }
    EXPECT_EQ(log.count("Logic input probe (input while not listening): NO ANSWER"), 2u);

    logicApp.listening = true;
    run(800ms);
    userPlays(M::controlChange(0, 64, 0));
    run(800ms);
    EXPECT_EQ(bridge->logicProbe().listening(), true);
    EXPECT_EQ(log.count("Logic input probe (input while not listening): Logic is listening"), 1u);
}

TEST_F(BridgeTickTest, AnIdlePushIsProbedEveryMinuteOrEveryTenSecondsWhileLogicIsDeaf) {
    startWithLogic();
    run(4s, frameStep); // the start-up probe, three seconds after the handshake
    EXPECT_EQ(probePresses(), 2);
    run(58900ms, frameStep); // idle since 15 s, but the last probe is not a minute old
    EXPECT_EQ(probePresses(), 2);
    run(300ms, frameStep);
    EXPECT_EQ(probePresses(), 3);

    logicApp.listening = false;
    run(61s, frameStep); // the next periodic probe finds Logic deaf
    EXPECT_EQ(bridge->logicProbe().listening(), false);
    const long before = probePresses();
    run(8s, frameStep);
    EXPECT_EQ(probePresses(), before);
    run(1200ms, frameStep); // ten seconds after the last
    EXPECT_EQ(probePresses(), before + 1);

    userPlays(MIDIMessage::controlChange(0, 64, 0)); // the user is back: the idle probe waits again
    run(800ms, frameStep);
    const long afterInput = probePresses();
    run(14s, frameStep);
    EXPECT_EQ(probePresses(), afterInput);
}

TEST_F(BridgeTickTest, TheTestPortProbesOrPlaysThePush) {
    logicIO->enableTestPort = true;
    logicIO->onTestInput = [this](const std::vector<M>& batch) { bridge->handleTestInput(batch); };
    startWithLogic();
    const MIDIRef testPort = service->findDestination("Push 3 Test Input").value_or(0);
    ASSERT_NE(testPort, 0u);

    service->sendTo(testPort, Bytes{0xF0, 0x7D, 0x50, 0xF7});
    settle();
    EXPECT_EQ(probePresses(), 1);
    run(800ms);
    EXPECT_EQ(log.count("Logic input probe (test port): Logic is listening"), 1u);

    bridge->userMode = true; // so that a pad shows on the keys port before the note pads exist
    service->sendTo(testPort, M::noteOn(0, 36, 100).bytes());
    settle();
    EXPECT_EQ(logicApp.received("Push 3 Keys"), std::vector{M::noteOn(0, 36, 100)});
}

TEST_F(BridgeTickTest, ShutdownStopsTheTickReleasesHeldNotesAndHandsThePushBack) {
    startBridge();
    bridge->handlePad(0, 0, 100, true);
    bridge->handlePad(1, 0, 90, true);
    const auto c = static_cast<std::uint8_t>(*bridge->notePads().noteLayout().info(0, 0).note);
    const auto d = static_cast<std::uint8_t>(*bridge->notePads().noteLayout().info(1, 0).note);
    logicApp.clear("Push 3 Keys");
    bridge->shutdown();
    EXPECT_EQ(logicApp.received("Push 3 Keys"), (std::vector{M::noteOff(0, c, 0), M::noteOff(0, d, 0)}));
    EXPECT_FALSE(bridge->notePads().isHeld(0, 0) || bridge->notePads().isHeld(1, 0));
    settle();
    EXPECT_EQ(pushDevice.mode(), PushMIDIMode::live);
    const long long frames = bridge->frame;
    run(1s);
    EXPECT_EQ(bridge->frame, frames);
}

// Quit just after the Push connected: the pad settings and the audio restore still due from the
// connection must not reach a Push already handed back to Live.
TEST_F(BridgeTickTest, AShutdownJustAfterConnectingLeavesThePushInLiveMode) {
    startBridge();
    run(100ms);
    bridge->shutdown();
    settle();
    const std::size_t handedBack = pushDevice.all().size();
    run(2s);
    EXPECT_EQ(pushDevice.all().size(), handedBack);
    EXPECT_EQ(pushDevice.all().back(), M::sysex(PushSysex::setMIDIMode(PushMIDIMode::live)));
}

// A bridge replaced by another on the same running links: what it had scheduled (a fader's
// release, a settings save, its tick) never runs, and the new bridge serves the Push at once.
TEST_F(BridgeTickTest, ARetiredBridgeLeavesTheRunningLinksToTheOneThatTakesOver) {
    startWithLogic();
    run(1s);
    userPlays(M::controlChange(0, 71, 1));  // track 1's fader touched, let go 0.35 s later
    userPlays(M::controlChange(0, 54, 127)); // Octave Down: a save a second later
    const std::shared_ptr<Bridge> retired = bridge;
    retired->retire();
    bridge = Bridge::create(client, *device, *logicIO, queue, &screen, settingsPath);
    bridge->startOnRunningLinks();
    settle();
    EXPECT_EQ(bridge->frame, 1);
    run(2s);
    EXPECT_EQ(retired->frame, 31); // as it was when retired
    const auto& presses = logicApp.mcuPresses();
    EXPECT_EQ(std::count(presses.begin(), presses.end(), M::noteOff(0, 0x68, 0)), 0); // never let go
    EXPECT_FALSE(std::filesystem::exists(settingsPath));
    // The Mackie announce and the new tick; the link's poll stopped once the Push was identified.
    EXPECT_EQ(queue.pendingCount(), 2u);
    userPlays(M::controlChange(0, 71, 1));
    EXPECT_EQ(std::count(presses.begin(), presses.end(), M::noteOn(0, 0x68, 127)), 2);
}

} // namespace
} // namespace korvel::testing
