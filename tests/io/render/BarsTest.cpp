// A lone column with a bar and no texts: its bar rectangle R is (8, 82, 104, 52), midY 108
// (the top is 44 with the strip; the bottom 134 without a value, 135 for a choice).

#include "tests/io/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace korvel {
namespace {

using namespace testing;
using Bar = ScreenModel::Column::Bar;
using Status = ScreenModel::StatusState;

const DisplayTheme theme;
constexpr RGB barColor{255, 0, 0}; // a colour nothing else on the page has

std::unique_ptr<DisplayRenderer> drawn(Bar bar, std::string value = "", bool dim = false) {
    auto r = makeRenderer();
    ScreenModel m;
    ScreenModel::Column c;
    c.bar = std::move(bar);
    c.color = barColor;
    c.value = std::move(value);
    c.dim = dim;
    m.columns = {c};
    r->render(m);
    return r;
}

int barColoured(const DisplayRenderer& r) {
    int n = 0;
    for (int y = 44; y < 140; ++y)
        for (int x = 0; x < 120; ++x)
            if (const RGB p = r.pixel(x, y); p.r > 100 && p.g < 40 && p.b < 40) ++n;
    return n;
}

TEST(LevelBar, TrackThenAFillOfAtLeastSixPixels) {
    struct Case {
        double level;
        int lastFilled; // last pixel column of the fill on its middle row, -1 for none
    };
    const Case cases[] = {{0, -1}, {-1, -1}, {NAN, -1}, {0.01, 13}, {0.5, 59}, {1.5, 111}, {INFINITY, 111}};
    for (const Case& c : cases) {
        auto r = drawn(Bar::level(c.level));
        EXPECT_EQ(r->pixel(60 + 50, 107), c.lastFilled >= 110 ? barColor : theme.track) << c.level;
        if (c.lastFilled < 0) {
            EXPECT_EQ(barColoured(*r), 0) << c.level;
            EXPECT_EQ(r->pixel(10, 107), theme.track);
        } else {
            EXPECT_EQ(r->pixel(c.lastFilled - 1, 107), barColor) << c.level;
            if (c.lastFilled < 111) {
                EXPECT_NE(r->pixel(c.lastFilled + 2, 107), barColor) << c.level;
            }
        }
        EXPECT_EQ(r->pixel(60, 104), RGB::black); // track (105–110) only
        EXPECT_EQ(r->pixel(60, 111), RGB::black);
    }
}

TEST(Meter, LightsSegmentsByValueAndTheLastOnClip) {
    // Segment i spans 8 + i × (s + 2) with s = (104 − 22) / 12; rows 104–111.
    const double s = (104.0 - 22) / 12;
    auto segment = [&](const DisplayRenderer& r, int i) {
        return r.pixel(static_cast<int>(8 + i * (s + 2) + s / 2), 108);
    };
    struct Case {
        double level;
        bool clip;
        int lit;
        bool lastLit;
    };
    const Case cases[] = {{1.0, false, 12, true}, {0.04, true, 0, true}, {0.05, false, 1, false},
                          {0.5, false, 6, false}, {NAN, false, 0, false}, {-INFINITY, false, 0, false}};
    for (const Case& c : cases) {
        auto r = drawn(Bar::meter(c.level, c.clip));
        for (int i = 0; i < 11; ++i) {
            const RGB expected = i >= c.lit ? theme.track : i <= 8 ? theme.ok : theme.warn;
            EXPECT_EQ(segment(*r, i), expected) << c.level << " segment " << i;
        }
        EXPECT_EQ(segment(*r, 11), c.lastLit ? theme.error : theme.track) << c.level;
    }
}

TEST(PanBar, FillsFromTheCentreToTheKnob) {
    auto centre = drawn(Bar::pan(0.5));
    EXPECT_EQ(centre->pixel(53, 108), theme.track); // no fill on either side of the knob
    EXPECT_EQ(centre->pixel(67, 108), theme.track);
    EXPECT_EQ(centre->pixel(56, 108), theme.textPrimary); // the knob's ring
    // The centre tick (59.5 to 60.5) above the knob, half on each of two pixel columns.
    EXPECT_TRUE(near(centre->pixel(60, 102), over(theme.textSecondary, 0.5, RGB::black), 1));
    EXPECT_TRUE(near(centre->pixel(59, 102), over(theme.textSecondary, 0.5, RGB::black), 1));
    EXPECT_EQ(centre->pixel(60, 100), RGB::black);

    auto right = drawn(Bar::pan(1));
    EXPECT_EQ(right->pixel(85, 108), barColor);
    EXPECT_EQ(right->pixel(35, 108), theme.track);
    auto dim = drawn(Bar::pan(0), "", true);
    EXPECT_EQ(dim->pixel(4 + 8, 108), theme.textTertiary);
}

TEST(Ring, ArcFromItsStartToTheValueAndAPointer) {
    // r = 16 around (60, 108); the pointer's 6 × 6 dot sits on the ring at the value angle.
    struct Case {
        double position;
        bool centered;
        double angle; // of the pointer, degrees clockwise from 3 o'clock
        bool arc;
    };
    const Case cases[] = {{0, false, 135, false}, {0.5, true, 270, false}, {1, false, 405, true},
                          {0.75, true, 337.5, true}, {NAN, false, 135, false}};
    for (const Case& c : cases) {
        auto r = drawn(Bar::ring(c.position, c.centered));
        const double a = c.angle * M_PI / 180;
        const int tx = static_cast<int>(std::floor(60 + 16 * std::cos(a))), ty = static_cast<int>(std::floor(108 + 16 * std::sin(a)));
        EXPECT_TRUE(near(r->pixel(tx, ty), theme.textPrimary, 30)) << c.position;
        EXPECT_EQ(barColoured(*r) > 0, c.arc) << c.position;
        // The track is open at the bottom.
        EXPECT_EQ(r->pixel(60, 124), RGB::black) << c.position;
    }
    auto centred = drawn(Bar::ring(0.5, true));
    // The tick just above the ring (y 88–92), half on each of two pixel columns.
    EXPECT_TRUE(near(centred->pixel(60, 88), over(theme.textSecondary, 0.5, RGB::black), 1));
    EXPECT_EQ(centred->pixel(60, 87), RGB::black);
}

TEST(DualLevel, LevelWithMarkerOverAThinMeter) {
    auto r = drawn(Bar::dualLevel(0.5, 1.0));
    // Level track at y 101–106 with the fill to x 60 and a 3-pixel marker around it.
    EXPECT_EQ(r->pixel(30, 103), barColor);
    EXPECT_EQ(r->pixel(59, 99), theme.textPrimary);
    EXPECT_EQ(r->pixel(80, 103), theme.track);
    // Meter at y 112–115, all lit.
    EXPECT_EQ(r->pixel(11, 113), theme.ok);
    EXPECT_EQ(r->pixel(108, 113), theme.error);
    // The marker stays inside the bar at both ends.
    for (double a : {-1.0, 0.0, 1.0, 2.0, std::nan("")}) {
        auto end = drawn(Bar::dualLevel(a, 0));
        const Ink marker = inkIn(*end, {0, 97, 120, 3});
        EXPECT_GE(marker.minX, 8) << a;
        EXPECT_LE(marker.maxX, 111) << a;
    }
}

TEST(Segments, LightTheFirstCeilOfValueTimesCount) {
    struct Case {
        double level;
        int count;
        int segments; // as drawn
        int lit;
    };
    const Case cases[] = {
        {0.5, 0, 1, 1}, {0.5, -7, 1, 1}, {0, 4, 4, 0}, {0.26, 4, 4, 2},
        {1, 4, 4, 4},   {NAN, 4, 4, 0},  {0.5, 16, 16, 8},
    };
    for (const Case& c : cases) {
        auto r = drawn(Bar::segments(c.level, c.count));
        const double w = (104.0 - (c.segments - 1) * 2) / c.segments;
        for (int i = 0; i < c.segments; ++i) {
            const int x = static_cast<int>(8 + i * (w + 2) + w / 2);
            EXPECT_EQ(r->pixel(x, 108), i < c.lit ? barColor : theme.track) << c.count << " segment " << i;
            if (i > 0) {
                EXPECT_EQ(r->pixel(static_cast<int>(8 + i * (w + 2) - 1), 108), RGB::black) << "gap";
            }
        }
    }
}

TEST(Segments, AHugeCountDrawsAsManyAsFitAtOnePixelEach) {
    // 35 segments of 1.03 pixels with 2-pixel gaps: each gap holds at least one clear pixel.
    auto runs = [](const DisplayRenderer& r, bool lit) {
        int n = 0;
        bool inside = false;
        for (int x = 0; x < 120; ++x) {
            const RGB p = r.pixel(x, 108);
            const bool on = lit ? p.r > p.g : p != RGB::black;
            n += on && !inside;
            inside = on;
        }
        return n;
    };
    auto full = drawn(Bar::segments(1, INT_MAX));
    EXPECT_EQ(runs(*full, true), 35);
    auto half = drawn(Bar::segments(0.5, INT_MAX));
    EXPECT_EQ(runs(*half, true), 18); // ceil(0.5 × 35)
    EXPECT_EQ(runs(*half, false), 35);
}

TEST(Choice, ShowsAWindowAroundTheSelectedOption) {
    // 53 pixels give three rows at y 84, 101 and 118.
    struct Case {
        int options, selected;
        int filledRow; // 0–2
        bool above, below;
    };
    const Case cases[] = {{10, 9, 2, true, false}, {10, 0, 0, false, true}, {10, 5, 1, true, true},
                          {10, INT_MIN, 0, false, true}, {10, INT_MAX, 2, true, false}, {2, 1, 1, false, false}};
    for (const Case& c : cases) {
        std::vector<std::string> options;
        for (int i = 0; i < c.options; ++i) options.push_back(std::to_string(i));
        auto r = drawn(Bar::choice(options, c.selected));
        const int rows = std::min(c.options, 3);
        const double block = rows * 15 + (rows - 1) * 2;
        const int top = static_cast<int>(std::round(82 + (53 - block) / 2));
        for (int row = 0; row < rows; ++row)
            EXPECT_EQ(r->pixel(8, top + row * 17 + 7), row == c.filledRow ? barColor : RGB::black)
                << c.selected << " row " << row;
        EXPECT_EQ(inkIn(*r, {107, 79, 6, 4}).count > 0, c.above) << c.selected;
        EXPECT_EQ(inkIn(*r, {107, top + rows * 17 - 2.0, 6, 4}).count > 0, c.below) << c.selected;
    }
    EXPECT_EQ(inkEverywhere(*drawn(Bar::choice({}, 0))).count, 0);
}

TEST(Keys, MarkTheRootAndThePitchClassesOfOneOctave) {
    // K = (8, 82, 104, 28): white keys 13.57 wide every 15.07, black keys 16 high.
    const double k = (104.0 - 9) / 7, pitch = k + 1.5;
    auto white = [&](const DisplayRenderer& r, int i) { return r.pixel(static_cast<int>(8 + i * pitch + k / 2), 105); };
    auto black = [&](const DisplayRenderer& r, int boundary) {
        return r.pixel(static_cast<int>(8 + boundary * pitch - 0.75), 90);
    };
    auto r = drawn(Bar::keys(13, {-1, 12 * -1000 + 4}));
    EXPECT_EQ(black(*r, 1), barColor);                // C♯, the root (13 reduces to 1)
    EXPECT_EQ(white(*r, 6), (RGB{201, 204, 210}));    // B, marked (−1 reduces to 11)
    EXPECT_EQ(white(*r, 2), (RGB{201, 204, 210}));    // E, marked
    EXPECT_EQ(white(*r, 0), (RGB{46, 49, 56}));       // C, unmarked
    EXPECT_EQ(black(*r, 2), (RGB{22, 24, 28}));       // D♯, unmarked
    EXPECT_EQ(r->pixel(static_cast<int>(8 + pitch - 0.75), 99), RGB::black); // cut-out under C♯
    auto marked = drawn(Bar::keys(INT_MIN, {6}));
    EXPECT_EQ(black(*marked, 4), (RGB{138, 142, 150})); // F♯, marked
}

TEST(StatusBar, ADotBeforeTheValue) {
    struct Case {
        Status state;
        bool dim;
        RGB dot;
    };
    const Case cases[] = {{Status::ok, false, theme.ok}, {Status::warn, false, theme.warn},
                          {Status::off, false, theme.textTertiary}, {Status::ok, true, theme.textTertiary}};
    for (const Case& c : cases) {
        auto r = drawn(Bar::status(c.state), "Online", c.dim);
        const Ink dot = inkIn(*r, {0, 110, 20, 30});
        EXPECT_EQ(dot.minX, 8);
        EXPECT_EQ(dot.maxX, 15);
        EXPECT_EQ(r->pixel(12, (dot.minY + dot.maxY) / 2), c.dot);
        EXPECT_GE(inkIn(*r, {20, 110, 100, 30}).minX, 22); // the value moves right
    }
}

} // namespace
} // namespace korvel
