#include "core/music/Scale.h"

#include <climits>
#include <gtest/gtest.h>
#include <set>

namespace korvel {
namespace {

TEST(Scale, EveryScaleIsAnAscendingSetOfPitchClassesFromTheRoot) {
    std::set<std::string_view> names;
    for (const Scale& scale : Scale::all) {
        ASSERT_FALSE(scale.intervals.empty()) << scale.name;
        EXPECT_EQ(scale.intervals.front(), 0) << scale.name;
        EXPECT_LT(scale.intervals.back(), 12) << scale.name;
        for (std::size_t i = 1; i < scale.intervals.size(); ++i)
            EXPECT_LT(scale.intervals[i - 1], scale.intervals[i]) << scale.name;
        EXPECT_TRUE(names.insert(scale.name).second) << "duplicate " << scale.name;
    }
}

// The index is persisted, so a scale must never move.
TEST(Scale, IndexesAreStable) {
    struct Case {
        std::size_t index;
        std::string_view name;
        std::size_t size;
    } cases[] = {
        {0, "Major", 7},
        {1, "Minor", 7},
        {7, "Whole Tone", 6},
        {8, "Half-whole Dim.", 8},
        {12, "Major Pentatonic", 5},
        {15, "Dorian #4", 7},
        {21, "8-Tone Spanish", 8},
        {25, "In-Sen", 5},
        {30, "Messiaen 3", 9},
        {34, "Messiaen 7", 10},
    };
    ASSERT_EQ(Scale::all.size(), 35u);
    for (const Case& c : cases) {
        EXPECT_EQ(Scale::all[c.index].name, c.name) << c.index;
        EXPECT_EQ(Scale::all[c.index].intervals.size(), c.size) << c.name;
    }
}

TEST(Scale, NoteNames) {
    struct Case {
        int note;
        const char* name;
    } cases[] = {
        {0, "C-2"},      {11, "B-2"},    {12, "C-1"},         {23, "B-1"},         {24, "C0"},
        {36, "C1"},      {60, "C3"},     {61, "D\u266D3"},    {70, "B\u266D3"},    {127, "G8"},
        {128, "\u2014"}, {-1, "\u2014"}, {INT_MIN, "\u2014"}, {INT_MAX, "\u2014"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(noteName(c.note), c.name) << c.note;
}

} // namespace
} // namespace korvel
