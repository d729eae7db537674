#include "tests/io/render/RenderTestSupport.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace testing;
using Column = ScreenModel::Column;
using Group = ScreenModel::Group;

const DisplayTheme theme;

Column column(std::string title, std::string value = "", RGB color = {90, 170, 255}) {
    Column c;
    c.title = std::move(title);
    c.value = std::move(value);
    c.color = color;
    return c;
}

ScreenModel page(std::vector<Column> columns, std::vector<Group> groups = {}) {
    ScreenModel m;
    m.columns = std::move(columns);
    m.groups = std::move(groups);
    return m;
}

TEST(Separators, AreHairlinesBetweenColumnsThatShowSomething) {
    auto r = makeRenderer();
    Column highlighted = column("Bass");
    highlighted.highlighted = true;
    r->render(page({column("Kick"), column("", "-3 dB"), column(""), column("Keys"), highlighted, column("Pad")}));
    const RGB faint = over(theme.hairline, 0.7, RGB::black);
    // Between Kick and the value-only column: from top + 6 (50) to 130, one pixel wide.
    EXPECT_TRUE(near(r->pixel(120, 50), faint, 1));
    EXPECT_TRUE(near(r->pixel(120, 129), faint, 1));
    EXPECT_EQ(r->pixel(120, 49), RGB::black);
    EXPECT_EQ(r->pixel(120, 130), RGB::black);
    EXPECT_EQ(r->pixel(119, 90), RGB::black);
    EXPECT_EQ(r->pixel(121, 90), RGB::black);
    // None beside the empty column, none beside the highlighted one.
    for (int x : {240, 360, 480, 600}) EXPECT_EQ(r->pixel(x, 100), RGB::black) << x;
}

TEST(Separators, AtAGroupsFirstSlotRunFullStrengthFrom58To134) {
    auto r = makeRenderer();
    r->render(page({column("A"), column("B"), column("C")}, {Group(1, 2, "Sends")}));
    EXPECT_EQ(r->pixel(120, 58), theme.hairline);
    EXPECT_EQ(r->pixel(120, 133), theme.hairline);
    EXPECT_EQ(r->pixel(120, 57), RGB::black);
    EXPECT_EQ(r->pixel(120, 134), RGB::black);
    // Inside the group: the faint one, from the grouped top + 6 (62) to 130.
    EXPECT_EQ(r->pixel(240, 61), RGB::black);
    EXPECT_TRUE(near(r->pixel(240, 62), over(theme.hairline, 0.7, RGB::black), 1));
}

TEST(Columns, StripAndTitleLineWithAndWithoutGroups) {
    struct Case {
        bool grouped, highlighted;
        int stripRows; // 0: no strip
        double titleLine;
    };
    const Case cases[] = {{false, false, 2, 59}, {false, true, 3, 59}, {true, false, 0, 63}};
    for (const Case& c : cases) {
        auto r = makeRenderer();
        Column col = column("HEAT", "", {255, 77, 77});
        col.highlighted = c.highlighted;
        r->render(page({col}, c.grouped ? std::vector<Group>{Group(3, 1, "")} : std::vector<Group>{}));
        int rows = 0;
        for (int y = 40; y < 56; ++y) rows += r->pixel(60, y) == col.color;
        EXPECT_EQ(rows, c.stripRows);
        if (c.stripRows) {
            EXPECT_EQ(r->pixel(60, 47), col.color);
        }
        const Ink title = inkIn(*r, {8, 52, 104, 16},
                                c.highlighted ? r->pixel(100, 55) : RGB::black);
        EXPECT_NEAR((title.minY + title.maxY + 1) / 2.0, c.titleLine, 1) << c.grouped << c.highlighted;
    }
}

TEST(Columns, AHighlightCardIsTintedAndOutlinedInTheColumnColour) {
    constexpr RGB color{61, 220, 132};
    auto r = makeRenderer();
    Column col = column("Bass", "", color);
    col.highlighted = true;
    col.dim = true; // the card keeps the column colour even when dimmed
    r->render(page({column("A"), col}));
    const RGB fill = over(color, 0.2, RGB::black);
    EXPECT_TRUE(near(r->pixel(126, 100), fill, 1));
    EXPECT_TRUE(near(r->pixel(123, 100), over(color, 0.45, fill), 1)); // the outline
    EXPECT_EQ(r->pixel(122, 100), RGB::black);
    EXPECT_EQ(r->pixel(237, 100), RGB::black);
    EXPECT_TRUE(near(r->pixel(180, 134), fill, 1)); // down to the content bottom, 136
    EXPECT_TRUE(near(r->pixel(180, 135), over(color, 0.45, fill), 1));
    EXPECT_EQ(r->pixel(180, 136), RGB::black);
    // A highlighted column with nothing to show has no card.
    Column empty;
    empty.highlighted = true;
    r->render(page({empty}));
    EXPECT_EQ(inkEverywhere(*r).count, 0);
}

