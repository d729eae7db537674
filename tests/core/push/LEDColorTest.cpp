#include "core/push/LEDColor.h"

#include <gtest/gtest.h>
#include <set>
#include <unordered_set>

namespace korvel {
namespace {

// Every raw value a byte can hold, against the set a type accepts: each accepted value must
// round-trip, every other value must be absent.
template <class From> std::set<int> accepted(From fromRaw) {
    std::set<int> values;
    for (int raw = 0; raw < 256; ++raw) {
        if (const auto x = fromRaw(static_cast<std::uint8_t>(raw))) {
            EXPECT_EQ(rawValue(*x), raw);
            values.insert(raw);
        }
    }
    return values;
}

TEST(LEDColor, RawValuesAcceptExactlyTheirCases) {
    EXPECT_EQ(accepted(animationFromRaw), (std::set<int>{0, 3, 7, 9, 12, 14}));
    EXPECT_EQ(accepted(whiteLevelFromRaw), (std::set<int>{0, 14, 127}));
}

TEST(LEDColor, AnimationsAreTheChannelsOfTheirMessages) {
    EXPECT_EQ(animationFromRaw(7), LEDColor::Animation::pulseSlow);
    EXPECT_EQ(animationFromRaw(14), LEDColor::Animation::blinkFast);
    EXPECT_EQ(animationFromRaw(3), LEDColor::Animation::oneShot);
    EXPECT_EQ(animationFromRaw(1), std::nullopt);
    EXPECT_EQ(allAnimations.back(), LEDColor::Animation::oneShot); // declaration order, not channel order
}

TEST(LEDColor, EqualityAndHashCoverBothFields) {
    EXPECT_EQ(LEDColor::off, (LEDColor{0, LEDColor::Animation::none}));
    std::unordered_set<LEDColor> all;
    std::unordered_set<std::size_t> hashes;
    for (int index = 0; index < 128; ++index) {
        for (LEDColor::Animation a : allAnimations) {
            const LEDColor c{static_cast<std::uint8_t>(index), a};
            all.insert(c);
            hashes.insert(std::hash<LEDColor>{}(c));
        }
    }
    EXPECT_EQ(all.size(), 128u * allAnimations.size());
    EXPECT_EQ(hashes.size(), all.size());
    EXPECT_NE(LEDColor::off, (LEDColor{0, LEDColor::Animation::pulseSlow}));
}

} // namespace
} // namespace korvel
