#include "io/render/Canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

namespace korvel {
namespace {

constexpr RGB red{255, 0, 0};

std::unique_ptr<Canvas> blank() {
    auto canvas = Canvas::make();
    EXPECT_NE(canvas, nullptr);
    canvas->begin();
    return canvas;
}

TEST(Canvas, StartsZeroFilledWithTheOriginAtTheTopLeft) {
    auto canvas = blank();
    for (std::uint8_t byte : canvas->pixels()) ASSERT_EQ(byte, 0);
    canvas->fillRect({0, 0, 1, 1}, {red});
    canvas->end();
    // Row 0 of the buffer is the top line; Cairo's ARGB32 is B, G, R, A in memory.
    EXPECT_EQ(canvas->pixels()[0], 0);
    EXPECT_EQ(canvas->pixels()[2], 255);
    EXPECT_EQ(canvas->pixels()[3], 255);
    EXPECT_EQ(canvas->colorAt(0, 0), red);
    EXPECT_EQ(canvas->colorAt(1, 0), RGB::black);
    EXPECT_EQ(canvas->colorAt(0, 1), RGB::black);
}

TEST(Canvas, BlendsSourceOver) {
    auto canvas = blank();
    canvas->fillRect({0, 0, 960, 160}, {RGB{0, 0, 200}});
    canvas->fillRect({10, 10, 10, 10}, {RGB{200, 0, 0}, 0.5});
    canvas->end();
    const RGB c = canvas->colorAt(15, 15);
    EXPECT_NEAR(c.r, 100, 1);
    EXPECT_NEAR(c.b, 100, 1);
}

TEST(Canvas, LimitsTheCornerRadiusToHalfTheShorterSide) {
    // A radius of 50 on a 20 × 10 rectangle is 5: the ends become half circles.
    auto canvas = blank();
    canvas->fillRoundedRect({100, 100, 20, 10}, 50, {red});
    canvas->end();
    EXPECT_EQ(canvas->colorAt(110, 100), red); // top edge, middle
    EXPECT_EQ(canvas->colorAt(101, 105), red); // left end, middle
    EXPECT_EQ(canvas->colorAt(100, 100), RGB::black); // corner cut away
    EXPECT_EQ(canvas->colorAt(104, 104), red); // inside the half circle
}

TEST(Canvas, ArcAnglesRunClockwiseOnScreen) {
    // 0 to 90 degrees is the quarter from the right (3 o'clock) down to the bottom (6 o'clock).
    auto canvas = blank();
    canvas->strokeArc({480, 80}, 30, 0, std::numbers::pi / 2, 4, LineCap::butt, {red});
    canvas->end();
    const double d = 30 / std::sqrt(2.0);
    EXPECT_EQ(canvas->colorAt(static_cast<int>(480 + d), static_cast<int>(80 + d)), red);
    EXPECT_EQ(canvas->colorAt(static_cast<int>(480 + d), static_cast<int>(80 - d)), RGB::black);
    EXPECT_EQ(canvas->colorAt(static_cast<int>(480 - d), static_cast<int>(80 + d)), RGB::black);
}

TEST(Canvas, IgnoresShapesItCannotDrawAndKeepsDrawing) {
    const double nan = std::nan(""), inf = INFINITY;
    auto canvas = blank();
    canvas->fillRect({nan, 0, 10, 10}, {red});
    canvas->fillRoundedRect({0, 0, inf, 10}, 3, {red});
    canvas->fillEllipse({10, 10, 0, 0}, {red}); // a zero scale would break a Cairo context
    canvas->strokeArc({10, 10}, nan, 0, 1, 2, LineCap::round, {red});
    canvas->strokeLine({0, 0}, {1e300, 5}, 2, LineCap::butt, {red});
    const Point points[] = {{0, 0}, {nan, 1}};
    canvas->strokePolyline(points, 2, {red});
    // Far off the canvas: must not wrap around onto it.
    canvas->fillRect({-1e12, -1e12, 10, 10}, {red});
    canvas->fillRect({3e9, 10, 10, 10}, {red});
    canvas->fillRect({100, 100, 4, 4}, {RGB{0, 255, 0}});
    canvas->end();
    int lit = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 960; ++x) lit += canvas->colorAt(x, y) != RGB::black;
    EXPECT_EQ(lit, 16);
    EXPECT_EQ(canvas->colorAt(101, 101), (RGB{0, 255, 0}));
}

TEST(Canvas, HugeRectanglesAreCutToTheCanvasNotWrapped) {
    auto canvas = blank();
    canvas->fillRoundedRect({-1e9, 50, 1e9 + 100, 10}, 4, {red});
    canvas->end();
    EXPECT_EQ(canvas->colorAt(0, 55), red);
    EXPECT_EQ(canvas->colorAt(98, 55), red);
    EXPECT_EQ(canvas->colorAt(101, 55), RGB::black);
}

TEST(Canvas, WritesAPNGOrSaysItCannot) {
    auto canvas = blank();
    canvas->fillRect({0, 0, 960, 160}, {red});
    canvas->end();
    const std::string path = ::testing::TempDir() + "canvas-test.png";
    ASSERT_TRUE(canvas->savePNG(path));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_FALSE(canvas->savePNG("/nonexistent-folder/x.png"));
}

} // namespace
} // namespace korvel
