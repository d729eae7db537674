#include "core/color/HSV.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace korvel {
namespace {

struct Case {
    double h, s, v;
    RGB rgb;
};

TEST(HSV, SixSectors) {
    const Case cases[] = {
        {0.0, 1, 1, {255, 0, 0}},       {1.0 / 6, 1, 1, {255, 255, 0}},
        {0.25, 1, 1, {127, 255, 0}},    {2.0 / 6, 1, 1, {0, 255, 0}},
        {0.5, 1, 1, {0, 255, 255}},     {4.0 / 6, 1, 1, {0, 0, 255}},
        {5.0 / 6, 1, 1, {255, 0, 255}}, {0.75, 1, 1, {127, 0, 255}},
        {0.3, 0, 0.5, {127, 127, 127}}, // no saturation: grey of the value
        {0.5, 0.5, 1, {127, 255, 255}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hsv(c.h, c.s, c.v), c.rgb) << c.h << " " << c.s << " " << c.v;
}

TEST(HSV, HueWrapsAndBadInputStaysInRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1.0, 1, 1, {255, 0, 0}},
        {2.5, 1, 1, {0, 255, 255}},
        {-0.5, 1, 1, {0, 255, 255}},
        {-1e-17, 1, 1, {255, 0, 0}}, // wraps to a value that rounds to a whole turn
        {std::nextafter(1.0, 0.0), 1, 1, {255, 0, 0}},
        {nan, 1, 1, {255, 0, 0}},
        {inf, 1, 1, {255, 0, 0}},
        {-inf, 1, 1, {255, 0, 0}},
        {0.5, 2, 1, {0, 255, 255}},
        {0.5, -1, 1, {255, 255, 255}},
        {0.5, nan, 1, {255, 255, 255}},
        {0.5, 1, 7, {0, 255, 255}},
        {0.5, 1, -1, {0, 0, 0}},
        {0.5, 1, nan, {0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hsv(c.h, c.s, c.v), c.rgb) << c.h << " " << c.s << " " << c.v;
}

} // namespace
} // namespace korvel
