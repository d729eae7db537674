// User stories of the device page following Logic's plug-in assignment: what Logic shows on the
// surface (assignment display, Plug-in LED, channel view, the LCD) and which of Logic's buttons
// the controller presses to open the insert the user wants.
#include "BridgeScenario.h"

#include "core/logic/MCUButton.h"
#include "core/push/PushControl.h"

#include <functional>

namespace korvel::testing {
namespace {

using M = MIDIMessage;
using MB = MCUModel::Button;

// The Mackie note of the Plug-in button. The same number serves for the press the bridge sends and
// for the LED that Logic lights.
constexpr std::uint8_t pluginNote = 43;
// The first of eight consecutive V-Pot push notes, 32 to 39; insert n is opened by note 31 + n.
constexpr std::uint8_t vpotPush1 = 32;

// Builds the control change of a Push button, 127 for down and 0 for release. Nothing is sent
// until the message goes through userPlays().
M press(PushButton b, bool down = true) {
    return M::controlChange(0, rawValue(b), down ? 127 : 0);
}
M upper(int i, bool down = true) {
    return M::controlChange(0, PushControl::screenTopCC(i), down ? 127 : 0);
}

// Logic's plug-in assignment as far as these stories need it: Plug-in shows the selected
// track's insert chain, a V-Pot push there opens that insert's editor.
class PluginLogic {
public:
    // Draws nothing by itself, so a test has to show a view before it lets answer() run. An empty
    // string stands for a slot without a plug-in.
    PluginLogic(SimulatedLogic& logic, std::array<std::string, 8> inserts)
        : logic_(logic), inserts(std::move(inserts)) {}

    void showMixer() {
        view_ = 0;
        logic_.setLED(pluginNote, false);
        logic_.showAssignment("TR", false);
        logic_.showCells(false, {"Kick", "Bass", "Keys"});
        logic_.showCells(true, {"-3.0", "0.0", "-8.1"});
    }
    // The lit LED, the text PL and channel view together are what pluginView() reads as the chain;
    // with any of them missing the bridge would not see this view.
    void showChain() {
        view_ = -1;
        logic_.setLED(pluginNote, true);
        logic_.showAssignment("PL", true);
        logic_.showCells(false, {"Ins1", "Ins2", "Ins3", "Ins4", "Ins5", "Ins6", "Ins7", "Ins8"});
        std::vector<std::string> names;
        // An empty slot is drawn as two dashes, which the bridge is expected to turn back into an
        // empty name.
        for (const std::string& n : inserts)
            names.push_back(n.empty() ? "--" : n);
        logic_.showCells(true, names);
    }
    // slot counts from 1, as on Logic's display: 3 writes P3, which the bridge reads as the editor
    // of insert 3.
    void showEditor(int slot) {
        view_ = slot;
        logic_.setLED(pluginNote, true);
        logic_.showAssignment("P" + std::to_string(slot), true);
        logic_.showCells(false, {"Freq", "Gain", "-"});
        logic_.showCells(true, {"440Hz", "+2dB", ""});
    }
    /// Answers the surface's presses since the last call, as Logic redraws after each.
    void answer() {
        // Works through the presses in order and updates view_ as it goes, so a V-Pot push that
        // follows a Plug-in press in the same batch is already judged against the chain.
        const auto& all = logic_.mcuPresses();
        for (; seen_ < all.size(); ++seen_) {
            const auto* on = all[seen_].as<M::NoteOn>();
            // A note-on with velocity 0 is a release in MIDI; counting it would answer each press
            // twice.
            if (!on || on->velocity == 0) continue;
            // Plug-in leads to the chain from any view, the editor included, which is the way back
            // from one insert to another.
            if (on->note == pluginNote) {
                showChain();
            } else if (view_ == -1 && on->note >= vpotPush1 && on->note < vpotPush1 + 8) {
                // Turns the note into a slot counted from 1: note 34 gives 34 - 32 + 1 = 3. The
                // array counts from 0, hence the step back by one below.
                const int slot = on->note - vpotPush1 + 1;
                // Pushing the V-Pot of an empty slot opens nothing and leaves the chain on screen.
                if (!inserts[static_cast<std::size_t>(slot - 1)].empty()) showEditor(slot);
            }
        }
    }