TEST(Columns, ADimColumnIsTertiaryAndItsStripFaint) {
    auto r = makeRenderer();
    Column col = column("HEAT", "123", {255, 255, 255});
    col.dim = true;
    col.bar = Column::Bar::level(1);
    r->render(page({col}));
    EXPECT_TRUE(near(r->pixel(60, 47), over(RGB::white, 0.35, RGB::black), 1));
    RGB brightest = RGB::black;
    for (int y = 50; y < 136; ++y)
        for (int x = 0; x < 120; ++x)
            if (const RGB p = r->pixel(x, y); p.r + p.g + p.b > brightest.r + brightest.g + brightest.b) brightest = p;
    EXPECT_EQ(brightest, theme.textTertiary);
}

TEST(Columns, TheValueSitsOnBaseline131AtBothSizes) {
    for (bool big : {false, true}) {
        auto r = makeRenderer();
        Column col = column("", "88.0");
        col.bigValue = big;
        r->render(page({col}));
        const Ink value = inkIn(*r, {0, 90, 120, 50});
        // The line box's top is rounded, so the baseline may lie half a pixel lower.
        EXPECT_NEAR(value.maxY + 1, 131.5, 1.5) << big;
        EXPECT_NEAR(value.minX, 8, 2) << big;
    }
}

TEST(Badges, AreDrawnWhileTheyFitAndTheSubtitleFollowsThem) {
    auto r = makeRenderer();
    Column col = column("Bass");
    for (int i = 0; i < 20; ++i) col.badges.emplace_back("REC", RGB{255, 77, 77});
    col.subtitle = "Input 1";
    r->render(page({col, column("Next")}));
    const Ink line = inkIn(*r, {0, 67, 119, 14}); // short of the separator at 120
    EXPECT_GE(line.minX, 8);
    EXPECT_LT(line.maxX, 114); // nothing reaches x0 + 114, not even the subtitle
    EXPECT_EQ(r->pixel(9, 74), (RGB{255, 77, 77}));
}

TEST(Groups, DrawTheirTitleAndRuleOverTheirSpan) {
    auto r = makeRenderer();
    r->render(page({column("A")}, {Group(1, 2, ""), Group(4, 2, "SENDS", RGB{255, 181, 71})}));
    // Empty title: only the rule, from x + 8 to the span's end − 8, in hairline.
    EXPECT_EQ(r->pixel(135, 49), RGB::black);
    EXPECT_EQ(r->pixel(136, 49), theme.hairline);
    EXPECT_EQ(r->pixel(351, 49), theme.hairline);
    EXPECT_EQ(r->pixel(352, 49), RGB::black);
    EXPECT_EQ(r->pixel(200, 48), RGB::black);
    // A coloured group: title in the colour, rule at alpha 0.4 after it.
    const RGB rule = over(RGB{255, 181, 71}, 0.4, RGB::black);
    EXPECT_TRUE(near(r->pixel(711, 49), rule, 1));
    EXPECT_EQ(r->pixel(712, 49), RGB::black);
    const Ink title = inkIn(*r, {488, 40, 60, 18});
    EXPECT_NEAR(title.minX, 488, 1);
    EXPECT_NEAR((title.minY + title.maxY + 1) / 2.0, 49, 1);
}

TEST(Groups, TitlesAreUpperCasedAndTruncatedToTheirSpan) {
    auto r = makeRenderer();
    r->render(page({column("A")}, {Group(0, 1, "straße und noch viel mehr text", RGB{255, 0, 0})}));
    const Ink title = inkIn(*r, {0, 38, 960, 18});
    EXPECT_GE(title.minX, 8);
    EXPECT_LE(title.maxX, 112);
    // Same width as the upper-case spelling would give: the text was upper-cased first.
    auto upper = makeRenderer();
    upper->render(page({column("A")}, {Group(0, 1, "STRASSE", RGB{255, 0, 0})}));
    auto lower = makeRenderer();
    lower->render(page({column("A")}, {Group(0, 1, "straße", RGB{255, 0, 0})}));
    EXPECT_EQ(inkIn(*upper, {0, 38, 960, 18}).maxX, inkIn(*lower, {0, 38, 960, 18}).maxX);
}

} // namespace
} // namespace korvel
