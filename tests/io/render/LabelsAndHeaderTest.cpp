/*
 * Checks the two label rows at the top and bottom edges and the header line between them by
 * reading back single pixels and the bounds of the ink in an area. Each test fills a model,
 * renders it and compares positions worked out from the layout: slots 120 pixels wide, a margin of
 * 8 at both sides, and a header centred on y = 32. Ink bounds include their last pixel, so a
 * centre is (min + max + 1) / 2. Where one renderer draws several models in a row, later checks
 * also show that nothing of the earlier page remains.
 */
#include "tests/io/render/RenderTestSupport.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace testing;
using Label = ScreenModel::Label;
using Status = ScreenModel::StatusState;

const DisplayTheme theme;

// The pixel of the area farthest from `base` in brightness: the core of the text drawn there.
RGB extremeAgainst(const DisplayRenderer& r, Rect area, RGB base) {
    RGB best = base;
    // Starts below zero so that the first pixel is taken even if it equals the base; an area of
    // one flat colour then returns that colour.
    int bestDistance = -1;
    for (int y = static_cast<int>(area.minY()); y < area.maxY(); ++y)
        for (int x = static_cast<int>(area.minX()); x < area.maxX(); ++x) {
            const RGB c = r.pixel(x, y);
            // Compares sums of the channels, so two hues with equal sums count as no distance
            // apart. That is enough for text clearly lighter or darker than its chip.
            const int d = std::abs(c.r + c.g + c.b - base.r - base.g - base.b);
            if (d > bestDistance) bestDistance = d, best = c;
        }
    return best;
}

TEST(Labels, AnActiveLabelIsAChipWithLightOrDarkText) {
    struct Case {
        RGB chip;
        bool light;
    };
    // The third and fourth chips sit on either side of the limit: lowering red by one, from 141 to
    // 140, already switches the text from textOnLight to textPrimary.
    const Case cases[] = {
        {{255, 255, 255}, true}, {{40, 40, 40}, false}, {{141, 141, 141}, true}, // exactly 141,000
        {{140, 141, 141}, false},  {{77, 157, 255}, true}, {{255, 77, 77}, false},
    };
    for (const Case& c : cases) {
        auto r = makeRenderer();
        ScreenModel m;
        m.topLabels = {Label("Volume", c.chip, true)};
        // The empty inactive label only takes up the first slot, so the second chip starts at 120
        // + 4 = 124. This checks the slot offset and the bottom row together.
        m.bottomLabels = {Label("", RGB::black, false), Label("Bass", c.chip, true)};
        r->render(m);
        for (const Rect chip : {Rect{4, 2, 112, 16}, Rect{124, 142, 112, 16}}) {
            // Inside the chip, clear of its rounded corners and of the text.
            EXPECT_EQ(r->pixel(static_cast<int>(chip.x) + 3, static_cast<int>(chip.midY())), c.chip);
            EXPECT_EQ(r->pixel(static_cast<int>(chip.x) + 3, static_cast<int>(chip.maxY()) + 1), RGB::black);
            // The inset keeps the black around the chip out of the search; on a white chip it
            // would be farther from the base than the text is.
            const RGB text = extremeAgainst(*r, chip.inset(2), c.chip);
            const RGB expected = c.light ? theme.textOnLight : theme.textPrimary;
            // The tolerance is wide because thin strokes are blended with the chip and may not
            // reach the full text colour.
            EXPECT_TRUE(near(text, expected, 60)) << "chip " << int(c.chip.r) << " text " << int(text.r);
        }
    }
}

