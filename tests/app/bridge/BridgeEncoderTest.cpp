// User stories of the encoders: faders with touch and release, V-Pots, tempo, jog, track
// colours and the setup page.
#include "BridgeScenario.h"

#include "app/shell/SettingsFile.h"
#include "core/color/TrackPalette.h"
#include "core/push/PushControl.h"

#include <functional>

namespace korvel::testing {
namespace {

using M = MIDIMessage;

// `delta` within −64…63, as the Push sends it.
M turn(PushEncoder e, int delta) {
    // Adding 128 first keeps the remainder from going negative, as it would in C++: −1 becomes
    // 127, −2 becomes 126 and 3 stays 3.
    return M::controlChange(0, rawValue(e), static_cast<std::uint8_t>((delta + 128) % 128));
}
// As Logic reads them: a note-on of velocity 0 is the note-off it means.
std::vector<std::string> hex(const std::vector<M>& messages) {
    std::vector<std::string> out;
    for (const M& m : messages) {
        const auto* on = m.as<M::NoteOn>();
        out.push_back(on && on->velocity == 0 ? M::noteOff(on->channel, on->note, 0).hexString() : m.hexString());
    }
    return out;
}
// Lets expected messages be written in braces and sends them through the same note-off rule as the
// received ones.
std::vector<std::string> hex(std::initializer_list<M> messages) {
    return hex(std::vector<M>(messages));
}

// The log of messages to the Mackie surface keeps growing, so mark() remembers its length and
// mcuSent() returns what came after. A test calls mark() again whenever earlier traffic should no
// longer count.
class BridgeEncoderTest : public BridgeScenario {
public:
    void SetUp() override {
        startWithLogic();
        run(4s); // the start-up probe is over
        mark();
    }
    void mark() {
        mcuMark = logicApp.mcuPresses().size();
        logicApp.clear("Push 3 Commands");
    }
    std::vector<M> mcuSent() const {
        std::vector<M> out;
        const auto& all = logicApp.mcuPresses();
        // Sysex is left out, so expectations need to list only notes, controllers and fader moves.
        for (std::size_t i = mcuMark; i < all.size(); ++i)
            if (!all[i].isSysex()) out.push_back(all[i]);
        return out;
    }
    // Plays Logic reporting a fader position. Marking after the settle drops whatever that report
    // made the bridge send.
    void logicFader(int strip, std::uint16_t value) {
        logicApp.sendMCU(M::pitchBend(static_cast<std::uint8_t>(strip), value).bytes());
        settle();
        mark();
    }
    // The answer depends on the clock: for a while after a turn it is the value sent, later the
    // one Logic last reported.
    std::uint16_t shownFader(int strip) const {
        return bridge->mixer().displayFader(strip, logicIO->mcu(), queue.clock().now());
    }
    const std::map<std::string, int>& trackColours() const { return bridge->strips().customColors(); }
    std::size_t mcuMark = 0;
};

TEST_F(BridgeEncoderTest, ATurnTouchesTheFaderMovesItAndLetsGoAfterThreeHundredFiftyMilliseconds) {
    struct Case {
        const char* story;
        PushEncoder encoder;
        int strip;
        std::uint16_t from;
        bool shift;
        int delta;
        std::uint16_t to;
    };
    // One detent is 160, or 24 with shift, and the result is held within 0 to 16383: 100 − 160
    // gives 0, 16300 + 480 gives 16383, and the master goes from 12288 to 11968.
    const std::vector<Case> cases = {
        {"one step up", PushEncoder::track3, 2, 0, false, 1, 160},
        {"one fine step with shift", PushEncoder::track3, 2, 0, true, 1, 24},
        {"down past the bottom", PushEncoder::track1, 0, 100, false, -1, 0},
        {"up past the top", PushEncoder::track8, 7, 16300, false, 3, 16383},
        {"the master fader", PushEncoder::master, 8, 12288, false, -2, 11968},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        logicFader(c.strip, c.from);
        bridge->shift = c.shift;
        userPlays(turn(c.encoder, c.delta));
        // Touch notes run from 104 for the first strip to 112 for the master, which is strip 8.
        const auto touch = static_cast<std::uint8_t>(104 + c.strip);
        const M position = M::pitchBend(static_cast<std::uint8_t>(c.strip), c.to);
        EXPECT_EQ(hex(mcuSent()), hex({M::noteOn(0, touch, 127), position}));
        EXPECT_EQ(shownFader(c.strip), c.to);
        // The two waits lie on either side of the 350 ms limit, at 340 and 360 ms after the turn.
        run(340ms);
        EXPECT_EQ(mcuSent().size(), 2u);
        run(20ms);
        EXPECT_EQ(hex(mcuSent()), hex({M::noteOn(0, touch, 127), position, M::noteOn(0, touch, 0)}));
        EXPECT_FALSE(bridge->mixer().touched(c.strip));
        EXPECT_EQ(shownFader(c.strip), c.to); // the value sent, until Logic's comes back
        // Logic does not echo the move in this test, so the shown value finally falls back to the
        // position it reported before the turn.
        run(2500ms);
        EXPECT_EQ(shownFader(c.strip), c.from);
    }
}

TEST_F(BridgeEncoderTest, TurnsCloseTogetherAreOneTouch) {
    userPlays(turn(PushEncoder::track1, 1));
    run(200ms);
    userPlays(turn(PushEncoder::track1, 2));
    // Now 540 ms after the first turn but 340 ms after the second. That no release has been sent
    // shows that each turn starts the wait anew; the positions add up, 160 and then 160 + 320 =
    // 480.
    run(340ms);
    EXPECT_EQ(hex(mcuSent()), hex({M::noteOn(0, 104, 127), M::pitchBend(0, 160), M::pitchBend(0, 480)}));
    run(20ms);
    EXPECT_EQ(hex(mcuSent()).back(), M::noteOff(0, 104, 0).hexString());
    ASSERT_TRUE(bridge->mixer().stripTurn());
    EXPECT_EQ(bridge->mixer().stripTurn()->strip, 0);
}

TEST_F(BridgeEncoderTest, OtherPagesTurnVPotsAndTheJogWheelJogs) {
    bridge->mixPage = MixPage::pan;
    userPlays(turn(PushEncoder::track4, -2));
    // Back on the volume page, so that the next encoder turns a V-Pot because of the device page
    // and not because of pan.
    bridge->mixPage = MixPage::volume;
    bridge->screenMode = ScreenMode::device;
    userPlays(turn(PushEncoder::track2, 1));
    userPlays(turn(PushEncoder::jog, 3));
    std::vector<M> expected = MCUModel::vpotTurn(3, -2);
    for (const auto& part : {MCUModel::vpotTurn(1, 1), MCUModel::jog(3)})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(hex(mcuSent()), hex(expected));
}

TEST_F(BridgeEncoderTest, WhatATrackEncoderTurnsDependsOnTheOverlayAndHeldSelect) {
    // Colours are stored by track name, so the strip is given one; without it an empty colour map
    // would say little.
    logicNames({"Bass", "Keys"});
    struct Case {
        const char* story;
        std::function<void(Bridge&)> setup;
        std::vector<M> toMCU;
    };
    // Encoder 2 works strip index 1: touch note 104 + 1, and one detent up from 0.
    const std::vector<M> fader = {M::noteOn(0, 105, 127), M::pitchBend(1, 160)};
    const std::vector<M> vpot = MCUModel::vpotTurn(1, 1);
    const std::vector<Case> cases = {
        {"the overview leaves the mixer's faders in reach", [](Bridge& b) { b.overlay = Overlay::overview; }, fader},
        {"select held over the overview is no colour choice",
         [](Bridge& b) {
             b.overlay = Overlay::overview;
             b.selectHeld = true;
         },
         fader},
        {"select held on the device page turns the parameter",
         [](Bridge& b) {
             b.screenMode = ScreenMode::device;
             b.selectHeld = true;
         },
         vpot},
        {"the scale page keeps its encoders", [](Bridge& b) { b.overlay = Overlay::scale; }, {}},
        {"the setup page keeps its encoders", [](Bridge& b) { b.overlay = Overlay::setup; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        bridge->overlay = Overlay::none;
        bridge->screenMode = ScreenMode::mix;
        bridge->selectHeld = false;
        c.setup(*bridge);
        // Long enough for the shown fader to return to Logic's 0 as well, so each fader case can
        // expect 160 again rather than a running total.
        run(3s); // any earlier touch is let go
        mark();
        userPlays(turn(PushEncoder::track2, 1));
        EXPECT_EQ(hex(mcuSent()), hex(c.toMCU));
        EXPECT_TRUE(trackColours().empty());
        EXPECT_EQ(bridge->strips().colorDetents()[1], 0); // nor a step towards one
    }
}

TEST_F(BridgeEncoderTest, TheTempoEncoderIsLogicsWhileItSendsClockElseThePushsToo) {
    userPlays(turn(PushEncoder::tempo, 1));
    EXPECT_EQ(bridge->tempoTracker().bpm(), 121);
    ASSERT_TRUE(bridge->notices().headerHint());
    EXPECT_EQ(bridge->notices().headerHint()->text, "Tempo knob → Logic (Commands CC 20) · Push tempo 121 BPM");
    EXPECT_EQ(logicApp.received("Push 3 Commands"), std::vector{M::controlChange(15, 20, 1)});

    // A single clock byte is enough for the bridge to treat the tempo as Logic's. From then on a
    // turn leaves the Push's own tempo at 121, but the command still goes out, with −1 sent as
    // 127.
    service->sendTo(service->findDestination("Push 3 Clock").value_or(0), Bytes{0xF8}); // Logic's clock runs
    settle();
    userPlays(turn(PushEncoder::tempo, -1));
    EXPECT_EQ(bridge->tempoTracker().bpm(), 121);
    EXPECT_EQ(bridge->notices().headerHint()->text, "Tempo 121 BPM");
    EXPECT_EQ(logicApp.received("Push 3 Commands").back(), M::controlChange(15, 20, 127));
}

TEST_F(BridgeEncoderTest, ThreeDetentsWithSelectHeldStepTheTrackColour) {
    logicNames({"Bass"});
    bridge->selectHeld = true;
    for (int i = 0; i < 2; ++i)
        userPlays(turn(PushEncoder::track1, 1));
    EXPECT_TRUE(trackColours().empty());
    // Plain addition would stand at −1 after two steps up and three down. A count that restarts on
    // reversal reaches −3 on the third and steps the colour once.
    userPlays(turn(PushEncoder::track1, -1)); // reversing starts again from zero
    userPlays(turn(PushEncoder::track1, -1));
    EXPECT_TRUE(trackColours().empty());
    userPlays(turn(PushEncoder::track1, -1));
    const int last = TrackPalette::step(std::nullopt, -1);
    EXPECT_EQ(trackColours(), (std::map<std::string, int>{{"Bass", last}}));
    EXPECT_EQ(bridge->notices().headerHint()->text, "Bass: " + std::string(TrackPalette::name(last)));
    EXPECT_TRUE(mcuSent().empty());

    // The hint from the colour step is removed so that the next check sees whether the button on
    // strip 2 raises one. Select is still held, which makes the lower screen buttons clear
    // colours.
    bridge->notices().clearHint();
    userPlays(M::controlChange(0, PushControl::screenBottomCC(1), 127)); // strip 2 has no colour
    EXPECT_FALSE(bridge->notices().headerHint());
    userPlays(M::controlChange(0, PushControl::screenBottomCC(0), 127));
    EXPECT_TRUE(trackColours().empty());
    EXPECT_EQ(bridge->notices().headerHint()->text, "Bass: automatic colour");
    // Saving is delayed, so the clock has to run on before the file is read; by then it must hold
    // the removal as well.
    run(1100ms);
    const auto saved = SettingsFile::read(settingsPath);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->trackColors.empty());
}

TEST_F(BridgeEncoderTest, TheSetupPageSettingsStayInRangeAndReachThePush) {
    bridge->overlay = Overlay::setup;
    // Takes the last message of any kind, so a setting passes only if nothing followed it; the
    // empty sysex stands in when nothing was received.
    auto lastSysex = [&] {
        const auto& all = pushDevice.all();
        return all.empty() ? M::sysex({}) : all.back();
    };
    userPlays(turn(PushEncoder::track1, 5));
    EXPECT_EQ(bridge->setup().ledBrightness(), 127);
    EXPECT_EQ(lastSysex(), M::sysex(PushSysex::setLEDBrightness(127)));
    // Forty turns of −10 go far below any brightness, and the value stops at 10, not at 0.
    for (int i = 0; i < 40; ++i)
        userPlays(turn(PushEncoder::track2, -10));
    EXPECT_EQ(bridge->setup().displayBrightness(), 10);
    EXPECT_EQ(lastSysex(), M::sysex(PushSysex::setDisplayBrightness(10)));
    userPlays(turn(PushEncoder::track3, 1));
    userPlays(turn(PushEncoder::track3, 1));
    userPlays(turn(PushEncoder::track3, 1));
    EXPECT_EQ(bridge->notePads().aftertouchMode(), PushAftertouchMode::mpe);
    // One step back from mpe is poly at once, so no surplus steps are waiting to be undone.
    userPlays(turn(PushEncoder::track3, -1));
    EXPECT_EQ(bridge->notePads().aftertouchMode(), PushAftertouchMode::poly);
    userPlays(turn(PushEncoder::track4, 1));
    EXPECT_EQ(lastSysex(), M::sysex(PushSysex::setTouchStripConfig(0x6C)));
    // Four turns of −60 ask for 240 BPM less; the tempo stops at 20.
    for (int i = 0; i < 4; ++i)
        userPlays(turn(PushEncoder::track5, -60));
    EXPECT_EQ(bridge->tempoTracker().bpm(), 20);
    userPlays(turn(PushEncoder::track8, 1));
    // The override is an optional, so comparing it with true or false also fails when it is not
    // set.
    EXPECT_EQ(bridge->sessionGrid().orientationOverride(), true);
    userPlays(turn(PushEncoder::track8, 1));
    userPlays(turn(PushEncoder::track8, 1));
    EXPECT_EQ(bridge->sessionGrid().orientationOverride(), false);
    EXPECT_FALSE(bridge->sessionGrid().orientation().tracksAsRows);
    EXPECT_TRUE(mcuSent().empty());
}

} // namespace
} // namespace korvel::testing
