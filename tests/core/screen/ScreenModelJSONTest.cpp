/*
 * Checks the conversion between ScreenModel and its JSON form in both directions. Models are
 * written with toJSON or toJSONText, read back with screenModelFromJSON or
 * screenModelFromJSONText, and compared with operator==. Tables of cases then pin how lenient the
 * reader is: missing keys can take defaults and unknown keys are skipped, but one malformed value
 * makes the whole read return nullopt. The tests share no state, though ExamplePage needs
 * example-mix-page.json beside this source file.
 */
#include "core/screen/ScreenModelJSON.h"
#include "tests/core/screen/ScreenModelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

namespace korvel {
namespace {

using M = ScreenModel;
using Bar = M::Column::Bar;
using nlohmann::json;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr int intMin = std::numeric_limits<int>::min();
constexpr int intMax = std::numeric_limits<int>::max();

TEST(ScreenModelJSON, WritingThenReadingGivesAnEqualModel) {
    struct Case {
        const char* name;
        std::function<void(M&)> build;
    };
    const Case cases[] = {
        {"default", [](M&) {}},
        {"every field and bar kind", [](M& m) { m = fixtures::richModel(); }},
        {"present but empty optionals",
         [](M& m) {
             // Empty optionals must come back as present. A writer that left out empty values
             // would turn them into absent ones, and the models would no longer be equal.
             m.centerText = "";
             m.centerDetail = "";
             m.notification = "";
             m.grid.emplace();
             m.curve.emplace();
         }},
        {"empty grid rows", [](M& m) { m.grid = std::vector<std::vector<RGB>>(3); }},
        {"infinite and extreme numbers",
         [](M& m) {
             // JSON numbers have no infinity, so the writer needs another form for it. The finite
             // values need full double precision: 0.1 + 0.2 is 0.30000000000000004 and would come
             // back as another number if rounded to 15 digits.
             m.curve = std::vector<double>{inf, -inf, -0.0, 1e-300, 1.7976931348623157e308, 0.1 + 0.2};
             m.columns.emplace_back().bar = Bar::dualLevel(inf, -inf);
             m.columns.emplace_back().bar = Bar::segments(0.3333333333333333, intMax);
             m.columns.emplace_back().bar = Bar::keys(intMin, {intMin, -1, 0, intMax});
             m.columns.emplace_back().bar = Bar::choice({}, -1);
             m.groups = {M::Group(intMin, intMax, "")};
         }},
        {"texts needing escapes",
         [](M& m) {
             m.header = "Quote \" backslash \\ tab \t newline \n";
             // The explicit length of 12 keeps the text after the NUL. Built from the literal
             // alone, the string would end after "NUL ".
             m.headerRight = std::string("NUL \0 inside", 12);
             m.notification = "Übersicht “Demo” 🎹 \u2007";
         }},
        {"colour extremes",
         [](M& m) {
             m.accent = RGB::black;
             // Three different channels reveal a swapped order, and 0x0F and 0x01 reveal a dropped
             // leading zero.
             m.headerColor = RGB{0x0F, 0xF0, 0x01};
             m.grid = std::vector<std::vector<RGB>>{{RGB::white, RGB::black}};
         }},
    };
    for (const Case& c : cases) {
        M model;
        c.build(model);
        // Two routes are checked: through text here, and through the json value alone below, which
        // leaves out dumping and parsing.
        const std::optional<M> read = screenModelFromJSONText(toJSONText(model));
        // ASSERT rather than EXPECT, because the next line dereferences the optional. A failure
        // ends the test, so later cases do not run.
        ASSERT_TRUE(read) << c.name << "\n" << toJSONText(model);
        EXPECT_EQ(*read, model) << c.name << "\n" << toJSONText(model);
        EXPECT_EQ(screenModelFromJSON(toJSON(model)), model) << c.name;
    }
}

// NaN is unequal to itself, so the two models cannot be compared as wholes; the elements are
// looked at one by one.
TEST(ScreenModelJSON, NaNSurvivesAsText) {
    M model;
    model.curve = std::vector<double>{0.5, std::nan("")};
    model.columns.emplace_back().bar = Bar::level(std::nan(""));
    const json written = toJSON(model);
    // The json library dumps a NaN number as null, and the reader refuses null inside a curve, so
    // NaN travels as a string. Its spelling counts: "nan" is among the refused inputs further
    // down.
    EXPECT_EQ(written["curve"][1], "NaN");
    const std::optional<M> read = screenModelFromJSONText(written.dump());
    ASSERT_TRUE(read);
    ASSERT_EQ(read->curve->size(), 2u);
    EXPECT_EQ((*read->curve)[0], 0.5);
    EXPECT_TRUE(std::isnan((*read->curve)[1]));
    ASSERT_NE(read->columns[0].bar.as<Bar::Level>(), nullptr);
    EXPECT_TRUE(std::isnan(read->columns[0].bar.as<Bar::Level>()->level));
}

// Has to agree with example-mix-page.json in each field, because ExamplePage compares the two in
// both directions. An edit on one side needs the same edit on the other.
M exampleMixPage() {
    M m;
    m.mode = "MIX";
    m.accent = ScreenAccent::mix;
    m.header = "Volume";
    m.headerRight = "\u2007\u2007Bar 12 \u00B7 3";
    m.status = {M::StatusItem("Logic", M::StatusState::ok), M::StatusItem("Clock", M::StatusState::off)};
    m.topLabels = {M::Label("Volume", ScreenAccent::mix, true), M::Label("Pan", ScreenAccent::mix, false),
                   M::Label("Sends", ScreenAccent::mix, false), M::Label("Track", ScreenAccent::mix, false)};
    m.bottomLabels = {M::Label("Drums", ScreenAccent::rec, false), M::Label("Bass", ScreenAccent::device, true),
                      M::Label("Rhodes", ScreenAccent::loops, false)};
    // The first group starts at 0 and counts 2, so the next one starts at 2. That one is given no
    // colour, which leaves its optional empty rather than black.
    m.groups = {M::Group(0, 2, "Rhythm", ScreenAccent::setup), M::Group(2, 1, "Keys")};

    M::Column drums;
    drums.title = "Drums";
    drums.value = "-6.0 dB";
    drums.bar = Bar::dualLevel(0.62, 0.25);
    drums.color = ScreenAccent::rec;
    drums.badges = {M::Badge("M", ScreenAccent::mute)};
    M::Column bass;
    bass.title = "Bass";
    bass.subtitle = "Input 1";
    bass.value = "+1.5 dB";
    bass.bar = Bar::dualLevel(0.8, 0.5);
    bass.color = ScreenAccent::device;
    bass.highlighted = true;
    bass.badges = {M::Badge("REC", ScreenAccent::rec), M::Badge("S", ScreenAccent::solo)};
    bass.bigValue = true;
    M::Column rhodes;
    rhodes.title = "Rhodes";
    rhodes.value = "C";
    rhodes.bar = Bar::pan(0.5);
    rhodes.color = ScreenAccent::loops;
    rhodes.dim = true;
    m.columns = {drums, bass, rhodes};
    m.notification = "Project \u201CDemo\u201D saved";
    return m;
}

// Locates the page through __FILE__, so the sources must still be reachable under the path they
// were compiled from. If the file cannot be opened, nothing is streamed and the result is an empty
// string, which ExamplePage reports before json::parse could throw on it.
std::string readExamplePage() {
    const auto path = std::filesystem::path(__FILE__).parent_path() / "example-mix-page.json";
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stored page pins the form in both directions: it reads as the model a mix page builds,
// and that model writes exactly the stored JSON (compared as values, so layout is free).
TEST(ScreenModelJSON, ExamplePage) {
    const std::string text = readExamplePage();
    ASSERT_FALSE(text.empty()) << "example-mix-page.json not found beside " << __FILE__;
    EXPECT_EQ(screenModelFromJSONText(text), exampleMixPage());
    EXPECT_EQ(toJSON(exampleMixPage()), json::parse(text));
}

TEST(ScreenModelJSON, MissingKeysTakeTheirDefaults) {
    struct Case {
        const char* json;
        std::function<void(M&)> expected;
    };
    // Null counts as missing for optional fields such as centerText, grid and a group's color,
    // though not for mode, as the next test shows. An empty string or array is a present value:
    // "curve": [] gives an empty curve, "grid": null gives none. Whole numbers are accepted for
    // doubles, lower-case hex digits for colours, and a count of -3 is passed on unclamped.
    const Case cases[] = {
        {R"({})", [](M&) {}},
        {R"({"header": "Only"})", [](M& m) { m.header = "Only"; }},
        {R"({"columns": [{}]})", [](M& m) { m.columns.emplace_back(); }},
        {R"({"columns": [{"bar": {"kind": "none"}}]})", [](M& m) { m.columns.emplace_back(); }},
        {R"({"columns": [{"value": "3", "dim": true}]})",
         [](M& m) {
             auto& c = m.columns.emplace_back();
             c.value = "3";
             c.dim = true;
         }},
        {R"({"groups": [{"start": 1, "count": 2, "title": "G"}]})",
         [](M& m) { m.groups = {M::Group(1, 2, "G")}; }},
        {R"({"groups": [{"start": 1, "count": 2, "title": "G", "color": null}]})",
         [](M& m) { m.groups = {M::Group(1, 2, "G")}; }},
        {R"({"centerText": null, "notification": "", "grid": null, "curve": []})",
         [](M& m) {
             m.notification = "";
             m.curve.emplace();
         }},
        {R"({"accent": "#5aaaff", "future": {"anything": [1, 2]}})", [](M& m) { m.accent = ScreenAccent::device; }},
        {R"({"curve": [0, 1, 2.5e-1]})", [](M& m) { m.curve = std::vector<double>{0, 1, 0.25}; }},
        {R"({"columns": [{"bar": {"kind": "segments", "level": 1, "count": -3}}]})",
         [](M& m) { m.columns.emplace_back().bar = Bar::segments(1.0, -3); }},
    };
    for (const Case& c : cases) {
        M expected;
        c.expected(expected);
        EXPECT_EQ(screenModelFromJSONText(c.json), expected) << c.json;
    }
}

TEST(ScreenModelJSON, AnythingElseReadsAsAbsent) {
    // Several rows sit just past a limit. 2147483648 and -2147483649 are one beyond int, and
    // 4294967296 is 2^32, which would become 0 if cut to 32 bits. 1.0 is refused for an integer
    // although its value is whole. "# 12345" and "#+12345" have the right length, but a number
    // parser that skips spaces or takes a sign would let them through.
    const char* cases[] = {
        // Not a JSON object.
        "",
        "not json",
        R"({"mode": "MIX")",
        R"({"mode": "MIX"} trailing)",
        "[]",
        "null",
        "42",
        "\"MIX\"",
        "{\"mode\": \"\xFF\"}",
        // Wrong types at the top.
        R"({"mode": 3})",
        R"({"mode": null})",
        R"({"header": ["Volume"]})",
        R"({"status": {}})",
        R"({"columns": [null]})",
        R"({"centerText": 5})",
        R"({"notification": false})",
        R"({"curve": [0.1, null]})",
        R"({"curve": [0.1, "0.2"]})",
        R"({"curve": 0.5})",
        R"({"grid": [["#000000", 5]]})",
        R"({"grid": ["#000000"]})",
        // Colours.
        R"({"accent": [1, 2, 3]})",
        R"({"accent": "#12345"})",
        R"({"accent": "#1234567"})",
        R"({"accent": "#GG0000"})",
        R"({"accent": "123456"})",
        R"({"headerColor": "# 12345"})",
        R"({"headerColor": "#+12345"})",
        // Elements without defaults must be complete.
        R"({"status": [{"text": "Logic"}]})",
        R"({"status": [{"text": "Logic", "state": "OK"}]})",
        R"({"status": [{"text": "Logic", "state": 0}]})",
        R"({"topLabels": [{"text": "Volume", "color": "#FFFFFF"}]})",
        R"({"topLabels": [{"text": "Volume", "color": "#FFFFFF", "active": 1}]})",
        R"({"columns": [{"badges": [{"text": "M"}]}]})",
        R"({"groups": [{"count": 2, "title": "G"}]})",
        R"({"groups": [{"start": 0, "count": 2, "title": "G", "color": "red"}]})",
        // Integers: JSON integers that fit.
        R"({"groups": [{"start": 2147483648, "count": 1, "title": "G"}]})",
        R"({"groups": [{"start": -2147483649, "count": 1, "title": "G"}]})",
        R"({"groups": [{"start": 1.5, "count": 1, "title": "G"}]})",
        R"({"groups": [{"start": 1.0, "count": 1, "title": "G"}]})",
        R"({"groups": [{"start": 99999999999999999999999, "count": 1, "title": "G"}]})",
        // Bars.
        R"({"columns": [{"bar": "none"}]})",
        R"({"columns": [{"bar": {}}]})",
        R"({"columns": [{"bar": {"kind": "wobble"}}]})",
        R"({"columns": [{"bar": {"kind": "Level", "level": 0.5}}]})",
        R"({"columns": [{"bar": {"kind": "level"}}]})",
        R"({"columns": [{"bar": {"kind": "level", "level": "0.5"}}]})",
        R"({"columns": [{"bar": {"kind": "level", "level": "nan"}}]})",
        R"({"columns": [{"bar": {"kind": "meter", "level": 0.5}}]})",
        R"({"columns": [{"bar": {"kind": "ring", "position": 0.5, "centered": "yes"}}]})",
        R"({"columns": [{"bar": {"kind": "segments", "level": 0.5, "count": 4.5}}]})",
        R"({"columns": [{"bar": {"kind": "choice", "options": ["A", 1], "selected": 0}}]})",
        R"({"columns": [{"bar": {"kind": "keys", "root": 0, "pitchClasses": [1, 4294967296]}}]})",
        R"({"columns": [{"bar": {"kind": "status", "state": "fine"}}]})",
    };
    for (const char* text : cases) EXPECT_EQ(screenModelFromJSONText(text), std::nullopt) << text;
}

TEST(ScreenModelJSON, DeeplyNestedInputDoesNotCrash) {
    // A reader that recurses once per level could run out of stack on 100000 levels, and that
    // would end the whole test program instead of failing one case.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(screenModelFromJSONText(deep), std::nullopt);
    // Here the nesting sits where a bar object belongs, so the outermost type is right and the
    // reader has to cope with the depth inside a page.
    const std::string deepColumn = R"({"columns": [{"bar": )" + deep + "}]}";
    EXPECT_EQ(screenModelFromJSONText(deepColumn), std::nullopt);
}

// JSON strings hold Unicode only: bytes that are not UTF-8 are replaced, never thrown about.
TEST(ScreenModelJSON, InvalidUTF8IsWrittenAsReplacementCharacters) {
    M model;
    // 0xC3 opens a two-byte sequence, but a space follows instead of a continuation byte, and 0xFF
    // occurs nowhere in UTF-8. By default the json library's dump throws on such bytes.
    model.header = "Caf\xC3 \xFF";
    const std::string text = toJSONText(model);
    const std::optional<M> read = screenModelFromJSONText(text);
    ASSERT_TRUE(read);
    // Each bad byte becomes one U+FFFD and the space after 0xC3 survives. The header read back
    // therefore differs from the one written.
    EXPECT_EQ(read->header, "Caf\uFFFD \uFFFD");
}

} // namespace
} // namespace korvel
