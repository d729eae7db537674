/*
 * Checks that a default ScreenModel is an empty page and that equality notices a change in its
 * parts. The larger tests are tables whose functions alter a fresh model, which is then compared
 * with an unaltered or differently altered one. Texts compare by Unicode canonical equivalence,
 * bars by case and payload, and doubles by value, so a NaN makes a model unequal even to itself.
 * Many cases index straight into the richModel fixture, so its shape is a precondition here.
 */
#include "core/screen/ScreenModel.h"
#include "tests/core/screen/ScreenModelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace korvel {
namespace {

using M = ScreenModel;
using Bar = M::Column::Bar;
using fixtures::richModel;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ScreenModel, DefaultsAreAnEmptyPage) {
    const M m;
    EXPECT_EQ(m.accent, (RGB{120, 200, 255}));
    EXPECT_EQ(m.headerColor, RGB::white);
    EXPECT_TRUE(m.mode.empty() && m.header.empty() && m.headerDetail.empty() && m.headerRight.empty() &&
                m.headerHint.empty());
    EXPECT_TRUE(m.status.empty() && m.topLabels.empty() && m.bottomLabels.empty() && m.groups.empty() &&
                m.columns.empty());
    // Tests presence, not content: an optional holding an empty string would already count as set
    // and fail this.
    EXPECT_FALSE(m.centerText || m.centerDetail || m.notification || m.grid || m.curve);
    EXPECT_EQ(m, M());

    const M::Column c;
    EXPECT_EQ(c.color, (RGB{120, 120, 120}));
    // as gives a pointer to the payload if the bar holds that case and null otherwise, so a
    // non-null result shows that a new column starts with no bar.
    EXPECT_NE(c.bar.as<Bar::None>(), nullptr);
    EXPECT_TRUE(c.title.empty() && c.subtitle.empty() && c.value.empty() && c.badges.empty());
    EXPECT_FALSE(c.highlighted || c.dim || c.bigValue);
    EXPECT_EQ(M::Group(1, 2, "x").color, std::nullopt);
}

