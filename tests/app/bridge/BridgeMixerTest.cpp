// User stories of the mixer mirror: what Logic writes to the surface and what the controller
// makes of it (names, cells, messages, level texts, the time display).
#include "BridgeScenario.h"

#include "core/logic/MCUButton.h"

namespace korvel::testing {
namespace {

using M = MIDIMessage;

Bytes lcdRow(bool lower, std::string text) {
    return SimulatedLogic::lcdRowMessage(lower, std::move(text));
}
std::string cells(const std::vector<std::string>& texts) {
    return SimulatedLogic::cellRow(texts);
}

// SetUp leaves every test with a bridge whose Mackie handshake is already done, so tests can write
// display text, LEDs and fader positions straight away. Strip indexes are zero-based throughout.
class BridgeMixerTest : public BridgeScenario {
protected:
    void SetUp() override { startWithLogic(); }
    // Sends and then settles, so the mirror has taken in the bytes before the next expectation.
    // Tests that assert right after a write depend on this.
    void logicWrites(const Bytes& bytes) {
        logicApp.sendMCU(bytes);
        settle();
    }
    // Matches velocity 127 only, so a press is not counted again at its release. The history is
    // never cleared here, so a test that starts after the start-up probe must subtract an earlier
    // count.
    long smptePresses() {
        const auto& all = logicApp.mcuPresses();
        return std::count(all.begin(), all.end(), M::noteOn(0, rawValue(MCUModel::Button::smpteBeats), 127));
    }
    const MixerMirror& mixer() const { return bridge->mixer(); }
    // The queue's simulated clock, the one run() advances. Times handed to the mirror must come
    // from it, or freezes would not expire when a test expects.
    TimePoint now() const { return queue.clock().now(); }
    // A member rather than a local of a test, because it has to exist before SetUp starts the
    // bridge. Only then are the connection lines logged during start-up captured.
    LogCapture log;
};

TEST_F(BridgeMixerTest, TrackNamesFollowTheUpperCellsButNotTheArmWords) {
    logicWrites(lcdRow(false, cells({"Kick", "Snare", "", "Bass", "", "", "", ""})));
    EXPECT_EQ(mixer().trackNames()[1], "Snare");
    // A strip without a name gets a numbered fallback, counted from one: index 2 becomes "Track
    // 3".
    EXPECT_EQ(mixer().stripName(2), "Track 3");
    EXPECT_EQ(mixer().upperCells()[3], "Bass");

    struct Case {
        const char* story;
        Duration sinceArmPress;
        std::vector<std::string> upper;
        std::array<std::string, 4> names;
    };
    // The rows share one fixture, and the wait after the arm press decides how the words are read.
    // After 1 s all four are taken for arm feedback and the names stay. After 10 s only "Record"
    // is still doubted: it cannot replace "Kick", but it may fill the empty third name.
    const std::vector<Case> cases = {
        {"arm words right after an arm press", 1s, {"Record", "Enable", "Rec", "Disabl"},
         {"Kick", "Snare", "", "Bass"}},
        {"long after: Record never replaces a name but fills an empty one", 10s, {"Record", "Snare", "Record", "Bass"},
         {"Kick", "Snare", "Record", "Bass"}},
        {"long after: other words are names", 10s, {"Enable", "Snare", "Pad", ""}, {"Enable", "Snare", "Pad", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        // Puts the known names back, since the case before may have changed them, as "Record" does
        // to the third.
        logicWrites(lcdRow(false, cells({"Kick", "Snare", "", "Bass"})));
        // The armed strip is not among the four compared below, so the case shows that an arm
        // press guards the names of other strips too.
        bridge->toggleArm(7); // an unnamed strip
        run(c.sinceArmPress);
        std::vector<std::string> upper = c.upper;
        upper.resize(8);
        logicWrites(lcdRow(false, cells(upper)));
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(mixer().trackNames()[i], c.names[i]) << i;
    }
}

TEST_F(BridgeMixerTest, AfterAnEncoderTurnOnlyThatStripsLowerCellFollowsUntilItThaws) {
    logicWrites(lcdRow(false, cells({"Kick", "Snare", "Hats", "Bass"})));
    logicWrites(lcdRow(true, cells({"-3.0", "-6.0", "-9.0", "-1.0"})));
    // Starts the freeze for the third strip. From here its lower cell is live, while the upper row
    // and the other lower cells keep what they showed.
    bridge->mixer().noteStripTurn(2, now());

    logicWrites(lcdRow(false, cells({"Kick", "Snare", "Cutoff", "Bass2"})));
    logicWrites(lcdRow(true, cells({"-4.0", "-7.0", "440Hz", "-2.0"})));
    EXPECT_EQ(mixer().upperCells()[2], "Hats");
    EXPECT_EQ(mixer().upperCells()[3], "Bass");
    EXPECT_EQ(mixer().lowerCells()[2], "440Hz");
    EXPECT_EQ(mixer().lowerCells()[1], "-6.0");
    // The text Logic put over the turned strip's name is kept apart as the overlay, so "Cutoff"
    // never reaches the upper cells, which still say "Hats".
    ASSERT_TRUE(mixer().stripTurn());
    EXPECT_EQ(mixer().stripTurn()->overlayText, "Cutoff");

    run(3s); // Logic still shows the parameter: still frozen
    EXPECT_EQ(mixer().lowerCells()[1], "-6.0");
    // The third cell reads "Hats" again, which is how the mirror can tell that the parameter text
    // is gone. "Bass2" stays in the row as a real rename.
    logicWrites(lcdRow(false, cells({"Kick", "Snare", "Hats", "Bass2"}))); // the parameter text goes away
    run(100ms);
    EXPECT_FALSE(mixer().stripTurn());
    EXPECT_EQ(mixer().upperCells()[3], "Bass2");
    EXPECT_EQ(mixer().trackNames()[3], "Bass2");
    // Logic wrote "-7.0" during the freeze and has not repeated it. The thaw must therefore bring
    // in the latest text held back, not wait for another write.
    EXPECT_EQ(mixer().lowerCells()[1], "-7.0");

    // Without an overlay the freeze lasts 1.2 s.
    bridge->mixer().noteStripTurn(0, now());
    // No upper text changes this time, so there is no overlay to wait for and only the time
    // counts: strip 2 still reads "-7.0" now and "-8.0" after 1.3 s.
    logicWrites(lcdRow(true, cells({"-5.0", "-8.0"})));
    EXPECT_EQ(mixer().lowerCells()[1], "-7.0");
    run(1300ms);
    EXPECT_EQ(mixer().lowerCells()[1], "-8.0");
}

TEST_F(BridgeMixerTest, LogicsLevelReadoutIsLearnedForTheFaderPosition) {
    // The position has to arrive before the readout, because the text is learned for wherever the
    // fader stands at that moment, here 9000.
    logicWrites(M::pitchBend(2, 9000).bytes()); // strip 3's fader
    bridge->mixer().noteStripTurn(2, now());    // its encoder turns
    logicWrites(lcdRow(true, cells({"", "", "-6.3dB"})));
    ASSERT_TRUE(mixer().lastLogicFaderText().count(2));
    // The readout is stored in korvel's own form, with a space before the unit: "-6.3dB" becomes
    // "-6.3 dB". One map is keyed by strip, the other by fader position.
    EXPECT_EQ(mixer().lastLogicFaderText().at(2).text, "-6.3 dB");
    EXPECT_EQ(mixer().learnedFaderText().at(9000), "-6.3 dB");
    EXPECT_EQ(mixer().volumeText(2, logicIO->mcu(), now()), "-6.3 dB");

    logicWrites(M::pitchBend(2, 8192).bytes());
    EXPECT_EQ(mixer().volumeText(2, logicIO->mcu(), now()), "-10.3 dB"); // not learned: computed
    // The move is relative: 8192 plus 808 gives 9000, a position with a learned text, so Logic's
    // wording comes back in place of the computed level.
    bridge->mixer().moveFader(2, 9000 - 8192, logicIO->mcu(), now());    // the user moves it back
    EXPECT_EQ(mixer().volumeText(2, logicIO->mcu(), now()), "-6.3 dB");

    bridge->mixPage = MixPage::pan; // readouts mean levels on the volume page only
    logicWrites(M::pitchBend(1, 100).bytes());
    bridge->mixer().noteStripTurn(1, now());
    logicWrites(lcdRow(true, cells({"", "-40dB"})));
    EXPECT_FALSE(mixer().lastLogicFaderText().count(1));
}

TEST(BridgeFaderText, LevelsFromPositions) {
    struct Case {
        std::uint16_t position;
        const char* text;
    };
    // Position 0 is silence, while position 1 already reads -60.0. The sign is kept even when the
    // number rounds to zero, so 12287, just under unity, gives "-0.0 dB".
    for (const Case& c : std::vector<Case>{{0, "-\u221E dB"},
                                           {16383, "+6.0 dB"},
                                           {12287, "-0.0 dB"},
                                           {8192, "-10.3 dB"},
                                           {1, "-60.0 dB"}})
        EXPECT_EQ(MixerMirror::faderText(c.position), c.text) << c.position;
}

TEST(BridgeFaderText, LevelsByTheHostsLaw) {
    const MackieHost& ardour = mackieHost(MackieHostKind::ardour);
    struct Case {
        std::uint16_t position;
        const char* text;
    };
    // Unity sits higher on this host's law: 12808 reads "+0.0 dB", where Logic's passes zero
    // between 12287 and 12288. Both end at +6.0 for 16383.
    for (const Case& c : std::vector<Case>{{0, "-\u221E dB"},
                                           {647, "-60.0 dB"},
                                           {9944, "-6.0 dB"},
                                           {12808, "+0.0 dB"},
                                           {14410, "+2.9 dB"},
                                           {16383, "+6.0 dB"}})
        EXPECT_EQ(MixerMirror::faderText(c.position, ardour), c.text) << c.position;
    for (std::uint16_t position : {0, 1, 8192, 12808, 16383}) // Logic keeps korvel's own law
        EXPECT_EQ(MixerMirror::faderText(position, mackieHost(MackieHostKind::logic)),
                  MixerMirror::faderText(position));
}

TEST(BridgeFaderText, ReadoutsAsEachHostPrintsThem) {
    struct Case {
        MackieHostKind host;
        const char* lowerCell; // strip 1's
        std::optional<std::string> read;
    };
    // Each host has its own form of a level. Ardour's is a bare number padded with spaces, and a
    // positive one gains its plus sign: "   2.9" reads as "+2.9 dB". Logic's needs the unit. Text
    // in another form gives no value rather than a guess.
    const Case cases[] = {
        {MackieHostKind::ardour, "   2.9", "+2.9 dB"},
        {MackieHostKind::ardour, " -12.0", "-12.0 dB"},
        {MackieHostKind::ardour, "  -inf", "-\u221E dB"},
        {MackieHostKind::ardour, "-6.3dB", std::nullopt}, // Logic's form is not Ardour's
        {MackieHostKind::ardour, "  Vol", std::nullopt},
        {MackieHostKind::ardour, "", std::nullopt},
        {MackieHostKind::logic, "-6.3dB", "-6.3 dB"},
        {MackieHostKind::logic, "   2.9", std::nullopt}, // a bare number is no level to Logic
    };
    for (const Case& c : cases) {
        // A fresh model for each case, so no cell text is left over from the one before. The text
        // under test goes into the second cell, which is index 1.
        MCUModel mcu;
        mcu.handle(M::sysex(lcdRow(true, cells({"", c.lowerCell}))), TimePoint{});
        EXPECT_EQ(MixerMirror::levelReadout(1, mcu, mackieHost(c.host)), c.read)
            << mackieHost(c.host).name << " \"" << c.lowerCell << "\"";
    }
}

TEST_F(BridgeMixerTest, WholeLineMessagesBecomeHintsUnlessTheyAreReadoutsOrEchoes) {
    const std::string message = "Track Bass has been frozen, you cannot edit it now";
    logicWrites(lcdRow(false, message));
    ASSERT_TRUE(bridge->notices().headerHint());
    EXPECT_EQ(bridge->notices().headerHint()->text, message);
    // The hint lasts two seconds from the write. The times compare equal because the simulated
    // clock has not moved since.
    EXPECT_EQ(bridge->notices().headerHint()->until, queue.clock().now() + 2s);
    EXPECT_EQ(mixer().message(), message);

    struct Case {
        const char* story;
        std::function<void(Bridge&)> before;
        std::string upper;
        bool shown;
    };
    // The order matters. The first case repeats the message written above, and the last relies on
    // the Track press being old: 1 s inside that case, 2 s after the write and 1 s more make 4 s.
    const std::vector<Case> cases = {
        {"the same message again", [](Bridge&) {}, message, false},
        {"a level readout across the line", [](Bridge&) {}, "-12.5dB  Volume of the track is changing fast",
         false},
        {"right after a selection change",
         [this](Bridge&) {
             logicWrites({0x90, 24, 0x7F}); // Logic selects the first strip
             run(1s);
         },
         "Selected track has no inserts yet!", false},
        {"right after an assignment press",
         [this](Bridge& b) {
             // Logic is off the volume page's assignment: the mix page presses Track, and Logic follows.
             logicApp.showAssignment("TR", false);
             settle();
             b.reconcileAssignment(true);
             logicApp.setLED(rawValue(MCUModel::Button::track), true);
             run(1s);
         },
         "Plug-in window closed for this track", false},
        {"a new message, long after the press", [this](Bridge&) { run(1s); },
         "Another message running across all cells", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        // Drops the hint of the previous step, so that a hint found below can only come from this
        // case's write.
        bridge->notices().clearHint();
        c.before(*bridge);
        logicWrites(lcdRow(false, c.upper));
        EXPECT_EQ(bridge->notices().headerHint().has_value(), c.shown);
        // Holding back the hint does not discard the text: the mirror still reports a message in
        // every case.
        EXPECT_FALSE(mixer().message().empty());
        run(2s); // any selection or assignment press is long past
    }

    // The upper line still holds its message, so the hint joins both, upper line first, with a dot
    // between them.
    logicWrites(lcdRow(true, "Lower line also speaks, across the cells of the row"));
    ASSERT_TRUE(bridge->notices().headerHint());
    EXPECT_EQ(bridge->notices().headerHint()->text,
              "Another message running across all cells  \u00B7  Lower line also speaks, "
              "across the cells of the row");
    // With both rows back to ordinary cells, no message remains.
    logicWrites(lcdRow(false, cells({"Kick"})));
    logicWrites(lcdRow(true, cells({"-1.0"})));
    EXPECT_EQ(mixer().message(), "");
}

TEST_F(BridgeMixerTest, TheFirstHandshakeIsLoggedAndProbedThreeSecondsLaterOnce) {
    EXPECT_TRUE(bridge->logicProbe().mackieConnected());
    EXPECT_EQ(log.count("Logic connected the Mackie Control emulation"), 1u);
    // Brackets the delay: no press after 2.9 s, exactly one by 3.1 s.
    run(2900ms);
    EXPECT_EQ(smptePresses(), 0);
    run(200ms);
    EXPECT_EQ(smptePresses(), 1);
    run(1s);
    EXPECT_EQ(log.count("Logic input probe (startup): Logic is listening"), 1u);

    logicApp.handshake(); // Logic takes the surface up again
    settle();
    run(4s);
    // A second handshake brings a second probe press, but the connection line stays at one entry
    // in the log.
    EXPECT_EQ(smptePresses(), 2);
    EXPECT_EQ(log.count("Logic connected the Mackie Control emulation"), 1u);
}

TEST_F(BridgeMixerTest, ASMPTETimeDisplayIsSwitchedToBeatsAtMostThreeTimes) {
    run(4s); // the start-up probe has found Logic listening
    ASSERT_EQ(bridge->logicProbe().listening(), true);
    // The ignored presses leave the display in SMPTE, so the bridge keeps a reason to press again
    // and only its own limit can stop it.
    logicApp.listening = false; // from now on Logic ignores the presses
    logicWrites({0x90, 0x71, 0x7F});
    logicWrites({0x90, 0x72, 0x00});
    // Leaves out the press the start-up probe has already made.
    const long before = smptePresses();
    // Four rounds against a limit of three: the last one must bring no further press.
    for (int i = 0; i < 4; ++i) { // the user keeps working, so no idle probe
        run(5s, Bridge::tickPeriod);
        userPlays(M::controlChange(0, 64, 0));
    }
    EXPECT_EQ(smptePresses() - before, 3);
    EXPECT_EQ(log.count("time display is SMPTE; switching Logic's control-surface display to Bars/Beats"), 3u);

    // Seeing Bars/Beats renews the allowance that was used up. When SMPTE returns, one more press
    // follows within 1.1 s, which makes four.
    logicWrites({0x90, 0x72, 0x7F}); // seen in Bars/Beats once
    run(1100ms, Bridge::tickPeriod);
    logicWrites({0x90, 0x72, 0x00});
    run(1100ms, Bridge::tickPeriod);
    EXPECT_EQ(smptePresses() - before, 4);
}

} // namespace
} // namespace korvel::testing
