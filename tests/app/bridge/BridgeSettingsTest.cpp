// User stories of the settings file: what a stored file gives the controller, and when the
// user's changes reach the file.
#include "BridgeScenario.h"

#include "app/shell/SettingsFile.h"
#include "core/push/PushControl.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

namespace korvel::testing {
namespace {

// Reads in binary mode, so that kept files can be compared byte for byte. A file that does not
// exist gives an empty string, just as an empty file does.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bridge exists here but is not started, and Logic has made no handshake. A test can therefore
// put a file in place first and then choose between loadSettings() alone and the whole
// startBridge().
class BridgeSettingsTest : public BridgeScenario {
public:
    // Plays the press and the release, without letting virtual time pass, so the save times in the
    // tests count from the input itself.
    void press(PushButton button) {
        userPlays(MIDIMessage::controlChange(0, rawValue(button), 127));
        userPlays(MIDIMessage::controlChange(0, rawValue(button), 0));
    }
    // Encoders send relative steps as seven-bit two's complement: +1 goes out as 1, -1 as 127 and
    // -25 as 103. Keep delta within -64 to 63, or it reads as a turn the other way.
    void turn(PushEncoder encoder, int delta) {
        userPlays(
            MIDIMessage::controlChange(0, rawValue(encoder), static_cast<std::uint8_t>((delta + 128) % 128)));
    }
    /// One beat of Logic's clock at `bpm`, from a start: the tempo the bridge reads from it.
    void clockBeat(double bpm) {
        const MIDIRef clockPort = service->findDestination("Push 3 Clock").value_or(0);
        // MIDI clock has 24 ticks to a beat, so 120.3 BPM gives 60,000,000 / 2887.2, rounded to
        // 20781 microseconds. That rounding is why the tests compare the tempo with a tolerance of
        // 0.01.
        const auto gap = std::chrono::microseconds(std::llround(60e6 / (bpm * 24)));
        service->sendTo(clockPort, Bytes{0xFA});
        // It takes 25 ticks to enclose the 24 gaps of one beat.
        for (int i = 0; i < 25; ++i) {
            service->sendTo(clockPort, Bytes{0xF8});
            // Lets the bridge take the tick at the current virtual time before the clock moves on;
            // run() shortens its last step, so the gap stays exact.
            settle();
            run(gap);
        }
    }
};

// Out-of-range numbers are mostly moved to the near end of their range. The root note wraps round
// the octave instead, so 14 becomes 2 and -1 becomes 11, and an unknown aftertouch mode falls back
// to channel.
TEST_F(BridgeSettingsTest, AStoredFileIsAppliedWithinTheRangesThePushAndTheLayoutsAccept) {
    struct Case {
        const char* story;
        std::function<void(Settings&)> stored;
        std::function<void(const Bridge&)> check;
    };
    const std::vector<Case> cases = {
        {"values in range as they are",
         [](Settings& s) {
             s.ledBrightness = 64;
             s.displayBrightness = 100;
             s.tempo = 98.5;
             s.scaleIndex = 4;
             s.rootNote = 7;
             s.inKey = false;
             s.interval = 5;
             s.octave = -2;
             s.repeatRate = 6;
             s.padMode = "Session";
             s.aftertouchMode = 2;
             s.touchStripModWheel = true;
             s.trackColors = {{"Bass", 12}};
         },
         [](const Bridge& b) {
             EXPECT_EQ(b.setup().ledBrightness(), 64);
             EXPECT_EQ(b.setup().displayBrightness(), 100);
             EXPECT_EQ(b.tempoTracker().bpm(), 98.5);
             // A melodic octave of -2 is kept as it is; the drum layout further down raises the
             // same value to 0.
             EXPECT_EQ(b.notePads().noteLayout(),
                       (NoteLayout{4, 7, false, 5, -2, NoteLayout::Kind::melodic}));
             EXPECT_EQ(b.notePads().repeatRate(), 6);
             EXPECT_EQ(b.padMode, PadMode::session);
             EXPECT_EQ(b.notePads().aftertouchMode(), PushAftertouchMode::mpe);
             EXPECT_TRUE(b.notePads().touchStripModWheel());
             EXPECT_EQ(b.strips().customColors(), (std::map<std::string, int>{{"Bass", 12}}));
         }},
        {"indexes beyond their tables",
         [](Settings& s) {
             s.scaleIndex = 999;
             s.repeatRate = -3;
             s.layoutKind = 5;
         },
         [](const Bridge& b) {
             // An index out of range goes to the nearest end and not to the default: 999 comes
             // down to 34, and -3 goes up to 0 although the default repeat rate is 2.
             EXPECT_EQ(b.notePads().noteLayout().scaleIndex, 34);
             EXPECT_EQ(b.notePads().repeatRate(), 0);
             EXPECT_EQ(b.notePads().noteLayout().layout, NoteLayout::Kind::drum64);
         }},
        {"root notes as pitch classes", [](Settings& s) { s.rootNote = 14; },
         [](const Bridge& b) { EXPECT_EQ(b.notePads().noteLayout().rootNote, 2); }},
        {"a negative root note", [](Settings& s) { s.rootNote = -1; },
         [](const Bridge& b) { EXPECT_EQ(b.notePads().noteLayout().rootNote, 11); }},
        {"interval and melodic octave beyond their ranges",
         [](Settings& s) {
             s.interval = -2;
             s.octave = 12;
         },
         [](const Bridge& b) {
             EXPECT_EQ(b.notePads().noteLayout().interval, 1);
             EXPECT_EQ(b.notePads().noteLayout().octave, 8);
         }},
        {"drum octaves have their own range",
         [](Settings& s) {
             // The layout kind decides which octave range applies, so it has to be known before
             // the octave is limited. With drums, -2 becomes 0, and the interval 9 comes down to
             // 7.
             s.layoutKind = 1;
             s.octave = -2;
             s.interval = 9;
         },
         [](const Bridge& b) {
             EXPECT_EQ(b.notePads().noteLayout().octave, 0);
             EXPECT_EQ(b.notePads().noteLayout().interval, 7);
         }},
        {"brightness and tempo beyond what the setup page offers",
         [](Settings& s) {
             s.ledBrightness = 200;
             s.displayBrightness = 3;
             s.tempo = 500;
         },
         [](const Bridge& b) {
             // Together with the low ends below, this fixes the ranges: LED brightness 0 to 127,
             // display brightness 10 to 255 and tempo 20 to 300.
             EXPECT_EQ(b.setup().ledBrightness(), 127);
             EXPECT_EQ(b.setup().displayBrightness(), 10);
             EXPECT_EQ(b.tempoTracker().bpm(), 300);
         }},
        {"low ends",
         [](Settings& s) {
             s.ledBrightness = -5;
             s.displayBrightness = 999;
             s.tempo = 5;
         },
         [](const Bridge& b) {
             EXPECT_EQ(b.setup().ledBrightness(), 0);
             EXPECT_EQ(b.setup().displayBrightness(), 255);
             EXPECT_EQ(b.tempoTracker().bpm(), 20);
         }},
        {"unknown aftertouch and a lower-case pad mode",
         [](Settings& s) {
             s.aftertouchMode = 7;
             s.padMode = "session";
         },
         [](const Bridge& b) {
             // The mode is not limited to the nearest choice: 2 gives MPE above, but 7 gives
             // channel pressure.
             EXPECT_EQ(b.notePads().aftertouchMode(), PushAftertouchMode::channel);
             // The pad mode's name is matched with its case, so "session" is unknown and note mode
             // applies.
             EXPECT_EQ(b.padMode, PadMode::note);
         }},
    };
    // One bridge serves all the cases. Each file is written whole from fresh defaults, so loading
    // it also undoes what the case before had set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        Settings s;
        c.stored(s);
        ASSERT_TRUE(SettingsFile::write(settingsPath, s));
        bridge->loadSettings();
        c.check(*bridge);
    }
}

TEST_F(BridgeSettingsTest, AMissingOrDamagedFileGivesTheDefaults) {
    Settings s;
    s.ledBrightness = 10;
    s.padMode = "Session";
    ASSERT_TRUE(SettingsFile::write(settingsPath, s));
    bridge->loadSettings();
    // Shows that the file was really applied; otherwise the defaults below would prove nothing.
    ASSERT_EQ(bridge->setup().ledBrightness(), 10);

    // The cut-off text still names a brightness of 5, but nothing is taken from a file that cannot
    // be read to its end: 127 is the default.
    std::ofstream(settingsPath) << "{ \"ledBrightness\": 5";
    bridge->loadSettings();
    EXPECT_EQ(bridge->setup().ledBrightness(), 127);
    EXPECT_EQ(bridge->padMode, PadMode::note);

    std::filesystem::remove(settingsPath);
    // Set by hand to something other than the default, so that the load has a value to bring back.
    // Without a file, loading resets the settings and does not leave them as they are.
    bridge->padMode = PadMode::session;
    bridge->loadSettings();
    EXPECT_EQ(bridge->padMode, PadMode::note);
}

// The tick compares the settings about once a second, and a difference is written one second after
// it is noticed. That makes a delay of one to two seconds, depending on where between two
// comparisons the change falls.
TEST_F(BridgeSettingsTest, AChangeIsSavedBetweenOneAndTwoSecondsLaterButStartingSavesNothing) {
    Settings s;
    s.ledBrightness = 100;
    s.input1Type = 2; // the audio page's choices survive saves made before it exists
    s.outputRouting = 1;
    s.networkMIDI = NetworkMIDISettings{true, 6000, "eth0", {{"Push3 MCU", "mac.local", 5004}}, {}}; // nor what no page edits
    ASSERT_TRUE(SettingsFile::write(settingsPath, s));
    // The write time, and not just the content, is compared, because saving identical settings
    // would leave the content the same.
    const auto written = std::filesystem::last_write_time(settingsPath);
    startBridge();
    run(3s);
    EXPECT_EQ(std::filesystem::last_write_time(settingsPath), written);

    // With the file gone, its existence tells whether a save has happened. The values checked
    // below that no page has changed must then come from the bridge's memory, since there is no
    // old file to merge with.
    std::filesystem::remove(settingsPath);
    press(PushButton::setup);
    turn(PushEncoder::track1, -25); // LED brightness 100 → 50
    // Just short of the earliest possible save; the next run ends 2020 ms after the turn, just
    // past the latest.
    run(990ms);
    EXPECT_FALSE(std::filesystem::exists(settingsPath));
    run(1030ms);
    const auto saved = SettingsFile::read(settingsPath);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->ledBrightness, 50);
    EXPECT_EQ(saved->input1Type, 2);
    EXPECT_EQ(saved->outputRouting, 1);
    EXPECT_EQ(saved->networkMIDI, s.networkMIDI);
    // A choice that was never made stays absent and is not filled in with a default.
    EXPECT_FALSE(saved->input2Type);
}

