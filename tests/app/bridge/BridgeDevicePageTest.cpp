// User stories of the device page: what it shows while Logic opens a plug-in, for a track
// without inserts, in a plug-in's editor and in the instrument view.
#include "BridgeScenario.h"

#include "core/logic/MCUButton.h"

namespace korvel::testing {
namespace {

using Bar = ScreenModel::Column::Bar;

// The two label colours differ by one in green, 210 against 209, so an equality check on a whole
// label also tells the insert list from the instrument view's labels.
constexpr RGB insertLabel{180, 210, 255};
constexpr RGB instrumentLabel{180, 209, 255};
constexpr std::uint8_t pluginNote = 43;

MIDIMessage press(PushButton b, bool down = true) {
    return MIDIMessage::controlChange(0, rawValue(b), down ? 127 : 0);
}

// Each test starts on the device page with "Bass" as its track, feeds Logic's side through the
// helpers, and then reads a model that page() builds on the spot. Since the tick is cancelled, a
// test that needs the reconciler would have to call it itself.
class BridgeDevicePageTest : public BridgeScenario {
protected:
    void SetUp() override {
        startWithLogic();
        run(4s);
        // The page is read as built; the reconciler is exercised elsewhere.
        bridge->tick.cancel();
        // The page opens on the track Logic has selected.
        logicApp.showCells(false, {"Kick", "Bass"});
        // The select LED counts from zero, so 1 is the "Bass" cell. Name and LED must both have
        // arrived, hence the settle, before the page opens, because the page takes its track name
        // at that moment.
        logicApp.setLED(MCUModel::select(1), true);
        settle();
        bridge->setScreenMode(ScreenMode::device);
        // Putting the LED out again leaves the name in place and lets a test light a select LED of
        // its own without a second one burning.
        logicApp.setLED(MCUModel::select(1), false);
        settle();
    }
    // The user turns the instrument view on: Shift and Device on the page.
    void instrumentView() {
        // Shift has to be down when Device arrives, and it is let go afterwards so that the tests
        // do not run with shift held.
        for (const MIDIMessage& m :
             {press(PushButton::shift), press(PushButton::device), press(PushButton::shift, false)})
            userPlays(m);
        // A failed ASSERT in a helper returns from the helper alone; the calling test would carry
        // on.
        ASSERT_TRUE(bridge->devicePage().instrumentView());
    }
    // Cells and rings belong before this call when the page is to show them, as the assignment is
    // what opens the view and page() is usually read straight after.
    void logicShows(const std::string& assignment, bool channelView) {
        logicApp.setLED(pluginNote, true);
        logicApp.showAssignment(assignment, channelView);
        settle();
    }
    // The low four bits of the value are the position, out of 11, and 0x10 marks boost/cut: 0x15
    // gives 5/11 with the flag set, 0x06 gives 6/11 without it.
    void ring(int strip, std::uint8_t value) {
        logicApp.sendMCU({0xB0, std::uint8_t(0x30 + strip), value});
        settle();
    }
    ScreenModel page() {
        ScreenModel model;
        bridge->buildDevice(model);
        return model;
    }
    std::vector<bool> activeTop(const ScreenModel& m) {
        std::vector<bool> out;
        for (const auto& l : m.topLabels)
            out.push_back(l.active);
        return out;
    }
};

TEST_F(BridgeDevicePageTest, UntilAnEditorIsOpenOnlyTheTrackAndWhatHappensAreShown) {
    struct Case {
        const char* story;
        const char* assignment;
        bool channelView;
        // Used twice: it decides whether a chain is fed in before the assignment, and it is the
        // expected freshness of the navigator's names. Once true it has to stay true in the later
        // cases, which share one bridge.
        bool fresh;
        std::array<std::string, 8> names;
        std::string centerText;
        std::optional<std::string> centerDetail;
    };
    const std::array<std::string, 8> none{};
    // The five slots not listed are empty strings, so the array still compares equal to the
    // navigator's eight names.
    const std::array<std::string, 8> some{"EQ", "", "Comp"};
    // Nothing is read until Logic shows a chain: the cases before any reading come first.
    const std::vector<Case> cases = {
        {"chain not yet read", "PL", true, false, none, "Opening plug-in\u2026", std::nullopt},
        {"another assignment", "TR", false, false, none, "Opening plug-in\u2026", std::nullopt},
        {"chain read, no inserts", "PL", true, true, none, "No plug-ins on this track",
         "Add an insert in Logic to edit it here"},
        {"chain with inserts", "PL", true, true, some, "Opening plug-in\u2026", std::nullopt},
        {"overview", "P1", false, true, some, "Opening plug-in\u2026", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        if (c.fresh) logicShowsChain({c.names.begin(), c.names.end()});
        logicShows(c.assignment, c.channelView);
        ASSERT_EQ(bridge->devicePage().navigation().insertNames, c.names);
        ASSERT_EQ(bridge->devicePage().navigation().namesFresh, c.fresh);
        const ScreenModel m = page();
        EXPECT_EQ(m.mode, "DEVICE");
        EXPECT_EQ(m.accent, ScreenAccent::device);
        EXPECT_EQ(m.header, "Bass");
        EXPECT_EQ(m.centerText, c.centerText);
        EXPECT_EQ(m.centerDetail, c.centerDetail);
        EXPECT_TRUE(m.columns.empty());
        ASSERT_EQ(m.topLabels.size(), 8u);
        // Slot 2 reads "Comp" once the chain has names and is blank before; it is inactive
        // throughout because no editor is open.
        EXPECT_EQ(m.topLabels[2], ScreenModel::Label(c.names[2], insertLabel, false));
    }
}

TEST_F(BridgeDevicePageTest, TheEditorShowsTheInsertAndItsParameters) {
    logicShowsChain({"EQ", "", "Comp"});
    logicApp.showCells(false, {"Thresh", "-", "Ratio", ""});
    logicApp.showCells(true, {"-12dB", "0", "4:1", "x"});
    // 0x1F holds position 15, and 15/11 would exceed a full ring, so the bar is expected at 1.0.
    ring(0, 0x1F); // boost/cut mode, position past full
    // Strip 1 gets a ring and the value "0" under the name "-", so its blank column below shows
    // that the name decides and not missing data.
    ring(1, 0x06);
    ring(2, 0x06);
    // Logic numbers inserts from one: P3 is index 2, which picks the name "Comp" for the header
    // and lights the third upper label.
    logicShows("P3", true);

    ScreenModel m = page();
    EXPECT_EQ(m.header, "Comp");
    EXPECT_EQ(m.headerDetail, "Bass");
    EXPECT_FALSE(m.centerText);
    EXPECT_EQ(activeTop(m), (std::vector<bool>{false, false, true, false, false, false, false, false}));
    ASSERT_EQ(m.columns.size(), 8u);
    EXPECT_EQ(m.columns[0].title, "Thresh");
    EXPECT_EQ(m.columns[0].value, "-12dB");
    EXPECT_EQ(m.columns[0].bar, Bar::ring(1.0, true));
    EXPECT_FALSE(m.columns[0].dim);
    EXPECT_EQ(m.columns[2].bar, Bar::ring(6 / 11.0, false));
    for (std::size_t i : {1u, 3u}) { // "-" and an empty cell are unused parameters
        SCOPED_TRACE(i);
        EXPECT_EQ(m.columns[i].title, "");
        EXPECT_EQ(m.columns[i].value, "");
        EXPECT_EQ(m.columns[i].bar, Bar::none());
        EXPECT_TRUE(m.columns[i].dim);
    }
    for (const auto& column : m.columns)
        EXPECT_EQ(column.color, ScreenAccent::device);

    // The flag is set directly, without a button press, and page() builds a new model, so the
    // changed detail line comes from shift alone.
    bridge->shift = true;
    EXPECT_EQ(page().headerDetail, "Shift: upper buttons reset parameters");
}

TEST_F(BridgeDevicePageTest, AnInsertWithoutANameIsShownByNumber) {
    logicShowsChain({"EQ", "", "Comp"});
    struct Case {
        const char* assignment;
        std::string header;
        int active; // −1: none
    };
    // Logic can show inserts the eight-slot tables do not hold.
    const std::vector<Case> cases{{"P2", "Plug-in 2", 1}, {"P9", "Plug-in 9", -1}, {"P0", "Plug-in 0", -1}};
    // P2 falls on the empty second slot: it has no name but still lights label 1. P9 and P0 would
    // be indices 8 and −1, outside the eight labels, so none lights, yet the header keeps Logic's
    // number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        logicShows(c.assignment, true);
        const ScreenModel m = page();
        EXPECT_EQ(m.header, c.header);
        std::vector<bool> active(8, false);
        // The guard matters because −1 cast to std::size_t becomes a huge index.
        if (c.active >= 0) active[static_cast<std::size_t>(c.active)] = true;
        EXPECT_EQ(activeTop(m), active);
        EXPECT_EQ(m.columns.size(), 8u);
    }
}

TEST_F(BridgeDevicePageTest, TheInstrumentViewShowsLogicsInstrumentParameters) {
    instrumentView();
    logicApp.showCells(false, {"Cutoff", "", "Attack"});
    logicApp.showCells(true, {"Filter", "Res", "", ""});
    ring(0, 0x15);
    // The lit LED moves the active lower label to index 2, while the header detail stays "Bass",
    // the name taken when the page was opened.
    logicApp.setLED(MCUModel::select(2), true); // Logic selected the third track
    logicShows("P1", true);                    // what the assignment says does not matter here

    const ScreenModel m = page();
    EXPECT_EQ(m.mode, "DEVICE");
    EXPECT_EQ(m.header, "Instrument");
    EXPECT_EQ(m.headerDetail, "Bass");
    ASSERT_EQ(m.topLabels.size(), 8u);
    // In this view the upper labels repeat the lower row of cells, the same text that column 0
    // shows as its value.
    EXPECT_EQ(m.topLabels[0], ScreenModel::Label("Filter", instrumentLabel, false));
    EXPECT_EQ(m.topLabels[1], ScreenModel::Label("Res", instrumentLabel, false));
    ASSERT_EQ(m.bottomLabels.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(m.bottomLabels[i], ScreenModel::Label("", ScreenAccent::device, i == 2)) << i;
    ASSERT_EQ(m.columns.size(), 8u);
    EXPECT_EQ(m.columns[0].title, "Cutoff");
    EXPECT_EQ(m.columns[0].value, "Filter");
    EXPECT_EQ(m.columns[0].bar, Bar::ring(5 / 11.0, true));
    EXPECT_FALSE(m.columns[1].dim); // a value without a name is still a parameter
    EXPECT_FALSE(m.columns[2].dim);
    // A column is dim here when both its cells are empty. "Attack" without a value stays lit,
    // whereas the plug-in editor dims a column for a missing name alone.
    EXPECT_TRUE(m.columns[3].dim);
    EXPECT_FALSE(m.centerText);
}

} // namespace
} // namespace korvel::testing
