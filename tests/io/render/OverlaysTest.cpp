/*
 * Renders screen models and checks the resulting 960 by 160 picture: centre text, which content
 * takes precedence, the grid, the curve and the notification panel. A test fills a ScreenModel,
 * renders it, then reads single pixels or asks inkIn for the bounds of what differs from the
 * background. Expected positions are written out as numbers, so a change of layout has to be made
 * here as well. Where one renderer draws twice, the second picture must keep nothing of the first.
 */
#include "tests/io/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel {
namespace {

using namespace testing;

const DisplayTheme theme;

// Ink bounds are inclusive, so the bottom edge lies at maxY + 1: rows 70 to 85 give (70 + 85 + 1)
// / 2 = 78.
double middle(const Ink& ink) { return (ink.minY + ink.maxY + 1) / 2.0; }

TEST(CenterText, TwoLinesAt78And104OrOneAt88) {
    struct Case {
        std::optional<std::string> text, detail;
        std::optional<double> mainLine, detailLine;
    };
    const Case cases[] = {
        {"NO PLUG-INS ON THIS TRACK", "ADD AN INSERT IN LOGIC", 78, 104},
        {"NO PLUG-INS ON THIS TRACK", std::nullopt, 88, std::nullopt},
        {"NO PLUG-INS ON THIS TRACK", "", 88, std::nullopt},
        {"", "ADD AN INSERT IN LOGIC", std::nullopt, 104},
    };
    for (const Case& c : cases) {
        auto r = makeRenderer();
        ScreenModel m;
        m.centerText = c.text;
        m.centerDetail = c.detail;
        r->render(m);
        const Ink upper = inkIn(*r, {0, 44, 960, 48}), lower = inkIn(*r, {0, 96, 960, 40});
        if (c.mainLine) {
            // The area ends 16 rows below the expected middle, at row 94 for 78, which leaves out
            // a detail line around 104.
            const Ink main = inkIn(*r, {0, 44, 960, *c.mainLine + 16 - 44});
            EXPECT_NEAR(middle(main), *c.mainLine, 1);
            EXPECT_NEAR((main.minX + main.maxX + 1) / 2.0, 480, 2); // centred
        } else {
            EXPECT_EQ(upper.count, 0);
        }
        // A main line at 88 can itself reach past row 96, so the lower area is not required to be
        // empty in that case.
        if (c.detailLine) {
            EXPECT_NEAR(middle(lower), *c.detailLine, 1);
        } else if (c.mainLine != 88) {
            EXPECT_EQ(lower.count, 0);
        }
    }
}

TEST(Content, GridThenColumnsThenCentreText) {
    ScreenModel::Column column;
    column.title = "Kick";
    ScreenModel m;
    m.centerText = "Centre";
    m.columns = {column};
    auto r = makeRenderer();
    r->render(m);
    EXPECT_EQ(inkIn(*r, {300, 44, 360, 92}).count, 0) << "columns only";
    EXPECT_GT(inkIn(*r, {0, 44, 120, 30}).count, 0);

    // The single cell is row 0, whose top is at 126. Ink between rows 44 and 123 could therefore
    // only be a leftover column title or centre text.
    m.grid = std::vector<std::vector<RGB>>{{RGB{0, 0, 255}}};
    r->render(m);
    EXPECT_EQ(r->pixel(60, 130), (RGB{0, 0, 255}));
    EXPECT_EQ(inkIn(*r, {0, 44, 960, 80}).count, 0) << "the grid only";
}

TEST(Grid, RowZeroAtTheBottomAndBlackCellsInSurface) {
    // Indexed by grid row, so the tops run upwards from 126. Rows are about 11.6 pixels apart; a
    // ninth would start near row 33, inside the strip checked at the end.
    constexpr int rowTops[] = {126, 114, 103, 91, 80, 68, 57, 45};
    ScreenModel m;
    m.grid = std::vector<std::vector<RGB>>(9, std::vector<RGB>(9, RGB::black));
    (*m.grid)[3] = {};
    (*m.grid)[5][2] = RGB{255, 0, 0};
    auto r = makeRenderer();
    r->render(m);
    for (int i = 0; i < 8; ++i) {
        const RGB expected = i == 3 ? RGB::black : theme.surface; // an empty row is skipped
        EXPECT_EQ(r->pixel(60, rowTops[i] + 4), expected) << i;
        EXPECT_EQ(r->pixel(60, rowTops[i] - 1), RGB::black) << i;
        EXPECT_EQ(r->pixel(4, rowTops[i] + 4), RGB::black) << i; // cells start at 8
    }
    EXPECT_EQ(r->pixel(248, rowTops[5] + 4), (RGB{255, 0, 0}));
    EXPECT_EQ(inkIn(*r, {0, 0, 960, 44}).count, 0) << "the ninth row is not drawn";
}

TEST(Curve, SpansX520To920AndValues0To1) {
    constexpr RGB accent{255, 0, 255};
    // A fresh renderer for each curve, so that whole pictures can be compared.
    auto drawn = [&](std::vector<double> curve) {
        auto r = makeRenderer();
        ScreenModel m;
        m.accent = accent;
        m.curve = std::move(curve);
        r->render(m);
        return r;
    };
    auto line = drawn({0, 1});
    // Value 0 lies at y 130 and value 1 at y 50, so the line from 0 to 1 passes (720, 90) halfway.
    EXPECT_TRUE(near(line->pixel(720, 90), accent, 40));
    const Ink ink = inkEverywhere(*line);
    EXPECT_EQ(ink.minX, 519); // a 2-pixel line with butt caps, slanted
    EXPECT_EQ(ink.maxX, 920);
    EXPECT_NEAR(ink.minY, 49, 1);
    EXPECT_NEAR(ink.maxY, 130, 1);
    // Out of range values stay at the edges, and not-a-number counts as 0.
    EXPECT_TRUE(std::equal(line->pixels().begin(), line->pixels().end(), drawn({-5, 7}).get()->pixels().begin()));
    EXPECT_TRUE(std::equal(line->pixels().begin(), line->pixels().end(),
                           drawn({std::nan(""), INFINITY}).get()->pixels().begin()));
    EXPECT_EQ(inkEverywhere(*drawn({0.5})).count, 0) << "one point is no curve";
}

TEST(Curve, AVeryLongCurveKeepsItsPeaks) {
    // 200000 points over 400 pixels are about 500 to a pixel, so picking one point per pixel could
    // miss the spike. Index 100000 falls at x 720, and 0.25 lies at y 110.
    std::vector<double> curve(200000, 0.25);
    curve[100000] = 1; // one spike in the middle
    ScreenModel m;
    m.curve = curve;
    auto r = makeRenderer();
    r->render(m);
    EXPECT_NEAR(inkIn(*r, {700, 40, 40, 20}).minY, 49, 1);
    EXPECT_GT(inkIn(*r, {520, 105, 100, 10}).count, 0);
}

TEST(Notification, APanelOverAVeiledPage) {
    struct Case {
        std::string text;
        int panelX, panelWidth;
    };
    // An empty text still shows a panel of the least width, 280, centred at (960 - 280) / 2 = 340.
    // The long text stops at 880, which leaves 40 on both sides.
    const Case cases[] = {{"", 340, 280}, {"Saved", 340, 280}, {std::string(500, 'W'), 40, 880}};
    for (const Case& c : cases) {
        ScreenModel m;
        m.accent = RGB{0, 200, 0};
        m.notification = c.text;
        auto r = makeRenderer();
        r->render(m);
        // The rest of the page is black and stays black under the veil, so the bounds of the ink
        // are those of the panel.
        const Ink panel = inkEverywhere(*r);
        EXPECT_EQ(panel.minX, c.panelX);
        EXPECT_EQ(panel.maxX, c.panelX + c.panelWidth - 1);
        EXPECT_EQ(panel.minY, 57);
        EXPECT_EQ(panel.maxY, 102);
        EXPECT_EQ(r->pixel(c.panelX + 5, 62), theme.raised);
        EXPECT_EQ(r->pixel(c.panelX + 11, 80), m.accent); // the accent bar
        EXPECT_TRUE(near(r->pixel(c.panelX, 80), RGB{58, 61, 68}, 10)); // the outline
        // The area begins right of the accent bar and is compared with the panel's own fill, so
        // only glyphs count as ink.
        const Ink text = inkIn(*r, {c.panelX + 14.0, 60, c.panelWidth - 20.0, 40}, theme.raised);
        EXPECT_EQ(text.count > 0, !c.text.empty());
        if (text.count) {
            EXPECT_GE(text.minX, c.panelX + 24);
            EXPECT_LE(text.maxX, c.panelX + c.panelWidth - 16);
        }
    }
}

TEST(Notification, DarkensEverythingDrawnBeforeIt) {
    ScreenModel m;
    m.header = "MIX";
    m.topLabels = {ScreenModel::Label("", RGB{200, 200, 200}, true)};
    m.curve = std::vector<double>{0, 0};
    m.accent = RGB{200, 100, 0};
    auto r = makeRenderer();
    r->render(m);
    // Both points lie outside the 280-pixel panel, so the second picture shows them under the veil
    // alone. At 0.35 over black, a channel of 200 becomes 70.
    const RGB label = r->pixel(60, 1), curve = r->pixel(600, 130);
    m.notification = "";
    r->render(m);
    EXPECT_TRUE(near(r->pixel(60, 1), over(label, 0.35, RGB::black), 1));
    EXPECT_TRUE(near(r->pixel(600, 130), over(curve, 0.35, RGB::black), 1));
    // Glyph edges are blended, so the brightest pixel, judged by red, stands for the full text
    // colour.
    RGB brightest = RGB::black;
    for (int y = 23; y < 42; ++y)
        for (int x = 0; x < 60; ++x) brightest = std::max(brightest, r->pixel(x, y), [](RGB a, RGB b) { return a.r < b.r; });
    EXPECT_TRUE(near(brightest, over(theme.textPrimary, 0.35, RGB::black), 2)) << "the header title";
}

} // namespace
} // namespace korvel
