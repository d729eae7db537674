#include "core/music/NoteRepeat.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(NoteRepeat, RatesHalveAndTripletsAreTwoThirdsOfTheirStraightRate) {
    ASSERT_EQ(NoteRepeat::labels.size(), NoteRepeat::beats.size());
    EXPECT_DOUBLE_EQ(NoteRepeat::beats[0], 1.0);
    for (std::size_t i = 0; i + 1 < NoteRepeat::count; i += 2) {
        EXPECT_DOUBLE_EQ(NoteRepeat::beats[i + 1], NoteRepeat::beats[i] * 2.0 / 3.0)
            << NoteRepeat::labels[i + 1];
        EXPECT_EQ(std::string(NoteRepeat::labels[i]) + "t", NoteRepeat::labels[i + 1]);
        if (i + 2 < NoteRepeat::count) {
            EXPECT_DOUBLE_EQ(NoteRepeat::beats[i + 2], NoteRepeat::beats[i] / 2.0);
        }
    }
}

TEST(NoteRepeat, LabelsAndPeriodsAtTempo120) {
    struct Case {
        std::size_t index;
        std::string_view label;
        double seconds;
    } cases[] = {{0, "1/4", 0.5},    {1, "1/4t", 1.0 / 3.0}, {2, "1/8", 0.25},
                 {4, "1/16", 0.125}, {6, "1/32", 0.0625},    {7, "1/32t", 1.0 / 24.0}};
    for (const Case& c : cases) {
        EXPECT_EQ(NoteRepeat::labels[c.index], c.label);
        EXPECT_DOUBLE_EQ(NoteRepeat::beats[c.index] * 60.0 / 120.0, c.seconds) << c.label;
    }
    EXPECT_EQ(NoteRepeat::labels[NoteRepeat::defaultIndex], "1/8");
}

} // namespace
} // namespace korvel
