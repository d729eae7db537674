#include "core/push/UIColor.h"

#include <gtest/gtest.h>
#include <set>

namespace korvel {
namespace {

TEST(UIColor, SlotsAreZeroAnd64To79) {
    std::set<int> accepted;
    for (int raw = 0; raw < 256; ++raw) {
        if (const auto c = uiColorFromRaw(static_cast<std::uint8_t>(raw))) {
            EXPECT_EQ(rawValue(*c), raw);
            accepted.insert(raw);
        }
    }
    std::set<int> slots{0};
    for (int s = 64; s <= 79; ++s)
        slots.insert(s);
    EXPECT_EQ(accepted, slots);

    ASSERT_EQ(allUIColors.size(), 17u);
    EXPECT_EQ(allUIColors.front(), UIColor::off);
    for (std::size_t i = 1; i < allUIColors.size(); ++i)
        EXPECT_EQ(rawValue(allUIColors[i]), 63 + i);
}

TEST(UIColor, InstalledColours) {
    struct Case {
        UIColor color;
        RGB rgb;
    };
    // The ends of the installed range and a few between, to catch a shifted table.
    const Case cases[] = {
        {UIColor::off, RGB::black},          {UIColor::white, RGB::white},
        {UIColor::whiteDim, {60, 60, 60}},   {UIColor::yellow, {255, 190, 0}},
        {UIColor::blueDim, {0, 14, 45}},     {UIColor::purple, {150, 0, 255}},
        {UIColor::midGrey, {110, 110, 110}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rgb(c.color), c.rgb) << int(rawValue(c.color));
}

} // namespace
} // namespace korvel
