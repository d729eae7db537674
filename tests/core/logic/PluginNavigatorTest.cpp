// The plug-in navigator's steps: from what Logic shows and what the device page wants, the one
// press that brings Logic closer and what the navigator then wants and knows.
#include "core/logic/PluginNavigator.h"

#include "core/logic/MCUButton.h"
#include "tests/core/logic/MCUTestSupport.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using mcutest::feed;

constexpr std::uint8_t pluginNote = 43;
constexpr std::uint8_t vpotPush1 = 32;
const TimePoint aTime = TimePoint{} + 1000h;

// A unit Logic has connected, showing `assignment` with the Plug-in LED lit.
MCUModel showing(const std::string& assignment, bool channelView) {
    MCUModel mcu;
    mcutest::connect(mcu);
    feed(mcu, MIDIMessage::noteOn(0, pluginNote, 0x7F));
    mcutest::showAssignment(mcu, assignment, channelView);
    return mcu;
}

LCDCells cells(std::vector<std::string> texts) {
    LCDCells out{};
    for (std::size_t i = 0; i < texts.size() && i < out.size(); ++i)
        out[i] = std::move(texts[i]);
    return out;
}

TEST(PluginNavigator, EachStepPressesAtMostOneButtonTowardsTheWantedInsert) {
    const LCDCells chainLabels = cells({"Ins1", "Ins2", "Ins3", "Ins4", "Ins5", "Ins6", "Ins7", "Ins8"});
    const LCDCells editorCells = cells({"Freq", "Gain"});
    struct Case {
        const char* story;
        const char* assignment;
        bool channelView;
        LCDCells upper, lower;
        int slot;
        bool requested, refresh;
        std::optional<int> pressed;
        int slotAfter;
        bool requestedAfter, refreshAfter;
    };
    const std::vector<Case> cases = {
        {"in step", "P2", true, editorCells, {}, 2, true, false, {}, 2, false, false},
        {"the user opened insert 4 in Logic",
         "P4",
         true,
         editorCells,
         {},
         2,
         false,
         false,
         {},
         4,
         false,
         false},
        {"another insert was asked for",
         "P4",
         true,
         editorCells,
         {},
         2,
         true,
         false,
         pluginNote,
         2,
         true,
         false},
        {"the insert list must be read first",
         "P2",
         true,
         editorCells,
         {},
         2,
         false,
         true,
         pluginNote,
         2,
         false,
         true},
        {"overview", "P2", false, editorCells, {}, 2, false, false, pluginNote, 2, false, false},
        {"another assignment", "TR", false, editorCells, {}, 2, false, false, pluginNote, 2, false, false},
        {"chain: the wanted insert opens", "PL", true, chainLabels, cells({"EQ", "Comp", "--", "Delay"}), 4,
         true, true, vpotPush1 + 3, 4, true, false},
        {"chain: the wanted slot is empty, the first insert opens", "PL", true, chainLabels,
         cells({"--", "Comp", "--", "Delay", "--", "--", "--", "--"}), 5, true, true, vpotPush1 + 1, 2, true,
         false},
        {"chain without inserts",
         "PL",
         true,
         chainLabels,
         cells({"--", "--", "--", "--", "--", "--", "--", "--"}),
         3,
         false,
         true,
         {},
         3,
         false,
         false},
        {"chain not yet drawn",
         "PL",
         true,
         editorCells,
         cells({"440Hz"}),
         3,
         false,
         true,
         {},
         3,
         false,
         true},
        // Slots outside the eight the page holds are left open but never taken as the page's.
        {"Logic opened insert 9", "P9", true, editorCells, {}, 2, false, false, {}, 2, false, false},
        {"Logic shows insert 0", "P0", true, editorCells, {}, 2, false, false, {}, 2, false, false},
        {"insert 9 open while insert 2 is asked for",
         "P9",
         true,
         editorCells,
         {},
         2,
         true,
         false,
         pluginNote,
         2,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        const MCUModel mcu = showing(c.assignment, c.channelView);
        const PluginNavigation before{
            .wantedSlot = c.slot, .refreshNeeded = c.refresh, .slotRequested = c.requested};
        const PluginStep step = navigatePlugins(before, mcu, c.upper, c.lower, aTime, true);
        EXPECT_EQ(step.press ? std::optional<int>(step.press->note) : std::nullopt, c.pressed);
        if (step.press) {
            EXPECT_EQ(step.press->hold, 100ms);
        }
        EXPECT_EQ(step.state.lastPress, step.press ? aTime : distantPast);
        EXPECT_EQ(step.state.wantedSlot, c.slotAfter);
        EXPECT_EQ(step.state.slotRequested, c.requestedAfter);
        EXPECT_EQ(step.state.refreshNeeded, c.refreshAfter);
    }
}

} // namespace
} // namespace korvel