// Each change is one a page would make visibly; equality must notice every one, or the
// renderer would keep showing the previous frame.
TEST(ScreenModel, EveryFieldTakesPartInEquality) {
    struct Case {
        const char* name;
        std::function<void(M&)> change;
    };
    // The functions index without checks, so richModel must supply at least two status items, four
    // columns, two badges in column 3, two grid rows with a cell in the second, two curve points,
    // and a first group and label. It must also differ from each value assigned here: a first
    // group that already counted 3 would make "group count" change nothing and fail. Flipping the
    // lowest bit with ^= 1 alters a channel whatever it holds. A new model field is covered only
    // once it gets a row.
    const Case cases[] = {
        {"mode", [](M& m) { m.mode = "MIX"; }},
        {"accent r", [](M& m) { m.accent.r ^= 1; }},
        {"accent g", [](M& m) { m.accent.g ^= 1; }},
        {"accent b", [](M& m) { m.accent.b ^= 1; }},
        {"header", [](M& m) { m.header = "D Minor"; }},
        {"headerDetail", [](M& m) { m.headerDetail = ""; }},
        {"headerRight", [](M& m) { m.headerRight += "x"; }},
        {"headerHint", [](M& m) { m.headerHint = "Octave +2"; }},
        {"headerColor", [](M& m) { m.headerColor = RGB::white; }},
        {"status text", [](M& m) { m.status[1].text = "Clock!"; }},
        {"status state", [](M& m) { m.status[1].state = M::StatusState::off; }},
        {"status count", [](M& m) { m.status.pop_back(); }},
        {"status order", [](M& m) { std::swap(m.status[0], m.status[1]); }},
        {"top label text", [](M& m) { m.topLabels[0].text = "Layouts"; }},
        {"top label color", [](M& m) { m.topLabels[0].color = ScreenAccent::mix; }},
        {"top label active", [](M& m) { m.topLabels[0].active = false; }},
        {"top and bottom swapped", [](M& m) { std::swap(m.topLabels, m.bottomLabels); }},
        {"bottom label active", [](M& m) { m.bottomLabels[0].active = true; }},
        {"ninth label", [](M& m) { m.bottomLabels.resize(9, m.bottomLabels[0]); }},
        {"group start", [](M& m) { m.groups[0].start = 1; }},
        {"group count", [](M& m) { m.groups[0].count = 3; }},
        {"group title", [](M& m) { m.groups[0].title = "Send"; }},
        {"group color", [](M& m) { m.groups[0].color = ScreenAccent::audio; }},
        {"group color absent", [](M& m) { m.groups[0].color.reset(); }},
        {"column title", [](M& m) { m.columns[3].title = "Other"; }},
        {"column subtitle", [](M& m) { m.columns[3].subtitle = ""; }},
        {"column value", [](M& m) { m.columns[3].value = "Cafe"; }},
        {"column bar payload", [](M& m) { m.columns[0].bar = Bar::level(0.51); }},
        {"column bar case", [](M& m) { m.columns[0].bar = Bar::pan(0.5); }},
        {"column color", [](M& m) { m.columns[3].color.g ^= 1; }},
        {"column highlighted", [](M& m) { m.columns[3].highlighted = !m.columns[3].highlighted; }},
        {"column dim", [](M& m) { m.columns[3].dim = !m.columns[3].dim; }},
        {"badge text", [](M& m) { m.columns[3].badges[1].text = "S"; }},
        {"badge color", [](M& m) { m.columns[3].badges[1].color = ScreenAccent::solo; }},
        {"badge removed", [](M& m) { m.columns[3].badges.pop_back(); }},
        {"column bigValue", [](M& m) { m.columns[3].bigValue = !m.columns[3].bigValue; }},
        {"last column removed", [](M& m) { m.columns.pop_back(); }},
        {"centerText", [](M& m) { m.centerText = "Centro"; }},
        {"centerText absent", [](M& m) { m.centerText.reset(); }},
        {"centerDetail", [](M& m) { m.centerDetail = ""; }},
        {"notification", [](M& m) { m.notification = "Loaded"; }},
        {"notification absent", [](M& m) { m.notification.reset(); }},
        {"grid cell", [](M& m) { (*m.grid)[1][0] = RGB::white; }},
        {"grid row cells", [](M& m) { (*m.grid)[1].push_back(RGB::white); }},
        {"grid rows", [](M& m) { m.grid->pop_back(); }},
        {"grid absent", [](M& m) { m.grid.reset(); }},
        {"curve point", [](M& m) { (*m.curve)[1] = 0.25; }},
        {"curve length", [](M& m) { m.curve->push_back(1.0); }},
        {"curve absent", [](M& m) { m.curve.reset(); }},
    };
    const M base = richModel();
    // Guards the loop below. If the fixture held a NaN or varied between calls, two fresh models
    // would already be unequal, and each EXPECT_NE would pass without its change having been
    // noticed.
    ASSERT_EQ(base, richModel());
    for (const Case& c : cases) {
        M changed = richModel();
        c.change(changed);
        // Both orders are compared, so an equality that looked at just one side, for instance at
        // the length of one list, would be caught.
        EXPECT_NE(changed, base) << c.name;
        EXPECT_NE(base, changed) << c.name;
    }
}