// Every request starts the one-second wait again. Were the first request's wait kept, the file
// would appear after the second round, 1000 ms in.
TEST_F(BridgeSettingsTest, ABurstOfChangesIsOneWriteOneSecondAfterTheLast) {
    startBridge();
    for (int i = 0; i < 5; ++i) {
        bridge->strips().setCustomColors({{"Drums", i}}); // track colours ask for their save directly
        bridge->scheduleSave();
        run(500ms);
        EXPECT_FALSE(std::filesystem::exists(settingsPath)) << i;
    }
    // The loop has already let 500 ms pass since the last change, so this ends 1010 ms after it.
    run(510ms);
    const auto saved = SettingsFile::read(settingsPath);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->trackColors, (std::map<std::string, int>{{"Drums", 4}}));
}

// What the user changes on the Push is saved; what leaves every persisted value as it was (a
// turn past the end of a range, a mode already chosen, a choice that is not kept) writes nothing.
TEST_F(BridgeSettingsTest, EveryPersistedChoiceIsSavedAndAnInputThatChangesNoneWritesNothing) {
    using B = PushButton;
    using E = PushEncoder;
    using Fixture = BridgeSettingsTest;
    struct Case {
        const char* story;
        std::function<void(Fixture&)> play;
        std::function<void(const Settings&)> check; ///< null when nothing may be written
    };
    // The returned function outlives this call, so it has to hold the page, encoder and delta by
    // value.
    const auto onPage = [](B page, E encoder, int delta) {
        return [=](Fixture& t) {
            t.press(page);
            t.turn(encoder, delta);
        };
    };
    const auto pressing = [](std::vector<B> buttons) {
        return [=](Fixture& t) {
            for (B b : buttons)
                t.press(b);
        };
    };
    // The scene buttons choose a repeat rate once Repeat has been pressed, with the index as the
    // rate.
    const auto scene = [](int index) {
        return [=](Fixture& t) {
            t.press(B::repeatButton);
            t.userPlays(MIDIMessage::controlChange(0, PushControl::sceneCC(index), 127));
        };
    };
    // Each expected value is one step from a default: LED brightness moves by 2, from 127 to 125,
    // display brightness by 4, from 255 to 251, and tempo by 1 from 120. A changed default or step
    // size therefore changes this table too. Rows with a null check start at the end of a range or
    // choose what is already in force.
    const std::vector<Case> cases = {
        {"LED brightness", onPage(B::setup, E::track1, -1),
         [](const Settings& s) { EXPECT_EQ(s.ledBrightness, 125); }},
        {"LED brightness past its top", onPage(B::setup, E::track1, 1), nullptr},
        {"display brightness", onPage(B::setup, E::track2, -1),
         [](const Settings& s) { EXPECT_EQ(s.displayBrightness, 251); }},
        {"display brightness past its top", onPage(B::setup, E::track2, 1), nullptr},
        {"pad pressure", onPage(B::setup, E::track3, 1),
         [](const Settings& s) { EXPECT_EQ(s.aftertouchMode, 1); }},
        {"pad pressure before its first choice", onPage(B::setup, E::track3, -1), nullptr},
        {"touch strip", onPage(B::setup, E::track4, 1),
         [](const Settings& s) { EXPECT_TRUE(s.touchStripModWheel); }},
        {"touch strip as it was", onPage(B::setup, E::track4, -1), nullptr},
        {"tempo on the setup page", onPage(B::setup, E::track5, 1),
         [](const Settings& s) { EXPECT_EQ(s.tempo, 121); }},
        {"Launchpad orientation, which is not kept", onPage(B::setup, E::track8, 1), nullptr},
        {"tempo knob without Logic's clock", [](Fixture& t) { t.turn(E::tempo, -1); },
         [](const Settings& s) { EXPECT_EQ(s.tempo, 119); }},
        {"root note", onPage(B::scale, E::track1, 1), [](const Settings& s) { EXPECT_EQ(s.rootNote, 1); }},
        {"scale", onPage(B::scale, E::track2, 1), [](const Settings& s) { EXPECT_EQ(s.scaleIndex, 1); }},
        {"scale before the first", onPage(B::scale, E::track2, -1), nullptr},
        {"chromatic", onPage(B::scale, E::track3, 1), [](const Settings& s) { EXPECT_FALSE(s.inKey); }},
        {"in key as it was", onPage(B::scale, E::track3, -1), nullptr},
        {"row offset", onPage(B::scale, E::track4, 1), [](const Settings& s) { EXPECT_EQ(s.interval, 4); }},
        {"pad layout on the scale page", onPage(B::scale, E::track5, 1),
         [](const Settings& s) { EXPECT_EQ(s.layoutKind, 1); }},
        {"octave on the scale page", onPage(B::scale, E::track6, 1),
         [](const Settings& s) { EXPECT_EQ(s.octave, 4); }},
        {"repeat rate", onPage(B::scale, E::track7, 1),
         [](const Settings& s) { EXPECT_EQ(s.repeatRate, 3); }},
        {"pad pressure on the scale page", onPage(B::scale, E::track8, 1),
         [](const Settings& s) { EXPECT_EQ(s.aftertouchMode, 1); }},
        {"Layout", pressing({B::layout}), [](const Settings& s) { EXPECT_EQ(s.layoutKind, 1); }},
        {"Session", pressing({B::session}), [](const Settings& s) { EXPECT_EQ(s.padMode, "Session"); }},
        {"Session, then Note once Session is saved",
         [](Fixture& t) {
             t.press(B::session);
             // Longer than the two seconds a save can take, so Session reaches the file first.
             // Without the wait the mode could be back at Note before it is compared, leaving no
             // change to save.
             t.run(2100ms);
             t.press(B::note);
         },
         [](const Settings& s) { EXPECT_EQ(s.padMode, "Note"); }},
        {"Note in note mode", pressing({B::note}), nullptr},
        {"Octave Up", pressing({B::octaveUp}), [](const Settings& s) { EXPECT_EQ(s.octave, 4); }},
        {"repeat rate from a scene button", scene(5), [](const Settings& s) { EXPECT_EQ(s.repeatRate, 5); }},
        {"the repeat rate in force from a scene button", scene(2), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        // The file's existence is the result being tested, so the one from the case before must
        // go. The new bridge then starts without a file, on the defaults the table counts from.
        std::filesystem::remove(settingsPath);
        bridge = Bridge::create(client, *device, *logicIO, queue, &screen, settingsPath);
        startBridge();
        run(1500ms);
        c.play(*this);
        // Covers the longest delay of two seconds, so a file that is not there by now was not
        // going to be written.
        run(2100ms);
        ASSERT_EQ(std::filesystem::exists(settingsPath), c.check != nullptr);
        if (c.check) c.check(SettingsFile::read(settingsPath).value());
    }
}

// Logic's clock moves the tempo by fractions all the time; only a new whole BPM is saved.
TEST_F(BridgeSettingsTest, LogicsClockHasTheTempoSavedOnlyWhenItsWholeBPMChanges) {
    startBridge();
    run(1500ms);
    // 120.3 has the same whole BPM as the default 120, so the tracker follows the clock but no
    // save is due.
    clockBeat(120.3);
    EXPECT_NEAR(bridge->tempoTracker().bpm(), 120.3, 0.01);
    run(2100ms);
    EXPECT_FALSE(std::filesystem::exists(settingsPath));

    clockBeat(121.5);
    EXPECT_NEAR(bridge->tempoTracker().bpm(), 121.5, 0.01);
    run(2100ms);
    ASSERT_TRUE(SettingsFile::read(settingsPath));
    // The whole BPM only decides whether to save; the value written keeps its fraction.
    EXPECT_NEAR(SettingsFile::read(settingsPath)->tempo, 121.5, 0.01);
}

TEST_F(BridgeSettingsTest, StartRestoresThePadModeButAlwaysOpensOnTheMixer) {
    Settings s;
    s.padMode = "Session";
    ASSERT_TRUE(SettingsFile::write(settingsPath, s));
    // Start-up must change these two itself, so they are first set to something other than what it
    // should show.
    bridge->screenMode = ScreenMode::device;
    bridge->overlay = Overlay::setup;
    startBridge();
    EXPECT_EQ(bridge->padMode, PadMode::session);
    EXPECT_EQ(bridge->screenMode, ScreenMode::mix);
    EXPECT_EQ(bridge->overlay, Overlay::none);
}

// What a user's hand-edited file can look like when korvel cannot read it. Each is kept, byte
// for byte, under a name of its own, with one warning that says why, and the defaults apply.
TEST_F(BridgeSettingsTest, AnUnreadableFileIsKeptAsideWithOneWarningAndNeverWrittenOver) {
    // The defaults as a complete, readable file. Most of the damaged texts are made from it with a
    // single fault, so the warning can name just that one.
    const std::string good = Settings{}.toJSON().value();
    std::string withNul = good;
    // Overwrites the quote that opens the key. The keys are indented by two spaces, so the reason
    // gives column 3.
    withNul[good.find("\"octave\"")] = '\0';
    std::string fraction = good;
    // These must match the written JSON exactly, spaces and default included. If the default
    // octave or the indentation changes, find() fails and replace() or erase() throws.
    const std::string octave = "\"octave\": 3", octaveLine = "  \"octave\": 3,\n";
    fraction.replace(fraction.find(octave), octave.size(), "\"octave\": 3.5");
    std::string missing = good;
    missing.erase(missing.find(octaveLine), octaveLine.size());
    struct Case {
        const char* what;
        std::string text;
        // The part of the warning between the file's path and "; starting with the defaults". One
        // reason is given per file: the text holding just a tempo is reported for its absent
        // ledBrightness, not for the tempo's type.
        std::string reason;
    } cases[] = {
        {"empty", "", "it is empty"},
        {"cut short", good.substr(0, 80), "it ends in the middle of the settings (cut short?)"},
        {"a string for the tempo", R"({"tempo": "97"})" "\n", "ledBrightness is missing"},
        {"a fraction for an integer", fraction, "octave is 3.5, not an integer"},
        {"a required key missing", missing, "octave is missing"},
        {"a NUL byte", withNul, "it holds a NUL byte at line 9, column 3"},
        {"trailing garbage", good + "x", "there is more after the settings, at line 17, column 1"},
    };
    std::string tempoText = good;
    const std::string tempo = "\"tempo\": 120";
    tempoText.replace(tempoText.find(tempo), tempo.size(), "\"tempo\": \"97\"");

    for (const Case& c : cases) {
        // Frees the plain ".unreadable" name for each case; if it were taken, the file would be
        // kept under a numbered name.
        std::filesystem::remove(folder.path() / "config.json.unreadable");
        std::filesystem::remove(settingsPath);
        std::ofstream(settingsPath, std::ios::binary) << c.text;
        // A new log for each case, so the counts of one below are per file. The log's path depends
        // on the test's name and seed, so two captures alive at once would share it.
        LogCapture log;
        // Moves the brightness away from its default, so that 127 afterwards shows that the
        // defaults were applied.
        bridge->setup().setBrightness(5, bridge->setup().displayBrightness());
        bridge->loadSettings();
        EXPECT_EQ(bridge->setup().ledBrightness(), 127) << c.what;
        EXPECT_EQ(log.count("WARN  settings file " + settingsPath.string() + ": " + c.reason +
                            "; starting with the defaults, the file is kept as config.json.unreadable\n"),
                  1u)
            << c.what << log.text();
        // The line above counts the expected warning; this makes sure that no other one came with
        // it.
        EXPECT_EQ(log.count("WARN"), 1u) << c.what;
        EXPECT_EQ(contents(folder.path() / "config.json.unreadable"), c.text) << c.what;
        // The file is moved and not copied, which leaves the settings path free for the next save.
        EXPECT_FALSE(std::filesystem::exists(settingsPath)) << c.what;
    }

    // The very example: only the tempo is wrong. An earlier kept copy keeps its name.
    std::ofstream(settingsPath, std::ios::binary) << tempoText;
    LogCapture log;
    // The copy kept from the loop's last case still holds the plain name, so this one becomes ".2"
    // and the earlier copy stays as it was.
    startBridge();
    EXPECT_EQ(log.count("WARN  settings file " + settingsPath.string() +
                        ": tempo is a string, not a number; starting with the defaults, the file is kept as "
                        "config.json.unreadable.2\n"),
              1u)
        << log.text();
    EXPECT_EQ(contents(folder.path() / "config.json.unreadable"), cases[std::size(cases) - 1].text);
    EXPECT_EQ(contents(folder.path() / "config.json.unreadable.2"), tempoText);
    run(3s);
    EXPECT_FALSE(std::filesystem::exists(settingsPath)) << "nothing is written before a change";
    // The first change after an unreadable file makes a new settings file beside the kept copy.
    bridge->tempoTracker().set(97);
    run(2100ms);
    ASSERT_TRUE(SettingsFile::read(settingsPath));
    EXPECT_EQ(SettingsFile::read(settingsPath)->tempo, 97);
    EXPECT_EQ(contents(folder.path() / "config.json.unreadable.2"), tempoText);
}

TEST_F(BridgeSettingsTest, AFileThatCannotBeMovedAsideIsNotWrittenOver) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
    std::ofstream(settingsPath) << "{ hand-edited";
    // Moving a file needs write permission on its folder, so taking that away makes the move fail.
    // The read and execute bits still let the bridge find and open the file.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    LogCapture log;
    startBridge();
    // Gives the bridge two occasions to write, the delayed save and the shutdown; neither may
    // replace the text.
    bridge->tempoTracker().set(97);
    run(2100ms);
    bridge->shutdown();
    // Must be given back before the test ends, because nothing in the folder can be deleted
    // without it.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(contents(settingsPath), "{ hand-edited");
    EXPECT_EQ(log.count("changes are not saved: the file cannot be moved aside (Permission denied)"), 1u)
        << log.text();
}

