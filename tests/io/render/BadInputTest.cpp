// Models no page builder would make: the renderer must draw them all, inside the canvas and
// within their boxes, without crashing and without unbounded work.

#include "tests/io/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace korvel {
namespace {

using namespace testing;
using M = ScreenModel;
using Bar = M::Column::Bar;

const double nan = std::nan(""), inf = INFINITY;
const std::string huge(200000, 'W');
const std::string garbage = std::string("\xFF\xFE\0\n\t\xC3", 6) + "\xE2\x80\xAE" + "mirrored";

std::vector<Bar> everyBar() {
    std::vector<Bar> bars;
    for (double v : {nan, inf, -inf, 1e308, -1e308}) {
        bars.push_back(Bar::level(v));
        bars.push_back(Bar::meter(v, true));
        bars.push_back(Bar::pan(v));
        bars.push_back(Bar::ring(v, true));
        bars.push_back(Bar::ring(v, false));
        bars.push_back(Bar::dualLevel(v, v));
        bars.push_back(Bar::segments(v, INT_MAX));
        bars.push_back(Bar::segments(v, INT_MIN));
    }
    bars.push_back(Bar::choice({}, INT_MIN));
    bars.push_back(Bar::choice(std::vector<std::string>(100000, huge.substr(0, 300)), INT_MAX));
    bars.push_back(Bar::choice({"", garbage, ""}, 1));
    bars.push_back(Bar::keys(INT_MIN, {INT_MIN, INT_MAX, -1, 0}));
    bars.push_back(Bar::keys(INT_MAX, std::vector<int>(100000, 7)));
    bars.push_back(Bar::status(static_cast<M::StatusState>(200)));
    return bars;
}

M absurd(const Bar& bar) {
    M m;
    m.mode = huge;
    m.header = garbage + huge;
    m.headerDetail = huge;
    m.headerRight = huge;
    m.headerHint = huge;
    for (int i = 0; i < 1000; ++i) m.status.emplace_back(i % 2 ? huge.substr(0, 50) : "", M::StatusState::ok);
    m.topLabels = std::vector<M::Label>(100, M::Label(huge, RGB{255, 255, 255}, true));
    m.bottomLabels = std::vector<M::Label>(100, M::Label(garbage, RGB{1, 2, 3}, false));
    m.groups = {M::Group(INT_MIN, INT_MAX, huge), M::Group(INT_MAX, INT_MAX, huge, RGB{9, 9, 9}),
                M::Group(0, 0, "zero"), M::Group(5, -3, "negative"), M::Group(-1, 3, "partly off")};
    for (int i = 0; i < 10000; ++i) m.groups.emplace_back(3, 1, huge.substr(0, 100));
    for (int i = 0; i < 100; ++i) {
        M::Column c;
        c.title = huge;
        c.subtitle = garbage + huge;
        c.value = huge;
        c.bar = bar;
        c.highlighted = i % 3 == 0;
        c.dim = i % 4 == 0;
        c.bigValue = i % 2 == 0;
        c.badges = std::vector<M::Badge>(10000, M::Badge(huge.substr(0, 40), RGB{255, 255, 0}));
        m.columns.push_back(c);
    }
    m.grid = std::vector<std::vector<RGB>>(1000, std::vector<RGB>(1000, RGB{10, 20, 30}));
    m.curve = std::vector<double>{nan, inf, -inf, 1e308, 0.5};
    m.notification = huge;
    return m;
}

TEST(BadInput, EveryBarKindWithAbsurdValuesDraws) {
    auto r = makeRenderer();
    for (const Bar& bar : everyBar()) {
        M m;
        M::Column c;
        c.title = "T";
        c.value = "V";
        c.bar = bar;
        m.columns = std::vector<M::Column>(9, c);
        const Bytes& frame = r->render(m);
        ASSERT_EQ(frame.size(), PushDisplayFrame::frameBytes);
        // Nothing of a bar strays out of its column's slot or the content area.
        const Ink outside = inkIn(*r, {0, 0, 960, 44});
        EXPECT_EQ(outside.count, 0);
    }
}

TEST(BadInput, AModelWithEverythingOverTheTopDrawsInsideTheCanvas) {
    auto r = makeRenderer();
    for (const Bar& bar : {Bar::segments(1, INT_MAX), Bar::choice({"a", "b"}, -5), Bar::level(nan)}) {
        M m = absurd(bar);
        EXPECT_EQ(r->render(m).size(), PushDisplayFrame::frameBytes);
        m.grid.reset(); // the columns instead of the grid
        r->render(m);
        for (std::size_t i = 3; i < r->pixels().size(); i += 4) ASSERT_EQ(r->pixels()[i], 255);
        m.notification.reset();
        m.curve.reset();
        r->render(m);
        // Each column's title (centre line 63 under the groups) keeps to its box, x0 + 8 to
        // x0 + 112 (a pixel of anti-aliasing aside). Highlighted slots are left out: their
        // card's corner is there.
        for (int slot : {1, 2, 4, 5, 7}) {
            const Ink gap = inkIn(*r, {slot * 120.0 + 114, 58, 5, 10});
            EXPECT_EQ(gap.count, 0) << slot;
        }
    }
}

TEST(BadInput, EmptyListsEverywhere) {
    M m;
    m.grid = std::vector<std::vector<RGB>>{};
    m.curve = std::vector<double>{};
    m.centerText = "";
    m.centerDetail = "";
    auto r = makeRenderer();
    r->render(m);
    EXPECT_EQ(inkEverywhere(*r).count, 0);
    m.grid.reset();
    M::Column empty;
    m.columns = std::vector<M::Column>(8, empty);
    m.groups = {M::Group(0, 8, "")};
    r->render(m);
    EXPECT_GT(inkEverywhere(*r).count, 0); // the group's rule
    EXPECT_EQ(inkIn(*r, {0, 51, 960, 109}).count, 0);
}

TEST(BadInput, AnUnusableDrawingStateIsRecoveredOnTheNextFrame) {
    auto r = makeRenderer();
    M bad;
    bad.columns = {M::Column()};
    bad.columns[0].bar = Bar::ring(nan, true);
    bad.columns[0].title = huge;
    r->render(bad);
    M good;
    good.header = "Still drawing";
    r->render(good);
    EXPECT_GT(inkEverywhere(*r).count, 100);
}

} // namespace
} // namespace korvel
