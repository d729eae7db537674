// Selection as shown, where only the unit shows it cheaply: a pending selection Logic has agreed
// with is over, and Logic's later moves are shown as they come.
#include "core/logic/StripStates.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;

TEST(StripStates, ASelectionLogicAgreedWithDoesNotComeBack) {
    MCUModel mcu;
    StripStates strips;
    const TimePoint t0{};
    auto select = [&](int strip, bool on, TimePoint t) {
        strips.noteMCU(mcu.handle(MIDIMessage::noteOn(0, MCUModel::select(strip), on ? 127 : 0), t).changes, t);
    };
    auto shown = [&](TimePoint t) {
        std::vector<int> selected;
        for (int i = 0; i < 8; ++i)
            if (strips.shownSelected(i, mcu, t)) selected.push_back(i);
        return selected;
    };

    select(1, true, t0);
    strips.expectSelection(5, t0);
    EXPECT_EQ(shown(t0 + 100ms), std::vector{5});
    select(5, true, t0 + 200ms); // Logic follows the user
    select(1, false, t0 + 200ms);
    EXPECT_EQ(shown(t0 + 300ms), std::vector{5});
    EXPECT_FALSE(strips.pendingSelect());
    select(5, false, t0 + 1s); // then selects another track of its own accord
    select(2, true, t0 + 1s);
    EXPECT_EQ(shown(t0 + 1100ms), std::vector{2});
    EXPECT_EQ(strips.lastSelectionActivity(), t0 + 1s);
}

// What a strip's name says about it is kept between frames: a renamed strip is read again.
TEST(StripStates, ARenamedStripIsReadAgainForAnOutput) {
    StripStates strips;
    std::array<std::string, 8> names{};
    const LaunchpadModel::Pads grid{};
    const StripStates::ColorSources sources{names, grid, GridOrientation{}, [](RGB c) { return c; }};
    const auto colorOf = [&](const char* name) {
        names[3] = name;
        return strips.resolvedTrackColor(3, sources);
    };
    const std::optional<RGB> stereoOut = colorOf("Stereo Out");
    EXPECT_TRUE(stereoOut);
    EXPECT_EQ(colorOf("Outro"), std::nullopt);
    const std::optional<RGB> master = colorOf("Master");
    EXPECT_TRUE(master);
    EXPECT_NE(master, stereoOut);
    EXPECT_EQ(colorOf("Stereo Out"), stereoOut);
}

} // namespace
} // namespace korvel
