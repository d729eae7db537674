// User stories of the pages that open over the mixer: the pad summary in the header, the scale
// page, the setup page's general tab (and what its audio tab shares) and the Live Loops overview.
#include "PageScenario.h"

#include "app/shell/SettingsFile.h"
#include "core/color/NovationPalette.h"

namespace korvel::testing {
namespace {

using Bar = ScreenModel::Column::Bar;
using Badges = std::vector<ScreenModel::Badge>;
using State = ScreenModel::StatusState;

constexpr RGB tabLabel{242, 242, 239};
// The order is part of the expectation: Bar::choice names the chosen entry by its index, so 0
// means Channel, 1 Poly and 2 MPE, on the scale page and the general tab alike.
const std::vector<std::string> pressureChoices{"Channel", "Poly", "MPE"};

class BridgeOverlayPageTest : public PageScenario {
protected:
    // Sends a single MIDI timing clock byte (0xF8), of which the standard puts 24 in a quarter
    // note. settle() lets the bridge take it in before the caller moves time on. If no destination
    // has that name, the byte goes to destination 0.
    void sendClock() {
        service->sendTo(service->findDestination("Push 3 Clock").value_or(0), Bytes{0xF8});
        settle();
    }
    // The drum kinds get octave 2, which the scale page shows as 0; a melodic layout keeps the
    // default octave. root counts semitones from C, so 2 is D and 10 is B flat.
    NoteLayout layout(int root, int scaleIndex, NoteLayout::Kind kind = NoteLayout::Kind::melodic) {
        NoteLayout l;
        l.rootNote = root;
        l.scaleIndex = scaleIndex;
        l.layout = kind;
        if (kind != NoteLayout::Kind::melodic) l.octave = 2;
        return l;
    }
};

// Walks one running bridge through five states. The key is named only for the melodic layout and
// the rate only while repeat is on. Session mode hides both, even though its layout and rate equal
// those of the first case.
TEST_F(BridgeOverlayPageTest, TheHeaderSumsUpWhatThePadsPlay) {
    startWithLogic();
    struct Case {
        PadMode mode;
        NoteLayout layout;
        bool repeat;
        int rate;
        const char* summary;
    };
    // The rate is an index, not a note value: 2 reads 1/8 and 5 reads 1/16t. The second case keeps
    // rate 2 with repeat off, so it is the switch that decides whether the rate is mentioned.
    const std::vector<Case> cases = {
        {PadMode::note, layout(2, 2), true, 2, "Pads: D Dorian \u00B7 Repeat 1/8"},
        {PadMode::note, layout(10, 1), false, 2, "Pads: B\u266D Minor"},
        {PadMode::note, layout(0, 0, NoteLayout::Kind::drum64), false, 0, "Pads: Drum 64"},
        {PadMode::note, layout(0, 0, NoteLayout::Kind::drum16), true, 5, "Pads: Drum 16 \u00B7 Repeat 1/16t"},
        {PadMode::session, layout(2, 2), true, 2, "Pads: Session"},
    };
    for (const Case& c : cases) {
        // Every case sets all four values, so none depends on what the case before it left behind.
        bridge->padMode = c.mode;
        bridge->notePads().setNoteLayout(c.layout);
        bridge->notePads().setRepeat(c.repeat);
        bridge->notePads().setRepeatRate(c.rate);
        // The header text ends in three spaces, which the comparison includes; the table leaves
        // them out to stay readable.
        EXPECT_EQ(page().headerRight, std::string(c.summary) + "   ");
    }
}

TEST_F(BridgeOverlayPageTest, TheScalePageShowsKeyLayoutAndPlaying) {
    startWithLogic();
    bridge->notePads().setNoteLayout(layout(2, 2)); // D Dorian from D1, rows a fourth apart
    press(PushButton::scale);
    const ScreenModel& p = page();
    EXPECT_EQ(p.mode, "SCALE");
    EXPECT_EQ(p.accent, ScreenAccent::scale);
    EXPECT_EQ(p.header, "D Dorian");
    // The range follows from the layout: a fourth is three scale degrees, so the last of 8 x 8
    // pads lies 7 x 3 + 7 = 28 degrees above the first. With seven notes to the octave that is
    // four octaves, D1 to D5.
    EXPECT_EQ(p.headerDetail, "Pads D1 \u2013 D5");
    // A group is its first column, its width and its title; the three widths 3 + 3 + 2 cover the
    // eight columns without a gap.
    EXPECT_EQ(p.groups,
              (std::vector<ScreenModel::Group>{{0, 3, "Key"}, {3, 3, "Layout"}, {6, 2, "Playing"}}));
    // An assertion rather than an expectation, because the loop below indexes eight columns and
    // would read past the end of a shorter list.
    ASSERT_EQ(p.columns.size(), 8u);
    struct Expected {
        const char* title;
        const char* value;
        Bar bar;
        bool big;
    };
    // The keys bar takes the root and then the scale's notes in semitones from C. Dorian's steps
    // 0, 2, 3, 5, 7, 9, 10 on D (2) give 2, 4, 5, 7, 9, 11, 12: the last note stays 12 and is not
    // folded back to 0.
    const std::vector<Expected> expected = {
        {"Root", "D", Bar::none(), true},
        {"Scale", "Dorian", Bar::keys(2, {2, 4, 5, 7, 9, 11, 12}), false},
        {"Notes", "", Bar::choice({"In Key", "Chromatic"}, 0), false},
        {"Row offset", "4ths", Bar::none(), true},
        {"Pads", "Melodic", Bar::none(), false},
        {"Octave", "1", Bar::none(), true},
        {"Repeat", "1/8", Bar::none(), true},
        {"Pressure", "", Bar::choice(pressureChoices, 0), false},
    };
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(p.columns[i].title, expected[i].title);
        EXPECT_EQ(p.columns[i].value, expected[i].value);
        EXPECT_EQ(p.columns[i].bar, expected[i].bar);
        EXPECT_EQ(p.columns[i].bigValue, expected[i].big);
        EXPECT_EQ(p.columns[i].color, ScreenAccent::scale);
    }
    // With repeat off the column still shows the rate it would use, 1/8, and only the subtitle and
    // the dimming say that it is not running.
    EXPECT_EQ(p.columns[6].subtitle, "off");
    EXPECT_TRUE(p.columns[6].dim);
    EXPECT_TRUE(p.columns[7].badges.empty());
}

// The scale page stays open throughout, so each case also shows that a change made elsewhere
// reaches a page already on screen.
TEST_F(BridgeOverlayPageTest, TheScalePageFollowsEachSetting) {
    startWithLogic();
    press(PushButton::scale);
    struct Case {
        const char* story;
        std::function<void(Bridge&)> change;
        std::function<void(const ScreenModel&)> check;
    };
    // The interval counts scale degrees upward, one less than the musical name: 2 reads as 3rds.
    // An interval of 5 is written out as +5 deg instead of by name.
    const std::vector<Case> cases = {
        {"rows a third apart", [](Bridge& b) { setLayout(b, [](NoteLayout& l) { l.interval = 2; }); },
         [](const ScreenModel& p) { EXPECT_EQ(p.columns[3].value, "3rds"); }},
        {"rows five degrees apart", [](Bridge& b) { setLayout(b, [](NoteLayout& l) { l.interval = 5; }); },
         [](const ScreenModel& p) { EXPECT_EQ(p.columns[3].value, "+5 deg"); }},
        {"chromatic", [](Bridge& b) { setLayout(b, [](NoteLayout& l) { l.inKey = false; }); },
         [](const ScreenModel& p) {
             EXPECT_EQ(p.columns[2].bar, Bar::choice({"In Key", "Chromatic"}, 1));
         }},
        {"drum 64",
         [](Bridge& b) {
             setLayout(b, [](NoteLayout& l) {
                 l.layout = NoteLayout::Kind::drum64;
                 l.octave = 2;
             });
         },
         [](const ScreenModel& p) {
             // A drum layout has no row offset, so its column holds a dash instead of a stale
             // interval.
             EXPECT_EQ(p.columns[3].value, "\u2014");
             EXPECT_EQ(p.columns[4].value, "Drum 64");
             EXPECT_EQ(p.columns[5].value, "0");
         }},
        {"pads past the top note", [](Bridge& b) { setLayout(b, [](NoteLayout& l) { l.octave = 8; }); },
         [](const ScreenModel& p) {
             // Octave 8 starts the pads at C6, and the top pad would then lie beyond MIDI's
             // highest note, 127. The header keeps the first note and puts a dash where the last
             // one would stand.
             EXPECT_EQ(p.headerDetail, "Pads C6 \u2013 \u2014");
             // The page shows the stored octave less two: 8 becomes 6 here, the drum layout's 2
             // becomes 0 and the next case's -2 becomes -4.
             EXPECT_EQ(p.columns[5].value, "6");
         }},
        {"the lowest octave", [](Bridge& b) { setLayout(b, [](NoteLayout& l) { l.octave = -2; }); },
         [](const ScreenModel& p) { EXPECT_EQ(p.columns[5].value, "-4"); }},
        {"repeat on at 1/32",
         [](Bridge& b) {
             b.notePads().setRepeat(true);
             b.notePads().setRepeatRate(6);
         },
         [](const ScreenModel& p) {
             EXPECT_EQ(p.columns[6].value, "1/32");
             // Switched on, the column trades its "off" subtitle for a badge and loses the
             // dimming; all three must change together.
             EXPECT_EQ(p.columns[6].badges, (Badges{{"ON", ScreenAccent::loops}}));
             EXPECT_EQ(p.columns[6].subtitle, "");
             EXPECT_FALSE(p.columns[6].dim);
         }},
        {"accent and polyphonic pressure",
         [](Bridge& b) {
             b.notePads().setAccent(true);
             b.notePads().setAftertouchMode(PushAftertouchMode::poly);
         },
         [](const ScreenModel& p) {
             EXPECT_EQ(p.columns[7].bar, Bar::choice(pressureChoices, 1));
             // Accent has no column of its own and appears as a badge on the pressure column, next
             // to the pressure choice it does not affect.
             EXPECT_EQ(p.columns[7].badges, (Badges{{"ACCENT", ScreenAccent::setup}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        // Layout, repeat and accent go back to a known start before each change. The repeat rate
        // and the pressure mode do not, so a case that checks either has to set it itself.
        bridge->notePads().setNoteLayout(NoteLayout{});
        bridge->notePads().setRepeat(false);
        bridge->notePads().setAccent(false);
        c.change(*bridge);
        c.check(page());
    }
}

// Checks the tab twice: first as it stands after start-up, then with each column's source changed,
// so that a column showing a fixed text would fail the second half.
TEST_F(BridgeOverlayPageTest, TheGeneralTabShowsThePushTheSettingsAndTheLinks) {
    startWithLogic();
    run(4s); // the start-up probe has found Logic listening
    press(PushButton::setup);
    const ScreenModel& p = page();
    EXPECT_EQ(p.mode, "SETUP");
    EXPECT_EQ(p.accent, ScreenAccent::setup);
    EXPECT_EQ(p.header, "General");
    EXPECT_EQ(p.headerDetail, "Push 3 \u00B7 fw 1.2.345 \u00B7 sn 123456");
    EXPECT_EQ(p.topLabels,
              (std::vector<ScreenModel::Label>{{"General", tabLabel, true}, {"Audio", tabLabel, false}}));
    EXPECT_EQ(p.groups,
              (std::vector<ScreenModel::Group>{
                  {0, 2, "Brightness"}, {2, 2, "Controls"}, {4, 1, "Tempo"}, {5, 3, "Connections"}}));
    ASSERT_EQ(p.columns.size(), 8u);
    for (const auto& column : p.columns)
        EXPECT_EQ(column.color, ScreenAccent::setup);
    EXPECT_EQ(p.columns[0].value, "100%");
    // A segment bar takes a fraction from 0 to 1 and the number of segments, so 1 is a full bar of
    // ten.
    EXPECT_EQ(p.columns[0].bar, Bar::segments(1, 10));
    EXPECT_EQ(p.columns[2].bar, Bar::choice(pressureChoices, 0));
    EXPECT_EQ(p.columns[3].bar, Bar::choice({"Pitch bend", "Mod wheel"}, 0));
    EXPECT_EQ(p.columns[4].value, "120");
    EXPECT_EQ(p.columns[4].subtitle, "from Push");
    EXPECT_TRUE(p.columns[4].bigValue);
    EXPECT_EQ(p.columns[5].value, "Online");
    EXPECT_EQ(p.columns[5].bar, Bar::status(State::ok));
    // No Launchpad traffic has been sent yet, which reads as off and not as a warning.
    EXPECT_EQ(p.columns[6].value, "Waiting");
    EXPECT_EQ(p.columns[6].bar, Bar::status(State::off));
    EXPECT_EQ(p.columns[7].subtitle, "auto");
    EXPECT_EQ(p.columns[7].value, "Rotated");

    logicApp.listening = false; // the next probe goes unanswered
    bridge->probeLogic("test");
    // Time has to pass for the probe to count as unanswered; the link column would otherwise still
    // show the earlier result.
    run(1s);
    // The two brightness values have different ranges, 0 to 127 and 0 to 255. So 64 / 127 and 128
    // / 255 both come to about 0.50 and read 50%, while the bars are compared with the unrounded
    // fractions.
    bridge->setup().setBrightness(64, 128);
    bridge->notePads().setTouchStripModWheel(true);
    bridge->notePads().setAftertouchMode(PushAftertouchMode::mpe);
    // The page shows whole beats per minute, rounded and not cut off: 127.6 reads 128.
    bridge->tempoTracker().set(127.6);
    // Setting either orientation by hand turns the subtitle from auto to manual; false means the
    // grid is shown as Logic sends it.
    bridge->sessionGrid().setOrientationOverride(false, bridge->logic.launchpad());
    lpDAWMode();
    const ScreenModel& q = page();
    EXPECT_EQ(q.columns[0].value, "50%");
    EXPECT_EQ(q.columns[0].bar, Bar::segments(64 / 127.0, 10));
    EXPECT_EQ(q.columns[1].value, "50%");
    EXPECT_EQ(q.columns[1].bar, Bar::segments(128 / 255.0, 10));
    EXPECT_EQ(q.columns[2].bar, Bar::choice(pressureChoices, 2));
    EXPECT_EQ(q.columns[3].bar, Bar::choice({"Pitch bend", "Mod wheel"}, 1));
    EXPECT_EQ(q.columns[4].value, "128");
    EXPECT_EQ(q.columns[5].value, "Not listening");
    EXPECT_EQ(q.columns[5].bar, Bar::status(State::warn));
    EXPECT_EQ(q.columns[6].value, "DAW mode");
    EXPECT_EQ(q.columns[6].bar, Bar::status(State::ok));
    EXPECT_EQ(q.columns[7].subtitle, "manual");
    EXPECT_EQ(q.columns[7].value, "As sent");
}

TEST_F(BridgeOverlayPageTest, TheTempoIsLogicsWhileItsClockRunsAndThePushsASecondAfterItStops) {
    startWithLogic();
    press(PushButton::setup);
    // Twenty-four ticks 20 ms apart make one quarter note in 480 ms, enough for the bridge to take
    // the tempo as Logic's.
    for (int i = 0; i < 24; ++i) {
        sendClock();
        run(20ms);
    }
    EXPECT_EQ(page().columns[4].subtitle, "from Logic");
    // The last tick is already 20 ms old when the loop ends, so the next two checks fall about 920
    // ms and 1070 ms after it, one on each side of the one-second limit.
    run(900ms);
    EXPECT_EQ(page().columns[4].subtitle, "from Logic");
    run(150ms);
    EXPECT_EQ(page().columns[4].subtitle, "from Push");
}

TEST_F(BridgeOverlayPageTest, BeforeThePushOrLogicAnswerTheGeneralTabSaysSo) {
    // Has to be set before the bridge starts, so that the identity request goes unanswered from
    // the beginning.
    pushDevice.answersIdentity = false;
    startBridge();
    press(PushButton::setup);
    const ScreenModel& p = page();
    EXPECT_EQ(p.headerDetail, "Push 3 (not identified)");
    // Waiting differs from the "Not listening" of a failed probe: here there is no result yet, so
    // the status is off and not a warning.
    EXPECT_EQ(p.columns[5].value, "Waiting");
    EXPECT_EQ(p.columns[5].bar, Bar::status(State::off));
}

TEST_F(BridgeOverlayPageTest, TheLinksCountWhoHasJoinedTheirNetworkSessions) {
    startWithLogic();
    press(PushButton::setup);
    EXPECT_EQ(page().columns[5].subtitle, "");
    EXPECT_EQ(page().columns[6].subtitle, "");

    // Sessions for the Mackie port only, as when the Launchpad port's could not be opened.
    std::size_t joined = 0;
    // The lambda captures joined by reference, so raising the count below shows on the next page
    // without registering again. No value means that the port has no session and leaves the
    // subtitle empty, whereas a session nobody has joined reads "network: 0".
    bridge->setup().setNetworkParticipants([&joined](std::string_view endpoint) -> std::optional<std::size_t> {
        if (endpoint == "Push3 MCU") return joined;
        return std::nullopt;
    });
    EXPECT_EQ(page().columns[5].subtitle, "network: 0");
    EXPECT_EQ(page().columns[6].subtitle, "");
    joined = 2;
    EXPECT_EQ(page().columns[5].subtitle, "network: 2");
}

TEST_F(BridgeOverlayPageTest, TheAudioTabSharesTheTabsAndShowsTheInputLink) {
    Settings stored; // the user linked the inputs last time
    stored.linkInputs = true;
    // The file must be in place before the bridge starts, since the link is expected to come from
    // the stored settings and no button here turns it on.
    ASSERT_TRUE(SettingsFile::write(settingsPath, stored));
    startWithLogic();
    press(PushButton::setup);
    // Upper buttons count from 0, so 1 is the second tab, Audio.
    pressUpper(1);
    const ScreenModel& p = page();
    EXPECT_EQ(p.mode, "SETUP");
    EXPECT_EQ(p.accent, ScreenAccent::audio);
    EXPECT_EQ(p.topLabels,
              (std::vector<ScreenModel::Label>{{"General", tabLabel, false}, {"Audio", tabLabel, true}}));
    EXPECT_EQ(p.bottomLabels, (std::vector<ScreenModel::Label>{{"Linked 1 & 2", ScreenAccent::audio, true}}));
    EXPECT_NE(p.headerRight, "0 fps"); // the frame rate belongs to the general tab
}

// Compares the picture in three stages: before the Launchpad link is up, with cells lit as sent,
// and with the same cells turned.
TEST_F(BridgeOverlayPageTest, TheOverviewPicturesTheLiveLoopsGridAsThePadsShowIt) {
    startWithLogic();
    upperRow({"Kick", "Snare"});
    press(PushButton::sessionScreen);
    const ScreenModel& waiting = page();
    EXPECT_EQ(waiting.mode, "LOOPS");
    EXPECT_EQ(waiting.accent, ScreenAccent::loops);
    EXPECT_EQ(waiting.header, "Live Loops");
    EXPECT_EQ(waiting.headerDetail, "Waiting for Logic\u2019s Launchpad plug-in\u2026");
    // Before the plug-in connects the grid is present but dark, 8 x 8 black cells, and the track
    // names already stand below it.
    EXPECT_EQ(waiting.grid, (std::vector<std::vector<RGB>>(8, std::vector<RGB>(8, RGB::black))));
    ASSERT_EQ(waiting.bottomLabels.size(), 8u);
    EXPECT_EQ(waiting.bottomLabels[1].text, "Snare");

    lpDAWMode();
    // Fixes the orientation, so that the cell positions below do not depend on what the bridge
    // would detect.
    bridge->sessionGrid().setOrientationOverride(false, bridge->logic.launchpad());
    lpCell(2, 0, 21);    // row 0, column 2: static
    lpCell(6, 3, 5, 1);  // flashing
    lpCell(0, 7, 45, 2); // pulsing
    // LED 88 is row 8, column 8 in the Launchpad's numbering, which is g[7][7] counted from 0.
    logicApp.sendLaunchpad(
        {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x03, 0x03, 0x58, 10, 20, 40, 0xF7}); // RGB, 88
    settle();
    const RGB staticCell = Bridge::ledLift(NovationPalette::rgb(21));
    // SysEx carries seven-bit colours, so the sent 10, 20, 40 are doubled to 20, 40, 80 before the
    // lift that palette colours get too.
    const RGB rgbCell = Bridge::ledLift({20, 40, 80});
    const ScreenModel& p = page();
    EXPECT_EQ(p.headerDetail, "Overview");
    ASSERT_TRUE(p.grid);
    const auto& g = *p.grid;
    EXPECT_EQ(g[0][2], staticCell);
    // lpCell takes the column first, the grid the row first: cell (6, 3) is g[3][6]. Flashing and
    // pulsing cells are pictured in their plain palette colour.
    EXPECT_EQ(g[3][6], Bridge::ledLift(NovationPalette::rgb(5)));
    EXPECT_EQ(g[7][0], Bridge::ledLift(NovationPalette::rgb(45)));
    EXPECT_EQ(g[7][7], rgbCell);
    EXPECT_EQ(g[0][0], RGB::black);

    // Tracks as rows: the picture turns as the pads do, cell (row r, column c) at (7 − c, 7 − r).
    bridge->sessionGrid().setOrientationOverride(true, bridge->logic.launchpad());
    // By that rule the static cell (0, 2) moves to (5, 7) and the RGB cell (7, 7) to (0, 0). Place
    // (0, 2) now shows cell (5, 7), which was never lit.
    const auto& turned = *page().grid;
    EXPECT_EQ(turned[5][7], staticCell);
    EXPECT_EQ(turned[0][0], rgbCell);
    EXPECT_EQ(turned[0][2], RGB::black);
}

} // namespace
} // namespace korvel::testing