TEST(ScreenModel, AbsentDiffersFromEmpty) {
    struct Case {
        const char* name;
        std::function<void(M&)> present;
    };
    // These values are present but empty, and they are set on an otherwise default model. Black
    // stands in for "empty" in a group's colour, as the nearest thing to no colour.
    const Case cases[] = {
        {"centerText", [](M& m) { m.centerText = ""; }},
        {"centerDetail", [](M& m) { m.centerDetail = ""; }},
        {"notification", [](M& m) { m.notification = ""; }},
        {"grid", [](M& m) { m.grid.emplace(); }},
        {"curve", [](M& m) { m.curve.emplace(); }},
        {"group color", [](M& m) { m.groups = {M::Group(0, 1, "", RGB::black)}; }},
    };
    for (const Case& c : cases) {
        M empty;
        c.present(empty);
        EXPECT_NE(empty, M()) << c.name;
        // A second model built the same way must be equal, which shows that the difference from
        // M() comes from presence and not from a value that never compares equal.
        M again;
        c.present(again);
        EXPECT_EQ(empty, again) << c.name;
    }
    // The "group color" row differs from M() by having a group at all. Here both models hold the
    // same group, so the absent colour against black is the one difference left.
    M neutral;
    neutral.groups = {M::Group(0, 1, "")};
    M black;
    black.groups = {M::Group(0, 1, "", RGB::black)};
    EXPECT_NE(neutral, black);
}

TEST(ScreenModel, BarsCompareByCaseAndPayload) {
    struct Case {
        const char* name;
        Bar a, b;
        bool equal;
    };
    // Rows that are equal: 0.0 and -0.0, which are the same number to ==; the composed and
    // decomposed forms of the same accented letter; and none against a default Bar. Rows that are
    // not: equal numbers under different cases, the same pitch classes in another order, {"A"}
    // against {"A", ""}, and none against a choice without options. A NaN in a payload makes the
    // bars unequal even when both sides are built alike.
    const Case cases[] = {
        {"same level", Bar::level(0.5), Bar::level(0.5), true},
        {"nearby level", Bar::level(0.5), Bar::level(0.51), false},
        {"same number, other case", Bar::level(0.5), Bar::pan(0.5), false},
        {"signed zeros are the same number", Bar::pan(0.0), Bar::pan(-0.0), true},
        {"meter clip", Bar::meter(0.5, true), Bar::meter(0.5, false), false},
        {"ring centered", Bar::ring(0.5, true), Bar::ring(0.5, false), false},
        {"dual level second", Bar::dualLevel(0.5, 0.1), Bar::dualLevel(0.5, 0.2), false},
        {"dual level order", Bar::dualLevel(0.1, 0.2), Bar::dualLevel(0.2, 0.1), false},
        {"segments count", Bar::segments(0.5, 4), Bar::segments(0.5, 5), false},
        {"choice selected", Bar::choice({"A", "B"}, 0), Bar::choice({"A", "B"}, 1), false},
        {"choice options", Bar::choice({"A", "B"}, 0), Bar::choice({"A", "C"}, 0), false},
        {"choice option count", Bar::choice({"A"}, 0), Bar::choice({"A", ""}, 0), false},
        {"choice canonical texts", Bar::choice({"Caf\u00E9"}, 0), Bar::choice({"Cafe\u0301"}, 0), true},
        {"keys root", Bar::keys(0, {0, 4, 7}), Bar::keys(2, {0, 4, 7}), false},
        {"keys pitch class order", Bar::keys(0, {0, 4, 7}), Bar::keys(0, {0, 7, 4}), false},
        {"status state", Bar::status(M::StatusState::ok), Bar::status(M::StatusState::warn), false},
        {"none", Bar::none(), Bar{}, true},
        {"none and an empty choice", Bar::none(), Bar::choice({}, 0), false},
        {"NaN level", Bar::level(nan), Bar::level(nan), false},
        {"NaN in the second payload element", Bar::meter(0.5, false), Bar::meter(nan, false), false},
        {"NaN dual level", Bar::dualLevel(0.5, nan), Bar::dualLevel(0.5, nan), false},
        {"NaN segments", Bar::segments(nan, 3), Bar::segments(nan, 3), false},
    };
    for (const Case& c : cases) {
        // The expected result varies by row, so the bool from == is compared instead of using
        // EXPECT_EQ or EXPECT_NE on the bars. The line below swaps the sides.
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        EXPECT_EQ(c.b == c.a, c.equal) << c.name;
    }
}

