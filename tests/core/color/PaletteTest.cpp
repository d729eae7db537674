#include "core/color/NovationPalette.h"
#include "core/color/TrackPalette.h"

#include <climits>
#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(RGB, HexAndScaling) {
    EXPECT_EQ(RGB::hex(0xFF8000), (RGB{255, 128, 0}));
    EXPECT_EQ(RGB::hex(0xAB123456), (RGB{0x12, 0x34, 0x56})); // the top byte is not a channel
    EXPECT_EQ((RGB{200, 100, 50}).scaled(2.0), (RGB{255, 200, 100}));
    EXPECT_EQ((RGB{255, 255, 1}).scaled(0.5), (RGB{127, 127, 0}));
    EXPECT_EQ(RGB::white.scaled(0.0), RGB::black);
}

TEST(NovationPalette, IndexesWrapAtSevenBits) {
    struct Case {
        unsigned index;
        RGB rgb;
    };
    const Case cases[] = {
        {0, RGB::black},
        {3, RGB::white},
        {5, {255, 0, 0}},
        {133, {255, 0, 0}},
        {127, RGB::hex(0x4B1502)},
        {255, RGB::hex(0x4B1502)},
        {static_cast<unsigned>(-1), RGB::hex(0x4B1502)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NovationPalette::rgb(c.index), c.rgb) << c.index;
}

TEST(NovationPalette, LaunchpadPaletteIsTheSameLookup) {
    for (unsigned i = 0; i < 256; ++i)
        EXPECT_EQ(LaunchpadPalette::rgb(i), NovationPalette::rgb(i)) << i;
    EXPECT_EQ(&LaunchpadPalette::hex, &NovationPalette::hex);
}

TEST(TrackPalette, ColorAndNameWrapAtSixteen) {
    struct Case {
        int index;
        std::string_view name;
        RGB color;
    };
    const Case cases[] = {
        {0, "Red", {229, 72, 77}},          {15, "Grey", {139, 141, 152}}, {-1, "Grey", {139, 141, 152}},
        {16, "Red", {229, 72, 77}},         {-16, "Red", {229, 72, 77}},   {INT_MIN, "Red", {229, 72, 77}},
        {INT_MAX, "Grey", {139, 141, 152}}, {9, "Blue", {0, 144, 255}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrackPalette::name(c.index), c.name) << c.index;
        EXPECT_EQ(TrackPalette::color(c.index), c.color) << c.index;
    }
}

TEST(TrackPalette, StepWrapsBothWays) {
    struct Case {
        std::optional<int> from;
        int by;
        int to;
    };
    const Case cases[] = {
        {std::nullopt, -1, 15},
        {std::nullopt, -7, 15},
        {std::nullopt, 3, 0},
        {std::nullopt, 0, 0},
        {15, 1, 0},
        {0, -1, 15},
        {5, 20, 9},
        {3, -20, 15},
        {7, 0, 7},
        {INT_MAX, 1, 0},
        {INT_MIN, -1, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrackPalette::step(c.from, c.by), c.to) << c.from.value_or(-999) << " by " << c.by;
    }
}

} // namespace
} // namespace korvel