namespace korvel {
namespace {

// Ardour shows no plug-in view on its assignment display: its chain is the Plug-in LED with the
// slots named in the upper row, and a plug-in's parameters are what follows the navigator's
// V-Pot push. A track without plug-ins leaves the LED dark.
TEST(PluginNavigator, AHostWithoutAViewOnItsAssignmentDisplayIsReadFromTheLEDAndTheCells) {
    MCUModel mcu;
    mcutest::connect(mcu);
    mcutest::showAssignment(mcu, "MX", false);
    const LCDCells chain = cells({"Ins1Pl", "Ins2Pl"});
    const LCDCells names = cells({"ACE EQ", "CCmpss"});
    const LCDCells parameters = cells({"FrqncL", "Gain L"});
    PluginNavigation state;
    state.viewFromCells = true;
    state.refreshNeeded = true;
    TimePoint now = aTime;
    // One step 0.4 s after the last, on what the host shows; the note pressed, if any.
    const auto step = [&](const LCDCells& upper, const LCDCells& lower) -> std::optional<int> {
        now += 400ms;
        PluginStep s = navigatePlugins(state, mcu, upper, lower, now, false);
        state = s.state;
        if (!s.press) return std::nullopt;
        return s.press->note;
    };
    const auto pluginLED = [&](bool on) { feed(mcu, MIDIMessage::noteOn(0, pluginNote, on ? 0x7F : 0)); };

    EXPECT_EQ(step({}, {}), pluginNote);
    pluginLED(true);
    EXPECT_EQ(pluginView(mcu, state, chain), PluginView{PluginView::Chain{}});
    EXPECT_EQ(step(chain, names), vpotPush1);
    EXPECT_EQ(state.insertNames[1], "CCmpss");
    EXPECT_EQ(pluginView(mcu, state, parameters), PluginView{PluginView::Edit{1}});
    EXPECT_EQ(step(parameters, {}), std::nullopt) << "the wanted insert is open";

    state.wantedSlot = 2;
    state.slotRequested = true;
    EXPECT_EQ(step(parameters, {}), pluginNote) << "back to the chain";
    EXPECT_EQ(pluginView(mcu, state, parameters), PluginView{}) << "no insert is taken as open meanwhile";
    EXPECT_EQ(step(chain, names), vpotPush1 + 1);
    EXPECT_EQ(pluginView(mcu, state, parameters), PluginView{PluginView::Edit{2}});

    // Another track, without plug-ins: a few presses, then the page is told and the presses
    // stop until it asks again.
    pluginLED(false);
    state.refreshNeeded = true;
    std::vector<std::optional<int>> presses;
    for (int i = 0; i < 5; ++i)
        presses.push_back(step({}, {}));
    EXPECT_EQ(presses, (std::vector<std::optional<int>>{pluginNote, pluginNote, pluginNote, std::nullopt,
                                                        std::nullopt}));
    EXPECT_TRUE(hostShowsNoPlugins(state));
    EXPECT_EQ(state.insertNames, LCDCells{});
    state.refreshNeeded = true;
    EXPECT_EQ(step({}, {}), pluginNote);
    EXPECT_FALSE(hostShowsNoPlugins(state));

    // Logic's reading is untouched by the cells.
    state.viewFromCells = false;
    pluginLED(true);
    EXPECT_EQ(pluginView(mcu, state, chain), PluginView{});
}

} // namespace
} // namespace korvel