// A save that fails is said once, not at every change; a save that works in between lets the
// next failure be said again.
TEST_F(BridgeSettingsTest, AFailedSaveIsLoggedOnceAndTriedAgainAtTheNextChange) {
    startBridge();
    LogCapture log;
    const std::string failed = "WARN  settings file " + settingsPath.string() +
                               ": cannot save the settings: Not a directory; trying again at the next change\n";
    // Puts a plain file where the folder was, so that a path below it fails with "Not a
    // directory". Unlike taking permissions away, this also stops the super-user.
    const auto blockFolder = [&] {
        std::filesystem::remove_all(folder.path());
        std::ofstream(folder.path()) << "a file where the settings folder was";
    };
    // Makes the path a folder again, for the saves that should work and for the temporary folder's
    // clean-up.
    const auto unblockFolder = [&] {
        std::filesystem::remove(folder.path());
        std::filesystem::create_directory(folder.path());
    };
    // The setup page stays open from here on, so the turns below need no further button.
    press(PushButton::setup);
    const auto dimmer = [&] { turn(PushEncoder::track1, -1); }; // LED brightness two steps down from 127
    blockFolder();
    dimmer();
    run(2100ms);
    // A second change while the folder is still blocked: its save fails as well, but adds no line
    // to the log.
    dimmer();
    run(2100ms);
    EXPECT_EQ(log.count(failed), 1u) << log.text();

    unblockFolder();
    dimmer();
    run(2100ms);
    ASSERT_TRUE(SettingsFile::read(settingsPath));
    // Three turns of two steps each: 127 - 6 = 121. The two changes that could not be saved were
    // kept in memory and go out with the third.
    EXPECT_EQ(SettingsFile::read(settingsPath)->ledBrightness, 121);

    blockFolder();
    dimmer();
    run(2100ms);
    // The save that worked in between ended the silence, so this failure is logged as the second.
    EXPECT_EQ(log.count(failed), 2u) << log.text();
    unblockFolder();
}