TEST(Labels, LinesBarsAndNothingByState) {
    constexpr RGB color{255, 77, 77};
    auto r = makeRenderer();
    ScreenModel m;
    m.topLabels = {Label("", color, true), Label("Pan", color, false), Label("", color, false)};
    // The same labels in both rows must mirror each other: the bar fills rows 0 to 2 and 157 to
    // 159, the line rows 0 to 1 and 158 to 159.
    m.bottomLabels = m.topLabels;
    r->render(m);
    // Active without text: a 3-pixel bar on the edge.
    for (int y : {0, 1, 2, 157, 158, 159}) EXPECT_EQ(r->pixel(60, y), color) << y;
    EXPECT_EQ(r->pixel(60, 3), RGB::black);
    EXPECT_EQ(r->pixel(60, 156), RGB::black);
    // Inactive with text: a faint 2-pixel line and the text, no chip.
    const RGB faint = over(color, 0.35, RGB::black);
    for (int y : {0, 1, 158, 159}) EXPECT_TRUE(near(r->pixel(180, y), faint, 1)) << y;
    EXPECT_EQ(r->pixel(180, 2), RGB::black);
    EXPECT_EQ(r->pixel(127, 10), RGB::black);
    const Ink text = inkIn(*r, {124, 3, 112, 15});
    EXPECT_GT(text.count, 10);
    EXPECT_NEAR((text.minX + text.maxX + 1) / 2.0, 180, 1.5); // centred in the slot
    // Inactive without text: nothing at all.
    EXPECT_EQ(inkIn(*r, {240, 0, 120, 160}).count, 0);
}

TEST(Header, TheTitleStartsAfterThePageTag) {
    auto r = makeRenderer();
    ScreenModel m;
    m.header = "MIX";
    r->render(m);
    const Ink title = inkIn(*r, {0, 20, 960, 24});
    EXPECT_NEAR(title.minX, 8, 1);
    EXPECT_NEAR((title.minY + title.maxY + 1) / 2.0, 32, 1); // capitals centred on the line

    m.mode = "DEVICE";
    m.accent = RGB{90, 170, 255};
    r->render(m);
    EXPECT_TRUE(near(r->pixel(9, 32), over(m.accent, 0.18, RGB::black), 1)); // the pill
    const Ink tagAndTitle = inkIn(*r, {0, 20, 960, 24});
    EXPECT_EQ(tagAndTitle.minX, 8);
    // The header text is unchanged, so the growth in maxX is the room taken by the tag and its
    // gap.
    EXPECT_GT(tagAndTitle.maxX, title.maxX + 40);
}

TEST(Header, StatusItemsRunRightToLeftFromTheEdge) {
    auto r = makeRenderer();
    ScreenModel m;
    m.status = {ScreenModel::StatusItem("", Status::ok), ScreenModel::StatusItem("", Status::warn),
                ScreenModel::StatusItem("", Status::off)};
    r->render(m);
    // Dots only: 6 × 6 at right − 9, every 21 pixels, in ok, warn and textTertiary.
    const struct {
        // Left edge of the dot. The right margin is at 952, so the last item's dot starts at 952 −
        // 9 = 943 and the others at 922 and 901; the first item of the model ends up farthest
        // left.
        int x;
        RGB color;
    } dots[] = {{943, theme.textTertiary}, {922, theme.warn}, {901, theme.ok}};
    for (const auto& dot : dots) {
        EXPECT_EQ(r->pixel(dot.x + 3, 32), dot.color);
        // The window is 2 pixels wider than the dot on each side, so a dot that is too large or
        // shifted changes the bounds.
        const Ink ink = inkIn(*r, {dot.x - 2.0, 26, 10, 10});
        EXPECT_EQ(ink.minX, dot.x);
        EXPECT_EQ(ink.maxX, dot.x + 5);
        EXPECT_EQ(ink.minY, 29);
        EXPECT_EQ(ink.maxY, 34);
    }

    // With texts: each text ends where the item begins, its dot 3 pixels before the text.
    m.status = {ScreenModel::StatusItem("Logic", Status::ok), ScreenModel::StatusItem("Clock", Status::warn)};
    r->render(m);
    const Ink clock = inkIn(*r, {880, 20, 80, 24});
    EXPECT_LE(clock.maxX, 952);
    EXPECT_GE(clock.maxX, 948);
    // Told apart by colour: the dot is orange, the text grey.
    int dotRight = -1, textLeft = 960;
    // Taking the largest x finds the dot of the last item, Clock. The search for text then starts
    // to its right, which leaves out all of Logic.
    for (int y = 24; y < 40; ++y)
        for (int x = 800; x < 960; ++x)
            if (const RGB p = r->pixel(x, y); p.r > p.b + 60) dotRight = std::max(dotRight, x);
    for (int y = 24; y < 40; ++y)
        for (int x = dotRight + 1; x < 960; ++x)
            if (r->pixel(x, y) != RGB::black) textLeft = std::min(textLeft, x);
    ASSERT_GT(dotRight, 0);
    EXPECT_GE(textLeft - (dotRight + 1), 3); // 3 pixels, and the letter's own side bearing
    EXPECT_LE(textLeft - (dotRight + 1), 5);
}

