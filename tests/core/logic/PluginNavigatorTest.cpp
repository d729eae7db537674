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
