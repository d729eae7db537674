// User stories of playing the pads: notes in the layout on "Push 3 Keys" with velocity, accent,
// pressure, repeat and octave changes, and the pads as the Live Loops grid in session mode.
#include "BridgeScenario.h"

#include "core/push/PushControl.h"

namespace korvel::testing {
namespace {

using M = MIDIMessage;
using PushControl::padNote;

// As Logic reads them: a note-on of velocity 0 is the note-off it means.
std::vector<std::string> hex(const std::vector<M>& messages) {
    // Both sides of a comparison go through here, so an expected list may write a release either
    // way. Only velocity 0 is rewritten; a note-off with another release velocity would still
    // differ.
    std::vector<std::string> out;
    for (const M& m : messages) {
        const auto* on = m.as<M::NoteOn>();
        out.push_back(on && on->velocity == 0 ? M::noteOff(on->channel, on->note, 0).hexString() : m.hexString());
    }
    return out;
}

// Starts the bridge alone, without the handshake the mixer tests use. keys() and launchpad()
// return everything a port has received since its last clear(), so a test that loops has to clear
// the port between cases.
class BridgeNoteTest : public BridgeScenario {
public:
    void SetUp() override { startBridge(); }
    M pad(int column, int row, std::uint8_t velocity) { return M::noteOn(0, padNote(column, row), velocity); }
    void press(PushButton button) { userPlays(M::controlChange(0, rawValue(button), 127)); }
    std::vector<std::string> keys() const { return hex(logicApp.received("Push 3 Keys")); }
    std::vector<std::string> launchpad() const { return hex(logicApp.received("LPProMK3 DAW")); }
    // A silent pad has no note, and -1 then becomes 255, which is no MIDI note. Use this only for
    // pads that sound.
    std::uint8_t noteOf(int column, int row) const {
        return static_cast<std::uint8_t>(bridge->notePads().noteLayout().info(column, row).note.value_or(-1));
    }
};

TEST_F(BridgeNoteTest, PadsPlayTheLayoutsNotesWithTheirVelocityOrAccent) {
    // Only the expected notes are looked up; the pads are addressed by column and row, so the test
    // does not depend on the default scale or root.
    const std::uint8_t c = noteOf(0, 0), d = noteOf(1, 0);
    userPlays(pad(0, 0, 90));
    userPlays(pad(0, 0, 0));
    // Velocity 0 with the pad down is sent as 1, because a note-on of velocity 0 would mean a
    // release.
    bridge->handlePad(1, 0, 0, true); // the lightest touch still sounds
    press(PushButton::accent);
    userPlays(pad(2, 0, 30));
    EXPECT_EQ(keys(), hex({M::noteOn(0, c, 90), M::noteOff(0, c, 0), M::noteOn(0, d, 1),
                           M::noteOn(0, noteOf(2, 0), 127)}));
}

TEST_F(BridgeNoteTest, PressureFollowsTheHeldNoteAndTheReleaseEndsWhatThePressStarted) {
    // Read before the octave changes. Afterwards the same pad stands for another note, and the
    // note-off must carry the one that was started.
    const std::uint8_t c = noteOf(0, 0);
    userPlays(pad(0, 0, 100));
    userPlays(M::polyPressure(0, padNote(0, 0), 40));
    userPlays(M::polyPressure(0, padNote(5, 5), 40)); // not held: dropped
    press(PushButton::octaveUp);                      // releases the held note at once
    userPlays(pad(0, 0, 0));                          // so its release sends nothing
    EXPECT_EQ(keys(), hex({M::noteOn(0, c, 100), M::polyPressure(0, c, 40), M::noteOff(0, c, 0)}));
    EXPECT_EQ(bridge->notices().headerHint()->text, "Octave 2");
}

TEST_F(BridgeNoteTest, PadsOutsideTheDrumBlockAreSilent) {
    press(PushButton::layout);
    ASSERT_EQ(bridge->notePads().noteLayout().layout, NoteLayout::Kind::drum16);
    // Makes sure the pad really has no note in this layout; otherwise the silence below would
    // prove nothing.
    ASSERT_FALSE(bridge->notePads().noteLayout().info(7, 7).note);
    userPlays(pad(7, 7, 100));
    userPlays(pad(7, 7, 0));
    EXPECT_TRUE(keys().empty());
}

TEST_F(BridgeNoteTest, NoteRepeatRetriggersHeldPadsAtTheRateAndTempo) {
    struct Case {
        int rate;
        double tempo;
        Duration period;
    };
    // Periods are fractions of a beat. At 120 BPM a beat is 500 ms: rate 2 is half of it, 250 ms,
    // and rate 7 a twelfth, 41.667 ms. At 60 BPM rate 0 is the whole beat, 1 s.
    for (const Case& c : std::vector<Case>{{2, 120, 250ms}, {7, 120, std::chrono::microseconds(41'667)},
                                           {0, 60, 1s}}) {
        SCOPED_TRACE(c.rate);
        logicApp.clear("Push 3 Keys");
        // Accent is on for one case only, to show that repeats use the accented velocity 127 and
        // not the 80 that was played.
        bridge->notePads().setAccent(c.rate == 7);
        bridge->tempoTracker().set(c.tempo);
        bridge->notePads().setRepeatRate(c.rate);
        userPlays(pad(0, 0, 80));
        // The pad is already down, so the first repeat is due one period after this press. One
        // millisecond earlier only the original note has been sent.
        press(PushButton::repeatButton); // on
        const std::uint8_t n = noteOf(0, 0), v = bridge->notePads().accent() ? 127 : 80;
        queue.advance(c.period - 1ms);
        EXPECT_EQ(keys().size(), 1u);
        queue.advance(1ms);
        EXPECT_EQ(keys(), hex({M::noteOn(0, n, v), M::noteOff(0, n, 0), M::noteOn(0, n, v)}));
        queue.advance(c.period);
        // Each repeat adds a note-off and a note-on: 1 + 2 + 2 = 5. The release adds the sixth
        // message, and two more periods add none.
        EXPECT_EQ(keys().size(), 5u);
        press(PushButton::repeatButton); // off
        userPlays(pad(0, 0, 0));
        queue.advance(2 * c.period);
        EXPECT_EQ(keys().size(), 6u);
    }
}

TEST_F(BridgeNoteTest, TheTouchStripBendsOrModulates) {
    userPlays(M::pitchBend(0, 8192));
    bridge->notePads().setTouchStripModWheel(true);
    // As a modulation wheel the strip's 14-bit position shrinks to a 7-bit controller value, so
    // the top, 16383, becomes 127.
    userPlays(M::pitchBend(0, 16383));
    EXPECT_EQ(keys(), hex({M::pitchBend(0, 8192), M::controlChange(0, 1, 127)}));
}

TEST_F(BridgeNoteTest, TheScalePageEncodersEditTheLayoutWithinItsLimits) {
    bridge->overlay = Overlay::scale;
    // Encoders send relative steps in seven bits, with negative ones counted down from 128: -1
    // goes out as 127 and 5 as 5.
    auto turn = [&](PushEncoder e, int delta) {
        userPlays(M::controlChange(0, rawValue(e), static_cast<std::uint8_t>((delta + 128) % 128)));
    };
    turn(PushEncoder::track1, -1);
    // The root wraps round the twelve semitones, whereas the scale and the octave below stop at
    // their ends.
    EXPECT_EQ(bridge->notePads().noteLayout().rootNote, 11);
    // Starts at the end of the scale list, so five steps further must leave the index at 34.
    setLayout(*bridge, [](NoteLayout& l) { l.scaleIndex = 34; });
    turn(PushEncoder::track2, 5);
    EXPECT_EQ(bridge->notePads().noteLayout().scaleIndex, 34);
    turn(PushEncoder::track3, 1);
    EXPECT_FALSE(bridge->notePads().noteLayout().inKey);
    turn(PushEncoder::track5, 1);
    turn(PushEncoder::track5, 1);
    turn(PushEncoder::track5, 1);
    EXPECT_EQ(bridge->notePads().noteLayout().layout, NoteLayout::Kind::drum64);
    setLayout(*bridge, [](NoteLayout& l) {
        l.layout = NoteLayout::Kind::melodic;
        l.octave = 8;
    });
    turn(PushEncoder::track6, 1);
    EXPECT_EQ(bridge->notePads().noteLayout().octave, 8);
    // The hint counts octaves differently from the layout: the stored 8 is shown as 6.
    EXPECT_EQ(bridge->notices().headerHint()->text, "Octave 6");
    turn(PushEncoder::track8, 1);
    EXPECT_EQ(bridge->notePads().aftertouchMode(), PushAftertouchMode::poly);
    // The pressure mode is also a setting of the hardware, so the change has to be the last
    // message the device received.
    EXPECT_EQ(pushDevice.all().back(), M::sysex(PushSysex::setAftertouchMode(PushAftertouchMode::poly)));
}

TEST_F(BridgeNoteTest, ScalePageEditsThatMoveThePadsNotesEndTheHeldNotes) {
    struct Case {
        PushEncoder encoder;
        bool endsHeldNotes;
    };
    const std::vector<Case> cases = {
        {PushEncoder::track1, true},  {PushEncoder::track2, true},  {PushEncoder::track3, true},
        {PushEncoder::track4, true},  {PushEncoder::track5, true},  {PushEncoder::track6, true},
        {PushEncoder::track7, false}, {PushEncoder::track8, false}, // repeat rate, pressure mode
    };
    bridge->overlay = Overlay::scale;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(rawValue(c.encoder)));
        // Every encoder starts from the default layout, so one case's edit cannot put the next at
        // a limit where a turn changes nothing.
        bridge->notePads().setNoteLayout(NoteLayout{});
        // Has to be read before the turn, which may give the pad a different note.
        const std::uint8_t n = noteOf(3, 3);
        userPlays(pad(3, 3, 100));
        logicApp.clear("Push 3 Keys");
        userPlays(M::controlChange(0, rawValue(c.encoder), 1));
        EXPECT_EQ(keys(), c.endsHeldNotes ? hex({M::noteOff(0, n, 0)}) : std::vector<std::string>{});
        userPlays(pad(3, 3, 0)); // the release ends the note only if it still sounds
        // Either way there is one note-off in total. If the turn has ended the note, the release
        // adds nothing; if not, the release ends it.
        EXPECT_EQ(keys(), hex({M::noteOff(0, n, 0)}));
        logicApp.clear("Push 3 Keys");
    }
}

TEST_F(BridgeNoteTest, InSessionModeThePadsAreTheLiveLoopsGrid) {
    struct Case {
        bool tracksAsRows;
        int column, row;
        std::uint8_t velocity;
        std::uint8_t cell;
    };
    bridge->padMode = PadMode::session;
    // With tracks as columns the cell is ten times the row plus the column, both counted from one:
    // column 2, row 5 gives 63. With tracks as rows the grid is turned: column 1 gives the tens, 8
    // - 1 = 7, and row 0 the units, 8 - 0 = 8, so 78.
    for (const Case& c : std::vector<Case>{{false, 2, 5, 90, 63}, {false, 1, 0, 40, 12}, {true, 1, 0, 40, 78}}) {
        SCOPED_TRACE(int(c.cell));
        logicApp.clear("LPProMK3 DAW");
        bridge->sessionGrid().setOrientation(GridOrientation{c.tracksAsRows});
        userPlays(pad(c.column, c.row, c.velocity));
        userPlays(pad(c.column, c.row, 0));
        EXPECT_EQ(launchpad(), hex({M::noteOn(0, c.cell, c.velocity), M::noteOn(0, c.cell, 0)}));
    }
    // In session mode the pads must not play notes on the keys port as well.
    EXPECT_TRUE(keys().empty());
}

} // namespace
} // namespace korvel::testing
