// User stories of the Push's buttons: what a press (or a hold) sends to Logic and how the
// controller's modes follow.
#include "BridgeScenario.h"

#include "core/logic/MCUButton.h"
#include "core/push/PushAudio.h"
#include "core/push/PushControl.h"

#include <functional>
#include <optional>

namespace korvel::testing {
namespace {

using M = MIDIMessage;
using B = PushButton;
using MB = MCUModel::Button;

// Presses Push buttons through the bridge and compares what reaches Logic's control surface,
// command and Launchpad ports, along with the pages, pad modes and messages that follow. Expected
// traffic is written as message lists and compared as hex text. Every test begins after the
// start-up exchange, and `mark` sets the point from which traffic counts, so it has to be called
// after any preparation that sends something. Holds, delayed releases and expiring messages depend
// on the simulated clock, which the tests move on explicitly.
M press(B b, bool down = true) {
    return M::controlChange(0, rawValue(b), down ? 127 : 0);
}
// Takes both edges, as `upper` does, because on the mixer the time between them decides what a
// lower button does.
M lower(int i, bool down = true) {
    return M::controlChange(0, PushControl::screenBottomCC(i), down ? 127 : 0);
}
M upper(int i, bool down = true) {
    return M::controlChange(0, PushControl::screenTopCC(i), down ? 127 : 0);
}
// Logic gets the whole list on the Push button's down edge: the case of play while playing sends
// no release and still expects all of it.
std::vector<M> click(MB b) {
    return MCUModel::press(b);
}
std::vector<M> join(std::initializer_list<std::vector<M>> parts) {
    std::vector<M> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
// As Logic reads them: the parser takes a note-on of velocity 0 for the note-off it means.
std::vector<std::string> hex(const std::vector<M>& messages) {
    std::vector<std::string> out;
    for (const M& m : messages) {
        const auto* on = m.as<M::NoteOn>();
        out.push_back(on && on->velocity == 0 ? M::noteOff(on->channel, on->note, 0).hexString() : m.hexString());
    }
    return out;
}
// The release is a note-on with velocity 0, which `hex` turns into a note-off, so it matches
// either form on the receiving side.
M note(std::uint8_t n, bool down) {
    return M::noteOn(0, n, down ? 127 : 0);
}

// Records traffic from a movable mark, so one test can check several presses in turn.
class BridgeButtonTest : public BridgeScenario {
protected:
    void SetUp() override {
        startWithLogic();
        run(4s); // the start-up probe is over
        mark();
    }
    // Forgets what was sent so far.
    void mark() {
        // The surface's log is never emptied, so its length is remembered and `mcuSent` starts
        // reading there. The other two ports are simply cleared.
        mcuMark = logicApp.mcuPresses().size();
        logicApp.clear("Push 3 Commands");
        logicApp.clear("LPProMK3 DAW");
    }
    // The surface's messages to Logic since the mark, without the handshake's.
    std::vector<M> mcuSent() const {
        std::vector<M> out;
        const auto& all = logicApp.mcuPresses();
        for (std::size_t i = mcuMark; i < all.size(); ++i)
            if (!all[i].isSysex()) out.push_back(all[i]);
        return out;
    }
    void plays(std::initializer_list<M> messages) {
        for (const M& m : messages)
            userPlays(m);
    }
    // Asks with the current simulated time, since the user's own choice is shown only for a
    // limited while.
    bool armLit(int strip) const {
        return bridge->strips().armLit(strip, logicIO->mcu(), queue.clock().now());
    }
    bool shownSelected(int strip) {
        return bridge->strips().shownSelected(strip, logicIO->mcu(), queue.clock().now());
    }
    // The strip the user's selection shows on, while it is pending.
    std::optional<int> selecting() const {
        const auto& pending = bridge->strips().pendingSelect();
        // A pending selection can still be stored after its time is up, so the deadline is checked
        // here as well.
        if (!pending || pending->until <= queue.clock().now()) return std::nullopt;
        return pending->strip;
    }
    std::size_t mcuMark = 0;
};

// Each case checks all three ports, so an empty list states that nothing may arrive there.
TEST_F(BridgeButtonTest, ButtonsPressLogicsSurfaceOrSendCommands) {
    struct Case {
        const char* story;
        std::function<void(BridgeButtonTest&)> setup;
        std::vector<M> played;
        std::vector<M> toMCU, toCommands, toLaunchpad;
    };
    // Lights the play LED from Logic's side, which is how the bridge learns that the transport is
    // running.
    const auto playing = [](BridgeButtonTest& t) {
        t.logicApp.sendMCU({0x90, 94, 0x7F});
        t.settle();
    };
    const auto sessionMode = [](bool tracksAsRows) {
        // Captures the flag by value, because the inner function runs long after this call has
        // returned.
        return [tracksAsRows](BridgeButtonTest& t) {
            t.bridge->padMode = PadMode::session;
            t.bridge->sessionGrid().setOrientation(GridOrientation{tracksAsRows});
        };
    };
    // A case can't leave `setup` empty: calling an empty std::function throws.
    const auto nothing = [](BridgeButtonTest&) {};
    // Shift is itself sent to Logic as note 0x46, so shifted cases expect it around the click.
    // Commands send their 127 and 0 together on the press, as the tap tempo case without a release
    // shows. In session mode the Launchpad messages follow the button's edges instead: a press
    // alone gives only the 127. Left is controller 91 with tracks as columns, 80 with tracks as
    // rows, and 90 with shift held.
    const std::vector<Case> cases = {
        {"play while stopped", nothing, {press(B::play), press(B::play, false)}, click(MB::play), {}, {}},
        {"play while playing stops", playing, {press(B::play)}, click(MB::stop), {}, {}},
        {"shift and play toggles the cycle", nothing, {press(B::shift), press(B::play), press(B::shift, false)},
         join({{note(0x46, true)}, click(MB::cycle), {note(0x46, false)}}), {}, {}},
        {"metronome", nothing, {press(B::metronome)}, click(MB::click), {}, {}},
        {"undo", nothing, {press(B::undo)}, click(MB::undo), {}, {}},
        {"d-pad centre enters", nothing, {press(B::dpadCenter)}, click(MB::enter), {}, {}},
        {"automation", nothing, {press(B::automate)}, click(MB::autoTouch), {}, {}},
        {"jog press zooms", nothing, {press(B::jogPress)}, click(MB::zoom), {}, {}},
        {"master encoder press resets the master fader", nothing, {press(B::masterEncoderPress)},
         MCUModel::faderMove(8, 0x3000, true, true), {}, {}},
        {"page right on the mixer banks", nothing, {press(B::pageRight)}, click(MB::bankRight), {}, {}},
        {"page right on the device page moves the cursor", [](BridgeButtonTest& t) { t.bridge->screenMode = ScreenMode::device; },
         {press(B::pageRight)}, click(MB::cursorRight), {}, {}},
        {"arrows in note mode", nothing, {press(B::left), press(B::left, false)}, click(MB::cursorLeft), {}, {}},
        {"a command button; its release sends nothing", nothing, {press(B::duplicate), press(B::duplicate, false)}, {},
         {M::controlChange(15, 4, 127), M::controlChange(15, 4, 0)}, {}},
        {"tap tempo is a quiet command", nothing, {press(B::tapTempo)}, {},
         {M::controlChange(15, 9, 127), M::controlChange(15, 9, 0)}, {}},
        {"left in session mode scrolls the grid and the mixer", sessionMode(false), {press(B::left), press(B::left, false)},
         click(MB::channelLeft), {}, {M::controlChange(0, 91, 127), M::controlChange(0, 91, 0)}},
        {"left with tracks as rows", sessionMode(true), {press(B::left)}, click(MB::channelLeft), {},
         {M::controlChange(0, 80, 127)}},
        {"delete in session mode clears", sessionMode(true), {press(B::delete_), press(B::delete_, false)}, {}, {},
         {M::controlChange(0, 60, 127), M::controlChange(0, 60, 0)}},
        {"shift-left in session mode is the cursor", sessionMode(false),
         {press(B::shift), press(B::left), press(B::left, false), press(B::shift, false)},
         join({{note(0x46, true)}, click(MB::cursorLeft), {note(0x46, false)}}), {},
         {M::controlChange(0, 90, 127), M::controlChange(0, 90, 0)}},
        {"stop clip in session mode", sessionMode(false), {press(B::stopClip), press(B::stopClip, false)}, {}, {},
         {M::controlChange(0, 8, 127), M::controlChange(0, 8, 0)}},
        {"stop clip with shift stops the transport", nothing,
         {press(B::shift), press(B::stopClip), press(B::stopClip, false), press(B::shift, false)},
         join({{note(0x46, true)}, click(MB::stop), {note(0x46, false)}}), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        // Puts back the pads, the page and the play LED that an earlier case may have changed. The
        // grid's orientation isn't put back, so every session case sets its own.
        bridge->padMode = PadMode::note;
        bridge->screenMode = ScreenMode::mix;
        logicApp.sendMCU({0x90, 94, 0x00});
        settle();
        c.setup(*this);
        // Has to follow the setup, or traffic caused by preparing the case would count as the
        // buttons' own.
        mark();
        for (const M& m : c.played)
            userPlays(m);
        EXPECT_EQ(hex(mcuSent()), hex(c.toMCU));
        EXPECT_EQ(hex(logicApp.received("Push 3 Commands")), hex(c.toCommands));
        EXPECT_EQ(hex(logicApp.received("LPProMK3 DAW")), hex(c.toLaunchpad));
    }
}

TEST_F(BridgeButtonTest, ModeButtonsChangeThePagesAndPads) {
    // The same button goes round: the first press switches the pads to session, the second opens
    // the overview and the third closes it.
    plays({press(B::session)});
    EXPECT_EQ(bridge->padMode, PadMode::session);
    plays({press(B::session)});
    EXPECT_EQ(bridge->overlay, Overlay::overview);
    plays({press(B::session)});
    EXPECT_EQ(bridge->overlay, Overlay::none);
    plays({press(B::note), press(B::scale)});
    EXPECT_EQ(bridge->padMode, PadMode::note);
    EXPECT_EQ(bridge->overlay, Overlay::scale);
    // Mix closes the scale page, which would otherwise stay over the mixer.
    plays({press(B::mix)});
    EXPECT_EQ(bridge->overlay, Overlay::none);

    plays({press(B::layout)});
    EXPECT_EQ(bridge->notePads().noteLayout().layout, NoteLayout::Kind::drum16);
    plays({press(B::layout), press(B::layout)});
    EXPECT_EQ(bridge->notePads().noteLayout().layout, NoteLayout::Kind::melodic);

    plays({press(B::octaveUp)});
    EXPECT_EQ(bridge->notePads().noteLayout().octave, 4);
    ASSERT_TRUE(bridge->notices().headerHint());
    // The octave shown is two below the stored one, so a stored 4 reads as 2.
    EXPECT_EQ(bridge->notices().headerHint()->text, "Octave 2");
    // Ten steps down from 4 would end at -6; the layout stops at -2.
    for (int i = 0; i < 10; ++i)
        plays({press(B::octaveDown)});
    EXPECT_EQ(bridge->notePads().noteLayout().octave, -2);

    plays({press(B::sets)});
    ASSERT_TRUE(bridge->notices().notification());
    EXPECT_EQ(bridge->notices().notification()->text, "sets is not mapped");

    plays({upper(2)});
    EXPECT_EQ(bridge->mixPage, MixPage::send);
    // The sixth upper button selects no mix page, so the page chosen before has to stay.
    plays({upper(5)});
    EXPECT_EQ(bridge->mixPage, MixPage::send);
}

TEST_F(BridgeButtonTest, TheDeviceButtonOnTheDevicePageRequestsAgainOrSwitchesToTheInstrument) {
    // That the second press asks for the inserts again is shown by the page's own test.
    plays({press(B::device)});
    EXPECT_EQ(bridge->screenMode, ScreenMode::device);
    plays({press(B::device)});
    EXPECT_EQ(bridge->screenMode, ScreenMode::device);
    EXPECT_TRUE(bridge->devicePage().navigation().refreshNeeded);
    // The second press only marks the page for a refresh; at this moment nothing has gone to Logic
    // yet.
    EXPECT_TRUE(mcuSent().empty());

    plays({press(B::shift)});
    // Set after the shift press, so shift's own note isn't among the messages compared. Shift then
    // stays down for the rest of the test.
    mark();
    plays({press(B::device)});
    EXPECT_TRUE(bridge->devicePage().instrumentView());
    EXPECT_EQ(hex(mcuSent()), hex(click(MB::instrument)));
    plays({press(B::device)});
    EXPECT_FALSE(bridge->devicePage().instrumentView());
    // With Shift held the upper buttons are Logic's V-Pot pushes, on both edges.
    plays({upper(3), upper(3, false)});
    // The list has one instrument click for two presses of Device, so leaving the instrument view
    // sends nothing. The V-Pot push is note 32 + 3 = 35.
    EXPECT_EQ(hex(mcuSent()), hex(join({click(MB::instrument), {note(35, true), note(35, false)}})));
}

TEST_F(BridgeButtonTest, ALowerButtonSelectsOnAShortPressAndArmsOnAHold) {
    logicNames({"Kick", "Snare", "Vox"});
    plays({lower(2)});
    // 300 ms still counts as a short press, while the 400 ms below is already a hold, so the limit
    // lies between the two.
    run(300ms);
    plays({lower(2, false)});
    // Select is note 24 + strip, here 26, and nothing but that pair may be sent: a short press
    // must not arm.
    EXPECT_EQ(hex(mcuSent()), hex((std::vector{note(26, true), note(26, false)})));
    ASSERT_TRUE(bridge->strips().pendingSelect());
    EXPECT_EQ(bridge->strips().pendingSelect()->strip, 2);
    EXPECT_TRUE(shownSelected(2));

    mark();
    plays({lower(1)});
    run(400ms);
    // Arm is the strip's own number, here 1. It goes out while the finger is still down, and its
    // release is timed by the bridge, not by the user letting go.
    EXPECT_EQ(hex(mcuSent()), hex((std::vector{note(1, true)}))); // arm pressed, released 0.12 s later
    run(120ms);
    plays({lower(1, false)});
    // Letting go after a hold adds nothing; a select here would be note 25.
    EXPECT_EQ(hex(mcuSent()), hex((std::vector{note(1, true), note(1, false)})));
    EXPECT_TRUE(armLit(1)); // shown armed at once

    // Logic ignores the toggle: after 3 s the user is told.
    run(3100ms);
    EXPECT_FALSE(armLit(1));
    ASSERT_TRUE(bridge->notices().notification());
    EXPECT_EQ(bridge->notices().notification()->text, "Snare can't be armed for recording");
}

TEST_F(BridgeButtonTest, WithMuteHeldALowerButtonMutesThatStrip) {
    logicNames({"Kick", "Snare"});
    plays({press(B::mute), lower(1), lower(1, false), press(B::mute, false)});
    // Mute is note 16 + strip, here 17. Holding the Mute button sends nothing of its own, and
    // releasing the lower button must not select the strip as well.
    EXPECT_EQ(hex(mcuSent()), hex((std::vector{note(17, true), note(17, false)})));
    EXPECT_FALSE(bridge->strips().pendingSelect());
}

// Away from the plain mixer there is no choice between press and hold to wait for, so the messages
// must be there before the button is released.
TEST_F(BridgeButtonTest, AModifierOrAPageOffTheMixerMakesALowerButtonActOnItsPress) {
    struct Case {
        const char* story;
        std::function<void(Bridge&)> setup;
        std::vector<M> toMCU, toLaunchpad;
        std::optional<int> selecting;
    };
    const auto stopClipInSession = [](bool tracksAsRows) {
        return [tracksAsRows](Bridge& b) {
            b.padMode = PadMode::session;
            // Sets the held flag directly, so no traffic of the Stop Clip button itself gets into
            // the comparison.
            b.stopClipHeld = true;
            b.sessionGrid().setOrientation(GridOrientation{tracksAsRows});
        };
    };
    // All cases use strip 2, so the note tells the action: 2 arms, 8 + 2 = 10 solos and 24 + 2 =
    // 26 selects. In the session cases the track's stop goes to the Launchpad port, with a
    // controller that depends on the orientation.
    const std::vector<Case> cases = {
        {"shift arms: pressed now, released later", [](Bridge& b) { b.shift = true; }, {note(2, true)}, {}, {}},
        {"solo held solos the strip", [](Bridge& b) { b.soloHeld = true; }, {note(10, true), note(10, false)}, {}, {}},
        {"on the scale page a press selects at once", [](Bridge& b) { b.overlay = Overlay::scale; },
         {note(26, true), note(26, false)}, {}, 2},
        {"stop clip held while playing notes selects at once", [](Bridge& b) { b.stopClipHeld = true; },
         {note(26, true), note(26, false)}, {}, 2},
        {"the setup page's lower buttons are its own", [](Bridge& b) { b.overlay = Overlay::setup; }, {}, {}, {}},
        {"stop clip held in session stops the track, tracks as columns", stopClipInSession(false), {},
         {M::controlChange(0, 103, 127), M::controlChange(0, 103, 0)}, {}},
        {"stop clip held in session stops the track, tracks as rows", stopClipInSession(true), {},
         {M::controlChange(0, 69, 127), M::controlChange(0, 69, 0)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        bridge->shift = bridge->soloHeld = bridge->stopClipHeld = false;
        bridge->padMode = PadMode::note;
        bridge->overlay = Overlay::none;
        // The wait also lets the shift case's delayed arm release go out before the next `mark`;
        // otherwise it would be counted in the following case.
        run(3100ms); // an earlier case's selection is no longer shown
        c.setup(*bridge);
        mark();
        plays({lower(2)});
        EXPECT_EQ(hex(mcuSent()), hex(c.toMCU)); // no wait to tell a press from a hold
        plays({lower(2, false)});
        EXPECT_EQ(hex(mcuSent()), hex(c.toMCU)); // and the release adds nothing
        EXPECT_EQ(hex(logicApp.received("LPProMK3 DAW")), hex(c.toLaunchpad));
        EXPECT_EQ(selecting(), c.selecting);
    }
}

TEST_F(BridgeButtonTest, SelectingATrackOnTheDevicePageShowsItFromItsFirstInsert) {
    logicNames({"Kick", "Snare", "Vox", "Bass", "Keys", "Pad"});
    bridge->screenMode = ScreenMode::device;
    // Logic shows the selected track's insert chain; the user picks the third insert.
    const DevicePage& page = bridge->devicePage();
    // The two rows give the slot names and the plug-ins in them; the page needs this content
    // before an upper button can pick an insert.
    logicApp.showCells(false, {"Ins1", "Ins2", "Ins3", "Ins4", "Ins5", "Ins6", "Ins7", "Ins8"});
    logicApp.showCells(true, {"EQ", "Comp", "Chorus", "--", "--", "--", "--", "--"});
    settle();
    plays({upper(2)});
    // Slots count from 1 and buttons from 0, so button 2 picks slot 3.
    ASSERT_EQ(page.navigation().wantedSlot, 3);
    ASSERT_FALSE(page.navigation().refreshNeeded);
    // No release is played: on this page the press alone selects the track.
    plays({lower(4)});
    EXPECT_EQ(hex(mcuSent()), hex((std::vector{note(28, true), note(28, false)})));
    // The new track has its own chain, so the slot goes back to 1 and the old content is marked
    // for a refresh. The name changes at once, without waiting for Logic.
    EXPECT_EQ(page.navigation().wantedSlot, 1);
    EXPECT_EQ(page.trackName(), "Keys");
    EXPECT_TRUE(page.navigation().refreshNeeded);
    EXPECT_EQ(page.lastAssignmentPress(), queue.clock().now());
    ASSERT_TRUE(bridge->strips().pendingSelect());
    EXPECT_EQ(bridge->strips().pendingSelect()->strip, 4);

    // The instrument view stays on the instrument of whatever track is selected.
    plays({upper(2)});
    ASSERT_EQ(page.navigation().wantedSlot, 3);
    plays({press(B::shift), press(B::device), press(B::shift, false)});
    ASSERT_TRUE(page.instrumentView());
    plays({lower(5), lower(5, false)});
    // In the instrument view the selection still goes ahead, but the slot and the name taken from
    // the insert view stay as they were.
    EXPECT_EQ(page.navigation().wantedSlot, 3);
    EXPECT_EQ(page.trackName(), "Keys");
    EXPECT_EQ(bridge->strips().pendingSelect()->strip, 5);
}

TEST_F(BridgeButtonTest, ButtonsWithNothingToSendTellTheUser) {
    // Puts the fader at 16383, the top of its 14-bit range, which the master case reads as +6.0
    // dB.
    logicApp.sendMCU(M::pitchBend(8, 16383).bytes()); // Logic's master fader at the top
    settle();
    struct Case {
        const char* story;
        std::function<void(Bridge&)> setup;
        B button;
        bool notice; // a notification rather than a header hint
        std::string text;
        Duration shown;
    };
    const auto nothing = [](Bridge&) {};
    // The tempo case without a clock has to come first, because the next one leaves a tempo and a
    // clock tick in the tracker. A tick 900 ms old still counts as Logic's clock, and 97.6 is
    // shown rounded to 98.
    const std::vector<Case> cases = {
        {"tempo without Logic's clock", nothing, B::tempoPress, false, "Push tempo 120 BPM (no MIDI clock from Logic)",
         1500ms},
        {"tempo while Logic sends clock",
         [](Bridge& b) {
             b.tempoTracker().set(97.6);
             b.tempoTracker().clock(0xF8, b.queue.clock().now() - 900ms);
         },
         B::tempoPress, false, "Logic tempo 98 BPM", 1500ms},
        {"the master level", nothing, B::master, false, "Master +6.0 dB", 1500ms},
        {"the master reset", nothing, B::masterEncoderPress, false, "Master reset to 0 dB", 1500ms},
        {"clip view", nothing, B::clip, true, "Clip view is not available in Logic", 1100ms},
        {"an unmapped button", nothing, B::lock, true, "lock is not mapped", 1100ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        // Both kinds of message are cleared, so neither the text nor the final check for the other
        // kind can be met by an earlier case.
        bridge->notices().clearNotification();
        bridge->notices().clearHint();
        c.setup(*bridge);
        plays({press(c.button)});
        const auto& shown = c.notice ? bridge->notices().notification() : bridge->notices().headerHint();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->text, c.text);
        // Compares the deadline exactly, which works because playing a press doesn't move the
        // simulated clock.
        EXPECT_EQ(shown->until, queue.clock().now() + c.shown);
        // A press must raise only one of the two kinds, so the other has to be empty.
        EXPECT_FALSE(c.notice ? bridge->notices().headerHint() : bridge->notices().notification());
    }
}

TEST_F(BridgeButtonTest, TheAudioTabAsksThePushForItsSettings) {
    plays({press(B::setup), upper(1)});
    EXPECT_EQ(bridge->setup().tab(), 1);
    using P = PushAudio::Param;
    // The log holds all that was sent to the Push since it connected, so only its last two
    // messages are compared.
    const auto& got = pushDevice.all();
    const M first = M::sysex(PushAudio::get({P::input1Type, P::input2Type, P::input1Gain, P::input2Gain, P::outputRouting}));
    const M second = M::sysex(PushAudio::get({P::mainVolumeL, P::phonesVolumeL, P::sampleRate}));
    // Guards the index below: with fewer than two messages, `size() - 2` would wrap to a huge
    // number.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[got.size() - 2], first);
    EXPECT_EQ(got.back(), second);
}

} // namespace
} // namespace korvel::testing
