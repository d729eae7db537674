// User stories of the Push's lights: what the Push shows, from the controller's modes and
// Logic's state, as the simulated Push received it.
#include "BridgeScenario.h"

#include "core/color/NovationPalette.h"
#include "core/push/PaletteAllocator.h"
#include "core/push/PushSysex.h"
#include "core/push/PushControl.h"
#include "core/push/UIColor.h"

#include <functional>
#include <map>

namespace korvel::testing {
namespace {

using M = MIDIMessage;
using SimLED = SimulatedPush::LED;

// A steady light in one of the Push's UI colours: channel 0 carries no animation, and the value is
// the colour's palette index.
constexpr SimLED lit(UIColor c) {
    return {0, rawValue(c)};
}
// Also the answer for an LED the Push was never told about, so a test cannot tell "never sent"
// from "sent as dark".
constexpr SimLED off{0, 0};
// Raw values for the buttons compared with plain white, such as user and note. They are not
// lit(UIColor::white) and lit(UIColor::whiteDim), which the screen buttons and pads use.
constexpr SimLED whiteFull{0, 127}, whiteDim{0, 14};

class BridgeLEDTest : public BridgeScenario {
protected:
    // Every story starts with Logic already connected, so the LEDs sent while the link comes up
    // are not mistaken for the effect of a test's own change.
    void SetUp() override {
        startWithLogic();
        run(500ms); // past the link's set-up after connecting
    }
    // One tick later the Push shows the new state.
    void show(const std::function<void(Bridge&)>& change = {}) {
        // An empty function would throw when called, and show() without an argument just lets a
        // tick pass. The change is made before the tick, so one tick is all the bridge gets to
        // bring the Push up to date.
        if (change) change(*bridge);
        run(Bridge::tickPeriod, Bridge::tickPeriod);
    }
    // Looks up the last state the simulated Push received for this controller number, not what the
    // bridge believes it sent.
    SimLED button(std::uint8_t cc) const {
        const auto found = pushDevice.buttons().find(cc);
        return found == pushDevice.buttons().end() ? off : found->second;
    }
    SimLED button(PushButton b) const { return button(rawValue(b)); }
    SimLED lower(int i) const { return button(PushControl::screenBottomCC(i)); }
    SimLED upper(int i) const { return button(PushControl::screenTopCC(i)); }
    // Row 0 is the bottom row and column 0 the left one, the same order that handlePad takes.
    SimLED pad(int column, int row) const {
        const auto found = pushDevice.pads().find(PushControl::padNote(column, row));
        return found == pushDevice.pads().end() ? off : found->second;
    }
    // Delivers raw MIDI as if from Logic but lets no tick pass, so the LEDs follow only at the
    // next show().
    void logicWrites(const Bytes& bytes) {
        logicApp.sendMCU(bytes);
        settle();
    }
};

TEST_F(BridgeLEDTest, UserModeDarkensThePadsButKeepsTheModeButtons) {
    // A first tick with the pads lit proves that the darkness checked below comes from user mode
    // and not from pads that were never drawn.
    show();
    EXPECT_EQ(pad(0, 0), lit(UIColor::blue)); // C, the root of the default scale
    show([](Bridge& b) { b.userMode = true; });
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(pad(i % 8, i / 8), off) << i;
    EXPECT_EQ(button(PushButton::user), whiteFull);
    EXPECT_EQ(button(PushButton::note), whiteFull);
    EXPECT_EQ(button(PushButton::session), whiteDim);
}

// The cases share one bridge, so each is set up from the same baseline. Strips 1 and 3 have names
// and strip 2 has an empty one, which is why lower button 1 stays dark between two dim ones.
TEST_F(BridgeLEDTest, ScreenButtonsByPage) {
    logicNames({"Kick", "", "Bass"});
    struct Case {
        const char* story;
        std::function<void(Bridge&)> setup;
        // Entries a case leaves out are value-initialised and so equal off: {w, wd} expects two
        // lit buttons followed by six dark ones.
        std::array<SimLED, 8> upper, lower;
    };
    const SimLED w = lit(UIColor::white), wd = lit(UIColor::whiteDim);
    const std::vector<Case> cases = {
        {"mix volume page: page buttons, named strips only",
         [](Bridge&) {},
         {w, wd, wd, wd, off, off, off, off},
         {wd, off, wd, off, off, off, off, off}},
        {"mix pan page",
         [](Bridge& b) { b.mixPage = MixPage::pan; },
         {wd, w, wd, wd, off, off, off, off},
         {wd, off, wd, off, off, off, off, off}},
        {"device page: every lower button, no inserts known",
         [](Bridge& b) { b.screenMode = ScreenMode::device; },
         {off, off, off, off, off, off, off, off},
         {wd, wd, wd, wd, wd, wd, wd, wd}},
        {"device page with inserts",
         [this](Bridge& b) {
             b.screenMode = ScreenMode::device;
             // Runs inside the change, after the mode is set and before the tick. Two inserts make
             // two dim upper buttons, and the lower eight stay as they were without inserts.
             logicShowsChain({"Channel EQ", "Compressor"});
         },
         {wd, wd, off, off, off, off, off, off},
         {wd, wd, wd, wd, wd, wd, wd, wd}},
        {"scale overlay: all dark", [](Bridge& b) { b.overlay = Overlay::scale; }, {}, {}},
        {"setup overlay, first tab", [](Bridge& b) { b.overlay = Overlay::setup; }, {w, wd}, {}},
        {"setup overlay, audio tab: the link button too",
         [](Bridge& b) {
             b.overlay = Overlay::setup;
             // Index 1 is the second tab, so the white light moves from upper button 0 to upper
             // button 1.
             b.setup().pressUpper(1, true);
         },
         {wd, w},
         {wd}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        // The baseline comes first and the case's own set-up last, so that the set-up wins.
        // Without the reset an overlay or page from the previous case would still be showing.
        show([&](Bridge& b) {
            b.screenMode = ScreenMode::mix;
            b.mixPage = MixPage::volume;
            b.overlay = Overlay::none;
            // The setup page remembers its tab even while the overlay is closed, so the first tab
            // is chosen again here for the cases that expect it.
            b.setup().pressUpper(0, true);
            c.setup(b);
        });
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(upper(i), c.upper[static_cast<std::size_t>(i)]) << "upper " << i;
            EXPECT_EQ(lower(i), c.lower[static_cast<std::size_t>(i)]) << "lower " << i;
        }
    }
}

// Two conditions meet here: Logic's arm LED for the strip, and whether Logic is recording. Strip 3
// is armed and strip 2 is not, and each case compares the two, so a colour applied to all strips
// would be noticed.
TEST_F(BridgeLEDTest, AnArmedStripIsRedOnTheMixerAndWithShiftEverywhere) {
    logicNames({"Kick", "Snare", "Vox"});
    logicWrites({0x90, 95, 0x7F}); // recording
    // Arm LEDs are notes 0 to 7, counted from strip 0, so note 2 belongs to the third strip and to
    // lower(2).
    logicWrites({0x90, 2, 0x7F});  // strip 3 armed
    struct Case {
        const char* story;
        ScreenMode mode;
        bool shift;
        SimLED armed, notArmed;
    };
    const std::vector<Case> cases = {
        {"mixer", ScreenMode::mix, false, lit(UIColor::red), lit(UIColor::whiteDim)},
        {"device page", ScreenMode::device, false, lit(UIColor::whiteDim), lit(UIColor::whiteDim)},
        {"mixer with shift", ScreenMode::mix, true, lit(UIColor::red), lit(UIColor::redDim)},
        {"device page with shift", ScreenMode::device, true, lit(UIColor::red), lit(UIColor::redDim)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        // Each case sets both the mode and Shift, so nothing is carried over from the one before.
        show([&](Bridge& b) {
            b.screenMode = c.mode;
            b.shift = c.shift;
        });
        EXPECT_EQ(lower(2), c.armed);
        EXPECT_EQ(lower(1), c.notArmed);
    }
    // Outside recording a steadily lit arm LED does not count.
    logicWrites({0x90, 95, 0x00});
    // Strip 3's arm LED has not been written again and is still lit in Logic's state. Only the
    // recording LED went out, and that alone must turn the button from red to dim white.
    show([](Bridge& b) {
        b.screenMode = ScreenMode::mix;
        b.shift = false;
    });
    EXPECT_EQ(lower(2), lit(UIColor::whiteDim));
    // A selected strip is white.
    logicWrites({0x90, 24, 0x7F});
    // Select LEDs start at note 24, so note 24 is the first strip and shows on lower(0).
    show();
    EXPECT_EQ(lower(0), lit(UIColor::white));
}

TEST_F(BridgeLEDTest, WithAModifierHeldTheLowerButtonsShowWhatItActsOn) {
    logicNames({"Kick", "Snare", "Vox"});
    // The strip LEDs come in blocks of eight notes: solo from 8, mute from 16. Base plus strip
    // index gives 16 + 1 = 17 for the second strip's mute.
    logicWrites({0x90, 16 + 1, 0x7F}); // strip 2 muted
    logicWrites({0x90, 8 + 0, 0x7F});  // strip 1 soloed
    struct Case {
        const char* story;
        std::function<void(Bridge&)> setup;
        std::array<SimLED, 4> lower; // strip 4 has no track
    };
    // The bright shade marks a strip whose mute or solo is on, the dim one a strip the held button
    // could act on. With strip 2 muted, holding mute gives dim, bright, dim, and dark where there
    // is no track.
    const SimLED y = lit(UIColor::yellow), yd = lit(UIColor::yellowDim), bl = lit(UIColor::blue),
                 bd = lit(UIColor::blueDim), rd = lit(UIColor::redDim), wd = lit(UIColor::whiteDim);
    const std::vector<Case> cases = {
        {"mute held: Logic's mutes", [](Bridge& b) { b.muteHeld = true; }, {yd, y, yd, off}},
        {"solo held: Logic's solos", [](Bridge& b) { b.soloHeld = true; }, {bl, bd, bd, off}},
        {"stop clip held in session: track stops", [](Bridge& b) {
             // Stop clip means stopping tracks only in session mode, hence dim red there. In note
             // mode the same held button leaves the usual dim white.
             b.padMode = PadMode::session;
             b.stopClipHeld = true;
         },
         {rd, rd, rd, off}},
        {"stop clip held while playing notes: the tracks", [](Bridge& b) { b.stopClipHeld = true; }, {wd, wd, wd, off}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        show([&](Bridge& b) {
            // The held flags stay set until cleared. Left alone, mute from the first case would
            // still be held in the solo case.
            b.muteHeld = b.soloHeld = b.stopClipHeld = false;
            b.padMode = PadMode::note;
            c.setup(b);
        });
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(lower(i), c.lower[static_cast<std::size_t>(i)]) << "lower " << i;
    }
}

// The upper row has two meanings on the device page. Three inserts but only two parameters are set
// up, so the third button tells them apart: dim as an insert, dark as a V-Pot without a parameter.
TEST_F(BridgeLEDTest, OnTheDevicePageTheUpperButtonsShowTheInsertsOrTheVPots) {
    show([this](Bridge& b) {
        b.screenMode = ScreenMode::device;
        logicShowsChain({"Channel EQ", "Compressor", "Chorus"});
    });
    logicApp.setLED(rawValue(MCUModel::Button::plugin), true);
    logicApp.showAssignment("P2", true); // Logic edits the second insert
    // The first argument picks the row of the display: false is the upper one with the names, true
    // the lower one with the values. Two filled cells mean two V-Pots with a parameter.
    logicApp.showCells(false, {"Freq", "Gain"});
    logicApp.showCells(true, {"440Hz", "+2dB"});
    settle();
    const SimLED w = lit(UIColor::white), wd = lit(UIColor::whiteDim);
    show();
    EXPECT_EQ(upper(0), wd);
    EXPECT_EQ(upper(1), w); // the insert being edited
    EXPECT_EQ(upper(2), wd);
    EXPECT_EQ(upper(3), off);

    // As V-Pot pushes they are lit where Logic shows a parameter.
    // The instrument view, then Shift held outside it.
    for (const auto& setup :
         std::vector<std::function<void(Bridge&)>>{[](Bridge& b) {
                                                       // Shift with Device switches the instrument view on,
                                                       // and releasing Shift afterwards leaves the view as
                                                       // the sole reason for the V-Pot lights. A failing
                                                       // ASSERT in here leaves the lambda but not the test,
                                                       // so the expectations below still run.
                                                       b.handleButton(PushButton::shift, true);
                                                       b.handleButton(PushButton::device, true);
                                                       b.handleButton(PushButton::shift, false);
                                                       ASSERT_TRUE(b.devicePage().instrumentView());
                                                   },
                                                   [](Bridge& b) {
                                                       // Depends on the step before: the same key
                                                       // combination now switches the instrument view off
                                                       // again. Shift stays down this time, so it alone
                                                       // must bring up the V-Pot lights.
                                                       b.handleButton(PushButton::shift, true);
                                                       b.handleButton(PushButton::device, true);
                                                       ASSERT_FALSE(b.devicePage().instrumentView());
                                                   }}) {
        show(setup);
        EXPECT_EQ(upper(0), wd);
        EXPECT_EQ(upper(1), wd);
        EXPECT_EQ(upper(2), off);
    }
}

// While repeat is on the scene buttons belong to the repeat rate, otherwise to the scenes of the
// Launchpad. Which Launchpad buttons count as scenes depends on the grid's orientation, so one is
// lit for each orientation and exactly one of the two may show.
TEST_F(BridgeLEDTest, ScenesShowTheRepeatRateOrLaunchpadScenes) {
    show([](Bridge& b) {
        b.notePads().setRepeat(true);
        b.notePads().setRepeatRate(3);
    });
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(button(PushControl::sceneCC(k)), lit(k == 3 ? UIColor::green : UIColor::darkGrey)) << k;

    // The low half of the status byte is the Launchpad's kind of light: 0 static, 1 flashing, 2
    // pulsing. Both messages arrive while repeat is on and must be remembered until the scene
    // buttons are free to show them.
    logicApp.sendLaunchpad({0x90, 89, 5});  // scene 0 with tracks as columns: static colour 5
    logicApp.sendLaunchpad({0xB1, 103, 9}); // scene 2 with tracks as rows: flashing colour 9
    settle();
    show([](Bridge& b) { b.notePads().setRepeat(false); });
    // The LED's value is a palette slot handed out at run time, so the test looks up the RGB
    // installed in that slot instead of expecting a fixed index. The animation travels separately,
    // in the channel.
    const SimLED flashing = button(PushControl::sceneCC(2));
    EXPECT_EQ(flashing.channel, rawValue(LEDColor::Animation::blinkFast));
    EXPECT_EQ(device->palette().installed(flashing.value), Bridge::ledLift(NovationPalette::rgb(9)));
    EXPECT_EQ(button(PushControl::sceneCC(0)), off);
    // With false the tracks are columns, so the scene sent as note 89 appears and the one sent as
    // controller 103 goes dark.
    show([](Bridge& b) { b.sessionGrid().setOrientation(GridOrientation{false}); });
    EXPECT_EQ(device->palette().installed(button(PushControl::sceneCC(0)).value),
              Bridge::ledLift(NovationPalette::rgb(5)));
    EXPECT_EQ(button(PushControl::sceneCC(2)), off);
}

// Launchpad notes are 11 + 10 * row + column, so 87 is row 7, column 6. With orientation true that
// cell lands on pad (7 - row, 7 - column) = (0, 1), and cell (0, 0) on (7, 7). With false the
// column and row are kept, giving (6, 7) and (0, 0).
TEST_F(BridgeLEDTest, SessionPadsShowTheLiveLoopsGridTurnedByOrientation) {
    logicApp.sendLaunchpad({0x90, 87, 21}); // cell row 7, column 6: static colour 21
    logicApp.sendLaunchpad({0x92, 11, 45}); // cell row 0, column 0: pulsing colour 45
    logicApp.sendLaunchpad({0xB0, 91, 3});  // the Launchpad's up arrow
    settle();

    show([](Bridge& b) {
        b.padMode = PadMode::session;
        b.sessionGrid().setOrientation(GridOrientation{true});
    });
    // Keeps the slots the two colours were given. The checks after the turn compare against them,
    // so the same colour must still use the same slot.
    const std::uint8_t green = pad(0, 1).value, pulse = pad(7, 7).value;
    EXPECT_EQ(device->palette().installed(green), Bridge::ledLift(NovationPalette::rgb(21)));
    EXPECT_EQ(device->palette().installed(pulse), Bridge::ledLift(NovationPalette::rgb(45)));
    EXPECT_EQ(pad(0, 1), (SimLED{0, green}));
    EXPECT_EQ(pad(7, 7), (SimLED{rawValue(LEDColor::Animation::pulseSlow), pulse}));
    // This is where the cell would be without the turn, so it has to be dark.
    EXPECT_EQ(pad(6, 7), off);
    EXPECT_EQ(button(PushButton::up), whiteFull);
    EXPECT_EQ(button(PushButton::left), off);
    EXPECT_EQ(button(PushButton::layout), off);

    // Turning the grid moves the arrow too: Logic's single lit arrow shows on up before and on
    // left after, and the button it left must go out.
    show([](Bridge& b) { b.sessionGrid().setOrientation(GridOrientation{false}); });
    EXPECT_EQ(pad(6, 7), (SimLED{0, green}));
    EXPECT_EQ(pad(0, 0).value, pulse);
    EXPECT_EQ(button(PushButton::left), whiteFull);
    EXPECT_EQ(button(PushButton::up), off);

    show([](Bridge& b) { b.padMode = PadMode::note; });
    EXPECT_EQ(button(PushButton::left), whiteDim);
    EXPECT_EQ(button(PushButton::layout), whiteDim);
}

TEST_F(BridgeLEDTest, NotePadsShowRootsScaleNotesDrumsAndHeldPads) {
    // Column 1, row 0 at velocity 100. It stays held during the tick, so green has to win over the
    // dim white of an ordinary scale note.
    show([](Bridge& b) { b.handlePad(1, 0, 100, true); });
    EXPECT_EQ(pad(0, 0), lit(UIColor::blue));
    EXPECT_EQ(pad(1, 0), lit(UIColor::green));
    EXPECT_EQ(pad(2, 0), lit(UIColor::whiteDim));

    show([](Bridge& b) {
        // The held pad is released first, so that its green does not linger into the chromatic
        // layout.
        b.handlePad(1, 0, 0, false);
        setLayout(b, [](NoteLayout& l) { l.inKey = false; });
    });
    int dark = 0;
    for (int i = 0; i < 64; ++i)
        dark += pad(i % 8, i / 8) == off;
    EXPECT_GT(dark, 0); // chromatic: the notes outside the scale are dark

    show([](Bridge& b) { setLayout(b, [](NoteLayout& l) { l.layout = NoteLayout::Kind::drum64; }); });
    int bars = 0, others = 0;
    for (int column = 0; column < 8; ++column)
        for (int row = 0; row < 8; ++row) {
            // The drum layout may leave a pad without a note, so the note is optional and has to
            // be tested before it is read.
            const auto note = bridge->notePads().noteLayout().info(column, row).note;
            if (!note) {
                EXPECT_EQ(pad(column, row), off);
            } else if (*note == 36 || *note == 52 || *note == 68 || *note == 84) {
                EXPECT_EQ(pad(column, row), lit(UIColor::amber)) << *note;
                ++bars;
            } else if (*note > 36 && *note < 84 && (*note - 36) % 16 != 0) {
                // Notes below 36 or above 84 match no branch and are deliberately not judged here.
                EXPECT_EQ(pad(column, row), lit(UIColor::amberDim)) << *note;
                ++others;
            }
        }
    EXPECT_EQ(bars, 4);
    // Guards the branch above against passing because no pad ever reached it.
    EXPECT_GT(others, 0);
}

TEST_F(BridgeLEDTest, TransportAndModifierButtons) {
    logicWrites({0x90, 94, 0x7F});
    logicWrites({0x90, 0x4D, 0x7F}); // touch automation
    // Holding mute gives its button the full colour, while solo, which is not held, keeps its dim
    // one.
    show([](Bridge& b) { b.muteHeld = true; });
    EXPECT_EQ(button(PushButton::play), lit(UIColor::green));
    EXPECT_EQ(button(PushButton::record), lit(UIColor::redDim));
    EXPECT_EQ(button(PushButton::automate), lit(UIColor::red));
    EXPECT_EQ(button(PushButton::mute), lit(UIColor::yellow));
    EXPECT_EQ(button(PushButton::solo), lit(UIColor::blueDim));
    EXPECT_EQ(button(PushButton::master), lit(UIColor::darkGrey));
    EXPECT_EQ(button(PushButton::metronome), whiteDim);
}

// The bridge sends an LED only when it differs from what the Push already has. Resending the whole
// state on each tick would fill the port with messages that change nothing.
TEST_F(BridgeLEDTest, AnIdleTickSendsNothing) {
    show();
    pushDevice.pump();
    run(1s, Bridge::tickPeriod);
    EXPECT_TRUE(pushDevice.pump().empty());
}

// The Launchpad's lighting message, RGB entries only (7-bit components), for pads by note.
Bytes launchpadRGB(const std::vector<std::pair<std::uint8_t, std::array<std::uint8_t, 3>>>& pads) {
    // Each pad adds five bytes between this seven-byte header and the closing 0xF7, so one pad
    // makes a message of 13 bytes.
    Bytes sysex{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x03};
    for (const auto& [note, rgb] : pads)
        sysex.insert(sysex.end(), {0x03, note, rgb[0], rgb[1], rgb[2]});
    sysex.push_back(0xF7);
    return sysex;
}
// How the Push shows a Launchpad component: doubled; with one channel at 100 or more no lift.
RGB shown(const std::array<std::uint8_t, 3>& rgb) {
    // The largest component, 127, becomes 254 and still fits a byte. A channel of 100 becomes 200,
    // above the 190 to which ledLift raises darker colours, so plain doubling is the whole
    // expectation.
    return {static_cast<std::uint8_t>(rgb[0] * 2), static_cast<std::uint8_t>(rgb[1] * 2),
            static_cast<std::uint8_t>(rgb[2] * 2)};
}

struct Sent {
    std::map<std::uint8_t, int> pads, buttons, slots; // messages by note, by CC, palette writes by slot
};
// Counts messages whatever their value or channel, so an LED sent twice shows up as 2 even if both
// messages were equal.
Sent tally(const std::vector<M>& messages) {
    Sent sent;
    for (const M& m : messages) {
        if (const auto* n = m.as<M::NoteOn>()) ++sent.pads[n->note];
        if (const auto* n = m.as<M::NoteOff>()) ++sent.pads[n->note]; // an unlit pad: velocity 0
        if (const auto* c = m.as<M::ControlChange>()) ++sent.buttons[c->controller];
        const auto* s = m.as<M::Sysex>();
        // Sysex that is no Push command yields nothing and is skipped. For a palette write the
        // first payload byte is the slot.
        const auto parsed = s ? PushSysex::parse(s->bytes) : std::nullopt;
        if (parsed && parsed->command == rawValue(PushSysex::Command::setPaletteEntry)) ++sent.slots[parsed->payload[0]];
    }
    return sent;
}

// Logic may change LEDs far faster than the Push can be told: a tick tells it the latest state of
// each LED once, however many changes came since the last.
TEST_F(BridgeLEDTest, AFloodOfLEDChangesReachesThePushAsTheLatestStateOnce) {
    show([](Bridge& b) {
        b.padMode = PadMode::session;
        b.sessionGrid().setOrientation(GridOrientation{false});
    });
    pushDevice.pump();
    // Everything received up to here belongs to the set-up, and the tally starts behind it.
    const std::size_t before = pushDevice.all().size();
    // Red at 100 keeps ledLift out of play, green tells the changes apart and blue the columns.
    // The last change, 499, has green 499 % 128 = 115, so column 3 ends as {100, 115, 30} and is
    // shown as {200, 230, 60}.
    auto color = [](int column, int change) {
        return std::array<std::uint8_t, 3>{100, static_cast<std::uint8_t>(change % 128), static_cast<std::uint8_t>(column * 10)};
    };
    // Must be even: the last index is then odd and Play ends lit. With an odd number Play would
    // end as dark as it began, and no message for it would be due.
    constexpr int changes = 500;
    for (int change = 0; change < changes; ++change) {
        std::vector<std::pair<std::uint8_t, std::array<std::uint8_t, 3>>> row;
        for (int column = 0; column < 8; ++column)
            row.push_back({static_cast<std::uint8_t>(11 + column), color(column, change)}); // bottom row
        logicApp.sendLaunchpad(launchpadRGB(row));
        logicApp.setLED(94, change % 2 == 1); // Play, lit at the last change
    }
    settle(); // no time has passed: all of it between two ticks
    show();

    const Sent sent = tally({pushDevice.all().begin() + static_cast<long>(before), pushDevice.all().end()});
    for (int column = 0; column < 8; ++column) {
        // at() throws for a pad that got no message, so a lost update fails the test just as a
        // repeated one does.
        EXPECT_EQ(sent.pads.at(PushControl::padNote(column, 0)), 1) << column;
        EXPECT_EQ(device->palette().installed(pad(column, 0).value), shown(color(column, changes - 1))) << column;
    }
    EXPECT_EQ(sent.pads.size(), 8u);
    EXPECT_EQ(sent.buttons, (std::map<std::uint8_t, int>{{rawValue(PushButton::play), 1}}));
    EXPECT_EQ(button(PushButton::play), lit(UIColor::green));
    // The eight columns end in eight different colours, each needing a slot. More slots or writes
    // would mean that colours already replaced had still been sent.
    EXPECT_EQ(sent.slots.size(), 8u);
    for (const auto& [slot, writes] : sent.slots)
        EXPECT_EQ(writes, 1) << int(slot);
}

// The frames go on composing while no Push listens; the Push plugged in afterwards is told the
// state of that moment, each LED and palette slot once, not every frame it missed.
TEST_F(BridgeLEDTest, LEDsChangedWhileThePushWasAwayAreNoBacklogForIt) {
    show([](Bridge& b) {
        b.padMode = PadMode::session;
        b.sessionGrid().setOrientation(GridOrientation{false});
    });
    pushDevice.unplug();
    settle();
    // If the bridge still believed in a connection, the frames below would be sent in the usual
    // way and the test would prove nothing.
    ASSERT_FALSE(device->isConnected());
    // Each pad and frame has its own colour, 32 * 90 = 2880 in all. That is far more than 7-bit
    // slot numbers can address, so the allocator has to reuse slots while nobody is listening.
    auto color = [](int pad, int frame) {
        return std::array<std::uint8_t, 3>{100, static_cast<std::uint8_t>(frame % 128), static_cast<std::uint8_t>(pad * 3)};
    };
    constexpr int frames = 90, padsChanged = 32; // three seconds of ticks; the lower four rows
    for (int frame = 0; frame < frames; ++frame) {
        std::vector<std::pair<std::uint8_t, std::array<std::uint8_t, 3>>> pads;
        for (int i = 0; i < padsChanged; ++i)
            pads.push_back({static_cast<std::uint8_t>(11 + 10 * (i / 8) + i % 8), color(i, frame)});
        // The index runs over rows of eight: i = 31 gives note 11 + 30 + 7 = 48, the pad at column
        // 7, row 3.
        logicApp.sendLaunchpad(launchpadRGB(pads));
        show();
    }

    // A fresh device with an empty record, so whatever it has received at the end came after it
    // was plugged in.
    SimulatedPush replugged{*service};
    for (int step = 0; step < 15; ++step) { // the scenario's own pump reads the unplugged Push
        queue.advance(100ms);
        replugged.pump();
        settle();
    }
    // Collects what the last settle() in the loop may still have sent.
    replugged.pump();
    ASSERT_TRUE(device->isConnected());
    const Sent sent = tally(replugged.all());
    // Both ends of the slot range are included, hence the + 1. The new Push knows none of the
    // palette, so the whole range is written, not just the slots in use now.
    EXPECT_EQ(sent.slots.size(), std::size_t{PaletteAllocator::lastSlot - PaletteAllocator::firstSlot + 1});
    for (const auto& [slot, writes] : sent.slots)
        EXPECT_EQ(writes, 1) << int(slot);
    // Unlit pads count as well: the bridge cannot know what a newly connected Push shows, so
    // darkness has to be sent too.
    EXPECT_EQ(sent.pads.size(), 64u);
    for (const auto& [note, messages] : sent.pads)
        EXPECT_EQ(messages, 1) << int(note);
    for (int i = 0; i < padsChanged; ++i) {
        const auto led = replugged.pads().at(PushControl::padNote(i % 8, i / 8));
        // Frame 89 is the last one, so pad 31 must show {100, 89, 93} doubled, which is {200, 178,
        // 186}.
        EXPECT_EQ(device->palette().installed(led.value), shown(color(i, frames - 1))) << i;
    }
}

// One factor for all three channels keeps the hue: 190 / 95 = 2 turns {95, 40, 10} into {190, 80,
// 20}. A colour whose brightest channel is already above 190 is left alone, and black stays black,
// having no channel to scale by.
TEST(BridgeLEDLift, DarkColoursAreLiftedToTheBrightestChannel) {
    EXPECT_EQ(Bridge::ledLift({95, 40, 10}), (RGB{190, 80, 20}));
    EXPECT_EQ(Bridge::ledLift({200, 10, 10}), (RGB{200, 10, 10}));
    EXPECT_EQ(Bridge::ledLift({0, 0, 0}), (RGB{0, 0, 0}));
    // Just below the limit the factor is 190 / 189, and the 1 stays 1 after rounding.
    EXPECT_EQ(Bridge::ledLift({189, 189, 1}), (RGB{190, 190, 1}));
}

} // namespace
} // namespace korvel::testing