// Follows from comparing doubles with ==. An equality that first checked whether both sides are
// the same object would break this, as would one that compared raw bytes.
TEST(ScreenModel, AModelHoldingNaNIsNotEqualEvenToItself) {
    struct Case {
        const char* name;
        std::function<void(M&)> change;
    };
    const Case cases[] = {
        {"curve", [](M& m) { m.curve = std::vector<double>{0.0, nan}; }},
        {"column bar", [](M& m) { m.columns.emplace_back().bar = Bar::ring(nan, false); }},
    };
    for (const Case& c : cases) {
        M m;
        c.change(m);
        // Written with == because the point is this one comparison of an object with itself; the
        // copy below shows the same for two objects.
        EXPECT_FALSE(m == m) << c.name;
        const M copy = m;
        EXPECT_NE(copy, m) << c.name;
    }
}

// The same Unicode text may arrive composed (typed on a Mac) or decomposed (from a file
// name); either way nothing on screen changes, so the models are equal.
TEST(ScreenModel, CanonicallyEquivalentTextsAreEqualWherePresent) {
    struct Case {
        const char* name;
        std::function<void(M&, const std::string&)> set;
    };
    // Covers texts held directly, in optionals, in list elements and inside a bar's payload. A
    // text compared by its bytes in one of these places would fail its own row.
    const Case cases[] = {
        {"mode", [](M& m, const std::string& t) { m.mode = t; }},
        {"header", [](M& m, const std::string& t) { m.header = t; }},
        {"headerHint", [](M& m, const std::string& t) { m.headerHint = t; }},
        {"status", [](M& m, const std::string& t) { m.status = {M::StatusItem(t, M::StatusState::ok)}; }},
        {"label", [](M& m, const std::string& t) { m.bottomLabels = {M::Label(t, RGB::white, true)}; }},
        {"group", [](M& m, const std::string& t) { m.groups = {M::Group(0, 8, t)}; }},
        {"column value", [](M& m, const std::string& t) { m.columns.emplace_back().value = t; }},
        {"badge", [](M& m, const std::string& t) { m.columns.emplace_back().badges = {M::Badge(t, RGB::white)}; }},
        {"choice", [](M& m, const std::string& t) { m.columns.emplace_back().bar = Bar::choice({t}, 0); }},
        {"notification", [](M& m, const std::string& t) { m.notification = t; }},
        {"centerDetail", [](M& m, const std::string& t) { m.centerDetail = t; }},
    };
    for (const Case& c : cases) {
        M composed, decomposed, other;
        c.set(composed, "Bass \u00C9l\u00E9ment");
        c.set(decomposed, "Bass E\u0301le\u0301ment");
        c.set(other, "Bass Element");
        EXPECT_EQ(composed, decomposed) << c.name;
        // The unaccented spelling must stay different: equivalence joins two encodings of a letter
        // and does not drop accents.
        EXPECT_NE(composed, other) << c.name;
    }
}

TEST(ScreenModel, StatusStateNames) {
    // Each state must come back from its own name. Two states sharing a name would fail, since
    // that name can lead back to just one of them. A state is covered only if allStatusStates
    // lists it.
    for (M::StatusState state : allStatusStates) EXPECT_EQ(statusStateFromName(name(state)), state);
    // Pins one spelling outright, because the loop above would accept different names as long as
    // reading and writing agreed.
    EXPECT_EQ(name(M::StatusState::warn), "warn");
    // Names are case-sensitive, and an unknown name gives nullopt rather than some fallback state.
    EXPECT_EQ(statusStateFromName("OK"), std::nullopt);
    EXPECT_EQ(statusStateFromName(""), std::nullopt);
}

} // namespace
} // namespace korvel