    SimulatedLogic& logic_;
    std::array<std::string, 8> inserts;

private:
    int view_ = 0; // 0 mixer, −1 chain, n the editor of insert n
    // Index of the first press not yet answered. It runs over the whole record of presses and is
    // independent of the fixture's mark.
    std::size_t seen_ = 0;
};

class BridgePluginTest : public BridgeScenario {
protected:
    void SetUp() override {
        startWithLogic();
        run(4s); // the start-up probe is over
        // Comes last, so that the presses of the start-up do not count in any test.
        mark();
    }
    // The flag is static and would otherwise stay on for the tests that follow one that set it.
    void TearDown() override { Log::verbose = false; }
    void mark() { mcuMark = logicApp.mcuPresses().size(); }
    // Note numbers pressed (or released) on Logic's surface since the mark.
    std::vector<int> notes(bool pressed) const {
        std::vector<int> out;
        const auto& all = logicApp.mcuPresses();
        for (std::size_t i = mcuMark; i < all.size(); ++i) {
            const auto* on = all[i].as<M::NoteOn>();
            const auto* off = all[i].as<M::NoteOff>();
            if (pressed && on && on->velocity > 0) out.push_back(on->note);
            // A release may arrive as a note-off or as a note-on with velocity 0; both count here,
            // and neither counts as a press.
            if (!pressed && (off || (on && on->velocity == 0))) out.push_back(off ? off->note : on->note);
        }
        return out;
    }
    std::vector<int> pressed() const { return notes(true); }
    // Virtual time passing with Logic redrawing after each step.
    void runWithLogic(PluginLogic& plugins, Duration total) {
        // Steps of 10 ms, so a span of 2 s gives Logic 200 chances to answer. The first settle()
        // delivers the bridge's presses, the second brings Logic's redraw back before time moves
        // on.
        for (Duration t{}; t < total; t += 10ms) {
            queue.advance(10ms);
            settle();
            plugins.answer();
            settle();
        }
    }
    void logicShows(const std::string& assignment, bool channelView, bool pluginLED) {
        logicApp.setLED(pluginNote, pluginLED);
        logicApp.showAssignment(assignment, channelView);
        settle();
    }
    // Stops the tick so that only the test calls the reconciler.
    void withoutTick() { bridge->tick.cancel(); }
    const PluginNavigation& navigation() const { return bridge->devicePage().navigation(); }
    // The user turns the device page's instrument view on or off: Shift and Device on the page.
    void instrumentView(bool on) {
        // Shift and Device toggle the view, so sending them when it is already as wanted would
        // turn it the wrong way.
        if (bridge->devicePage().instrumentView() == on) return;
        // The gesture belongs to the bare device page. Screen and overlay are borrowed for it and
        // put back afterwards, so the caller's own setup survives.
        const ScreenMode screen = bridge->screenMode;
        const Overlay overlay = bridge->overlay;
        bridge->screenMode = ScreenMode::device;
        bridge->overlay = Overlay::none;
        userPlays(press(PushButton::shift));
        userPlays(press(PushButton::device));
        userPlays(press(PushButton::shift, false));
        bridge->screenMode = screen;
        bridge->overlay = overlay;
    }
    // How many presses Logic had received at the last mark(); notes() starts reading there.
    std::size_t mcuMark = 0;
};

TEST_F(BridgePluginTest, TheViewIsReadFromTheAssignmentDisplayThePluginLEDAndChannelView) {
    struct Case {
        const char* assignment;
        bool channelView, pluginLED;
        PluginView view;
    };
    // The LED decides first: without it P3 means nothing. Then channel view separates the editor
    // of one insert from the overview, and PL counts only with channel view. The digit is passed
    // on as it stands, 0 and 9 included.
    const std::vector<Case> cases = {
        {"P3", true, true, {PluginView::Edit{3}}},
        {"P3", false, true, {PluginView::Overview{3}}},
        {"PL", true, true, {PluginView::Chain{}}},
        {"PL", false, true, {PluginView::None{}}},
        {"P3", true, false, {PluginView::None{}}}, // another assignment with a stale display
        {"TR", true, true, {PluginView::None{}}},
        {"PA", true, true, {PluginView::None{}}},
        {"P0", true, true, {PluginView::Edit{0}}},
        {"P9", false, true, {PluginView::Overview{9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.assignment) + (c.channelView ? " channel view" : "") +
                     (c.pluginLED ? " LED" : ""));
        logicShows(c.assignment, c.channelView, c.pluginLED);
        EXPECT_EQ(pluginView(logicIO->mcu()), c.view);
    }
}

TEST_F(BridgePluginTest, OpeningAnotherInsertWalksBackThroughTheChain) {
    Log::verbose = true;
    LogCapture log;
    PluginLogic plugins(logicApp, {"Channel EQ", "Comp", "Chorus", "", "Limiter"});
    plugins.showMixer();
    settle();

    userPlays(press(PushButton::device));
    runWithLogic(plugins, 2s);
    // From the mixer there is no direct way to an insert, so the bridge presses Plug-in (43) for
    // the chain and then the first V-Pot (32).
    EXPECT_EQ(pressed(), (std::vector<int>{pluginNote, vpotPush1}));
    EXPECT_EQ(notes(false), (std::vector<int>{pluginNote, vpotPush1})); // each let go after its hold
    EXPECT_EQ(pluginView(logicIO->mcu()), PluginView{PluginView::Edit{1}});
    // Names are indexed from 0 while slots count from 1: entry 2 is insert 3, Chorus.
    EXPECT_EQ(navigation().insertNames[2], "Chorus");
    EXPECT_EQ(navigation().insertNames[3], "");
    EXPECT_FALSE(navigation().refreshNeeded);
    EXPECT_EQ(log.count("device: pressing Plug-in (view none)"), 1u);
    EXPECT_EQ(log.count("device: opening insert 1"), 1u);

    mark();
    userPlays(upper(2));
    // The request stays open until the insert is reached: true right after the button, false again
    // once the editor of insert 3 is showing.
    EXPECT_TRUE(navigation().slotRequested);
    runWithLogic(plugins, 2s);
    // One editor cannot be left straight for another. Plug-in returns to the chain, then V-Pot 32
    // + 2 = 34 opens insert 3.
    EXPECT_EQ(pressed(), (std::vector<int>{pluginNote, vpotPush1 + 2}));
    EXPECT_EQ(pluginView(logicIO->mcu()), PluginView{PluginView::Edit{3}});
    EXPECT_EQ(navigation().wantedSlot, 3);
    EXPECT_FALSE(navigation().slotRequested);
    EXPECT_EQ(log.count("device: leaving insert 1 for insert 3"), 1u);
    EXPECT_EQ(log.count("device: opening insert 3"), 1u);

    mark();
    userPlays(upper(3)); // an empty slot does nothing
    runWithLogic(plugins, 1s);
    EXPECT_TRUE(pressed().empty());
    // The wish is unchanged too, so a later pass does not set off for the empty slot.
    EXPECT_EQ(navigation().wantedSlot, 3);
}

TEST_F(BridgePluginTest, InsertNamesAreReadOnlyFromTheChainViewOnTheDevicePage) {
    // Without the tick the bridge makes no timed presses that could disturb the rows this test
    // writes by hand.
    withoutTick();
    struct Case {
        const char* story;
        ScreenMode screen;
        std::vector<std::string> upper;
        std::string lower; // a whole row as Logic writes it
        bool read;
    };
    std::string names;
    for (std::string n : {"EQ", "--", "Comp", "--", "--", "--", "--", "--"}) {
        // Each name fills six characters and a space follows, so eight cells of seven make a full
        // row of 56.
        n.resize(6, ' ');
        names += n + " ";
    }
    // Nothing read yet: the cases that must not read come first.
    const std::vector<Case> cases = {
        {"on the mix page", ScreenMode::mix, {"Ins1", "Ins2"}, names, false},
        {"plug-in parameters", ScreenMode::device, {"Freq", "Gain"}, names, false},
        {"a message over the lower row",
         ScreenMode::device,
         {"Ins1", "Ins2"},
         "Inserts cannot be changed while the track is frozen",
         false},
        {"chain view on the device page", ScreenMode::device, {"Ins1", "Ins2"}, names, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        bridge->screenMode = c.screen;
        // Clears the upper row first; otherwise the last case's Ins1 headings would stand over the
        // new lower row for a moment and could be taken for a chain.
        logicApp.showCells(false, {});
        settle();
        // The lower row is written before the headings, so when Ins1 appears the names beneath it
        // are already complete. A whole row is used because a message runs across the cell
        // borders.
        logicApp.showRow(true, c.lower);
        logicApp.showCells(false, c.upper);
        settle();
        EXPECT_EQ(navigation().namesFresh, c.read);
        if (c.read) {
            EXPECT_EQ(navigation().insertNames[0], "EQ");
            EXPECT_EQ(navigation().insertNames[1], "");
            EXPECT_EQ(navigation().insertNames[2], "Comp");
        } else {
            // A case that must not read leaves the names at their initial empty state, not merely
            // marked as old.
            EXPECT_EQ(navigation().insertNames, LCDCells{});
        }
    }
}

TEST_F(BridgePluginTest, OwnPressesAreSpacedUnlessForced) {
    withoutTick();
    logicShows("TR", false, false); // Logic ignores every press: the view stays
    struct Step {
        ScreenMode screen;
        Duration after; // since the previous step
        bool force;
        std::vector<int> pressed;
    };
    const auto track = static_cast<int>(rawValue(MB::track));
    // On the device page a repeat is held back at 200 ms and goes out at 310 ms; on the mix page
    // it is held back at 1400 ms and goes out at 1510 ms. Both times run from the last press: an
    // attempt that was held back does not start the wait again. Force skips it.
    const std::vector<Step> steps = {
        {ScreenMode::device, 0ms, true, {pluginNote}},
        {ScreenMode::device, 200ms, false, {}},
        {ScreenMode::device, 110ms, false, {pluginNote}},
        {ScreenMode::device, 100ms, true, {pluginNote}},
        {ScreenMode::mix, 0ms, true, {track}},
        {ScreenMode::mix, 1400ms, false, {}},
        {ScreenMode::mix, 110ms, false, {track}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        queue.advance(s.after);
        settle();
        bridge->screenMode = s.screen;
        // Set just before the call, so that each step sees its own press and not those before it.
        mark();
        bridge->reconcileAssignment(s.force);
        settle();
        EXPECT_EQ(pressed(), s.pressed);
    }

    // The device page's presses are held for a tenth of a second, the mixer's clicked.
    mark();
    bridge->screenMode = ScreenMode::device;
    bridge->reconcileAssignment(true);
    run(50ms);
    EXPECT_TRUE(notes(false).empty());
    // 110 ms have now passed since the press, just over the hold, and the release is there; at 50
    // ms it was not.
    run(60ms);
    EXPECT_EQ(notes(false), std::vector<int>{pluginNote});
}

TEST_F(BridgePluginTest, TheMixPageKeepsLogicOnItsAssignment) {
    withoutTick();
    Log::verbose = true;
    LogCapture log;
    logicShows("TR", false, false);
    struct Case {
        const char* story;
        std::function<void(Bridge&)> setup;
        // The assignment LED Logic has lit, or none at all.
        std::optional<MB> lit;
        bool channelView;
        std::optional<MB> pressed;
    };
    // The returned function runs only when its case does, long after this call, so it takes the
    // page by value.
    const auto page = [](MixPage p) {
        return [p](Bridge& b) {
            b.screenMode = ScreenMode::mix;
            b.mixPage = p;
        };
    };
    const auto instrument = [this](Bridge& b) {
        b.screenMode = ScreenMode::device;
        instrumentView(true);
    };
    const auto overlay = [](Overlay o) {
        return [o](Bridge& b) {
            b.screenMode = ScreenMode::mix;
            b.mixPage = MixPage::pan;
            b.overlay = o;
        };
    };
    // A button is pressed when its LED is dark, and pan also when lit in channel view. The scale
    // and setup overlays press nothing even with all LEDs dark, whereas the overview leaves the
    // pan page's rule in force.
    const std::vector<Case> cases = {
        {"pan page, pan lit", page(MixPage::pan), MB::pan, false, std::nullopt},
        {"pan page, pan lit in channel view", page(MixPage::pan), MB::pan, true, MB::pan},
        {"pan page, track lit", page(MixPage::pan), MB::track, false, MB::pan},
        {"volume page", page(MixPage::volume), MB::pan, false, MB::track},
        {"track page, track lit", page(MixPage::track), MB::track, false, std::nullopt},
        {"sends page", page(MixPage::send), std::nullopt, false, MB::send},
        {"instrument view, instrument lit in channel view", instrument, MB::instrument, true, std::nullopt},
        {"instrument view", instrument, MB::plugin, true, MB::instrument},
        {"scale overlay", overlay(Overlay::scale), std::nullopt, false, std::nullopt},
        {"setup overlay", overlay(Overlay::setup), std::nullopt, false, std::nullopt},
        {"overview overlay", overlay(Overlay::overview), std::nullopt, false, MB::pan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        // Set up before Logic shows the case: the view's own presses are not the case's.
        bridge->overlay = Overlay::none;
        // Turned off before each case, since the instrument cases leave the view on and the mix
        // page cases should start without it.
        instrumentView(false);
        c.setup(*bridge);
        for (MB b : {MB::track, MB::pan, MB::send, MB::plugin, MB::instrument})
            logicApp.setLED(rawValue(b), c.lit == b);
        // The blank text names no assignment, leaving the LEDs to tell it, but the call still
        // passes on whether channel view is on.
        logicApp.showAssignment("  ", c.channelView);
        settle();
        mark();
        // Forced, because the cases follow each other without time passing and the spacing between
        // presses would hold most of them back.
        bridge->reconcileAssignment(true);
        settle();
        EXPECT_EQ(pressed(), c.pressed ? std::vector<int>{rawValue(*c.pressed)} : std::vector<int>{});
    }
    EXPECT_EQ(log.count("assignment: pressing pan (lit: true, channel view: true)"), 1u);
    EXPECT_EQ(log.count("assignment: pressing instrument (lit: false, channel view: true)"), 1u);
}

// Even a forced call presses nothing while the assignment is unknown. Once Logic has shown TR, the
// same call presses Plug-in, so it was the missing display that held it back.
TEST_F(BridgePluginTest, NothingIsPressedUntilLogicHasShownItsAssignment) {
    withoutTick();
    bridge->screenMode = ScreenMode::device;
    bridge->reconcileAssignment(true);
    settle();
    EXPECT_TRUE(pressed().empty());
    logicShows("TR", false, false);
    bridge->reconcileAssignment(true);
    settle();
    EXPECT_EQ(pressed(), std::vector<int>{pluginNote});
}

} // namespace
} // namespace korvel::testing