TEST(Header, RightTextIsCutAt420PixelsAndTheHintReplacesIt) {
    auto r = makeRenderer();
    ScreenModel m;
    m.header = "Volume";
    // Far wider than 420 pixels, so it has to be cut. The ink must then start no earlier than 952
    // − 420 = 532 and still end at the right margin.
    m.headerRight = std::string(200, '8');
    r->render(m);
    const Ink right = inkIn(*r, {400, 20, 560, 24});
    EXPECT_GE(right.minX, 952 - 420);
    EXPECT_LE(right.maxX, 952);
    EXPECT_GT(right.maxX, 940);

    m.headerDetail = "In key";
    m.headerHint = "Octave +1";
    r->render(m);
    // headerRight is still set from the first render, so the empty right half shows that the hint
    // suppresses it.
    EXPECT_EQ(inkIn(*r, {480, 20, 480, 24}).count, 0) << "no right text while a hint shows";
    // The hint pill follows the title 12 pixels after it, its dot inside.
    const Ink all = inkIn(*r, {0, 20, 480, 24});
    EXPECT_GT(all.maxX, 100);
    EXPECT_EQ(all.minY, 23);
    // Rows 23 to 40 are the pill, 18 pixels high and centred on 32 like the title.
    EXPECT_EQ(all.maxY, 40);
}

TEST(Header, NoHintPillWithoutRoomAfterTheTitle) {
    auto r = makeRenderer();
    ScreenModel m;
    m.header = std::string(300, 'W');
    m.headerHint = "Hint";
    m.accent = RGB{0, 255, 0};
    r->render(m);
    // Row 24 would lie inside a hint pill, where a tint of the pure green accent lifts green above
    // red. Equal channels along the whole row mean no pill was drawn.
    for (int x = 0; x < 960; ++x) ASSERT_EQ(r->pixel(x, 24).g == r->pixel(x, 24).r, true) << x;
}

TEST(Header, WhiteTitleMeansThePrimaryTextColour) {
    struct Case {
        RGB headerColor, brightest;
    };
    // White acts as a marker for the theme's own text colour; red stands for any other colour and
    // is used as given.
    const Case cases[] = {{RGB::white, theme.textPrimary}, {{255, 0, 0}, {255, 0, 0}}};
    for (const Case& c : cases) {
        auto r = makeRenderer();
        ScreenModel m;
        m.header = "MIXER TITLE";
        m.headerColor = c.headerColor;
        r->render(m);
        RGB brightest = RGB::black;
        for (int y = 20; y < 44; ++y)
            for (int x = 0; x < 300; ++x) {
                const RGB p = r->pixel(x, y);
                if (p.r + p.g + p.b > brightest.r + brightest.g + brightest.b) brightest = p;
            }
        // An exact match works because blending with the black background only darkens: the
        // brightest pixel is one the text covers fully.
        EXPECT_EQ(brightest, c.brightest);
    }
}

} // namespace
} // namespace korvel