TEST_F(BridgeSettingsTest, TheShutdownWritesAChangeNotYetSavedAndOnlyThen) {
    struct Case {
        const char* what;
        // Counted from the change: 100 ms is too soon for the tick to have noticed it, while after
        // 1200 ms it has been noticed but its one-second wait is still running.
        Duration beforeShutdown;
        bool change;
        bool written;
    } cases[] = {
        {"a change the tick has not compared yet", 100ms, true, true},
        {"a change whose save is pending", 1200ms, true, true},
        {"no change", 1200ms, false, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(settingsPath);
        bridge = Bridge::create(client, *device, *logicIO, queue, &screen, settingsPath);
        startBridge();
        run(1500ms);
        if (c.change) {
            // Two steps down from the default octave 3 give the 1 checked below.
            press(PushButton::octaveDown);
            press(PushButton::octaveDown);
        }
        run(c.beforeShutdown);
        // Nothing may have been written yet, or the file found afterwards could not be put down to
        // the shutdown.
        ASSERT_FALSE(std::filesystem::exists(settingsPath)) << c.what << contents(settingsPath);
        bridge->shutdown();
        EXPECT_EQ(std::filesystem::exists(settingsPath), c.written) << c.what;
        if (c.written) {
            EXPECT_EQ(SettingsFile::read(settingsPath)->octave, 1) << c.what;
        }
        // Lets anything still queued come due. Without a change, no file may appear even now.
        run(3s);
        EXPECT_EQ(std::filesystem::exists(settingsPath), c.written) << c.what << ": nothing after the shutdown";
    }
}

} // namespace
} // namespace korvel::testing
