/*
 * Checks how Settings are read from and written to JSON text. The helpers build a minimal readable
 * file, swap in one value and read the result, so a test shows the effect of a single key. Reading
 * is strict about required keys and types but ignores unknown keys and passes odd values on
 * unclamped; a failed read gives nullopt, and decode adds the reason in words. Writing pins the
 * exact layout and yields nothing when a number has no JSON form. Round trips then tie both
 * directions together.
 */
#include "core/settings/Settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace korvel {
namespace {

using nlohmann::json;

// The twelve keys every readable file must have, with values that differ from the defaults.
json requiredOnly() {
    // A braced list of pairs that each begin with a string becomes a json object, not an array.
    // Adding a required key to Settings means adding it here too, or the reads that start from
    // this file fail.
    return {
        {"ledBrightness", 100}, {"displayBrightness", 200},
        {"aftertouchMode", 1},  {"touchStripModWheel", true},
        {"tempo", 97.5},        {"scaleIndex", 4},
        {"rootNote", 9},        {"inKey", false},
        {"interval", 5},        {"octave", -1},
        {"layoutKind", 2},      {"repeatRate", 6},
    };
}

// Goes through text, as a file would. dump throws on invalid UTF-8, so tests with broken bytes
// pass their text to fromJSON directly.
std::optional<Settings> read(const json& file) {
    return Settings::fromJSON(file.dump());
}

json with(const char* key, json value) {
    json file = requiredOnly();
    // Replaces the key or adds it. A null value is stored as an explicit null; the key is not
    // removed.
    file[key] = std::move(value);
    return file;
}

TEST(Settings, DefaultsAreWrittenSortedWithIntegralNumbersAndOnlyTheAlwaysWrittenKeys) {
    // Compares the whole text: sorted keys, two-space indent and a final newline. The double tempo
    // appears as 120, where the json library alone would dump 120.0. Of the 14 keys, 12 are the
    // required ones; padMode and linkInputs are always written too, although a file may lack them.
    // The unset optionals leave no key behind, not even a null.
    EXPECT_EQ(Settings{}.toJSON(), R"({
  "aftertouchMode": 0,
  "displayBrightness": 255,
  "inKey": true,
  "interval": 3,
  "layoutKind": 0,
  "ledBrightness": 127,
  "linkInputs": false,
  "octave": 3,
  "padMode": "Note",
  "repeatRate": 2,
  "rootNote": 0,
  "scaleIndex": 0,
  "tempo": 120,
  "touchStripModWheel": false
}
)");
}

TEST(Settings, AFileWithOnlyTheRequiredKeysLoads) {
    const auto s = read(requiredOnly());
    ASSERT_TRUE(s);
    Settings expected;
    expected.ledBrightness = 100;
    expected.displayBrightness = 200;
    expected.aftertouchMode = 1;
    expected.touchStripModWheel = true;
    expected.tempo = 97.5;
    expected.scaleIndex = 4;
    expected.rootNote = 9;
    expected.inKey = false;
    expected.interval = 5;
    expected.octave = -1;
    expected.layoutKind = 2;
    expected.repeatRate = 6;
    EXPECT_EQ(*s, expected);
    // Checked literally because expected takes these fields from the same defaults, so the
    // comparison above would not notice if a default changed.
    EXPECT_EQ(s->padMode, "Note");
    EXPECT_FALSE(s->linkInputs);
    EXPECT_FALSE(s->input1Type || s->input2Type || s->input1GainDB || s->input2GainDB || s->outputRouting);
    EXPECT_TRUE(s->trackColors.empty());
}

TEST(Settings, AMissingRequiredKeyMakesTheFileUnreadable) {
    // Kept in a variable because items() refers to the object it is called on; a temporary could
    // be gone before the loop runs. The erasing happens on a separate copy, which leaves this
    // iteration undisturbed.
    const json complete = requiredOnly();
    for (const auto& [key, value] : complete.items()) {
        json file = requiredOnly();
        file.erase(key);
        EXPECT_EQ(read(file), std::nullopt) << key;
    }
}

TEST(Settings, AKnownKeyOfTheWrongTypeMakesTheFileUnreadable) {
    // No conversion is attempted between types: 1 is not true, and "120" is not a number. Some
    // rows have the right type but do not fit: 2147483648 is one past int, and aftertouchMode
    // takes 0 to 255, so 256 and -1 fail. Inside trackColors and networkMIDI one bad entry is
    // enough to reject the file, as with {"Bass": 1, "Drums": 2.5}. A peer also needs its
    // endpoint.
    struct Case {
        const char* key;
        json value;
    } cases[] = {
        {"ledBrightness", "127"},
        {"ledBrightness", 1.5},
        {"ledBrightness", true},
        {"octave", nullptr},
        {"octave", 2147483648LL},
        {"scaleIndex", json::array({1})},
        {"aftertouchMode", 256},
        {"aftertouchMode", -1},
        {"tempo", "120"},
        {"tempo", false},
        {"inKey", 1},
        {"touchStripModWheel", "false"},
        {"padMode", 1},
        {"input1Type", 0.5},
        {"input2GainDB", "-3 dB"},
        {"outputRouting", "main"},
        {"linkInputs", 0},
        {"trackColors", json::array({3})},
        {"trackColors", {{"Bass", "red"}}},
        {"trackColors", {{"Bass", 1}, {"Drums", 2.5}}},
        {"networkMIDI", true},
        {"networkMIDI", {{"enabled", "yes"}}},
        {"networkMIDI", {{"basePort", 5004.5}}},
        {"networkMIDI", {{"interface", 0}}},
        {"networkMIDI", {{"allowedAddresses", "10.0.0.0/8"}}},
        {"networkMIDI", {{"allowedAddresses", json::array({"10.0.0.1", 7})}}},
        {"networkMIDI", {{"peers", json::array({{{"host", "mac.local"}}})}}},
        {"networkMIDI", {{"peers", json::array({{{"endpoint", "Push3 MCU"}, {"host", "m"}, {"port", "5004"}}})}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(with(c.key, c.value)), std::nullopt) << c.key << " = " << c.value;
}

// Integer fields accept any notation with a whole value, so 1e2 reads as 100 and 3.0 as 3, while
// 1.5 is refused in the test above. The type is checked, the meaning is not: scaleIndex 999 and
// padMode "session" arrive unchanged, and the unknown key is skipped with all it holds.
TEST(Settings, ValuesAreHandedOnAsTheFileHoldsThem) {
    // Mapping and clamping belong to whoever applies the settings.
    const auto s =
        Settings::fromJSON(R"({"ledBrightness": 1e2, "displayBrightness": 9000, "aftertouchMode": 7,
        "touchStripModWheel": false, "tempo": 120, "scaleIndex": 999, "rootNote": 14, "inKey": true,
        "interval": -4, "octave": 3.0, "layoutKind": 5, "repeatRate": -3, "padMode": "session",
        "someFutureKey": {"nested": [1, 2, 3]}})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ledBrightness, 100);
    EXPECT_EQ(s->displayBrightness, 9000);
    EXPECT_EQ(s->aftertouchMode, 7);
    EXPECT_EQ(s->tempo, 120.0);
    EXPECT_EQ(s->scaleIndex, 999);
    EXPECT_EQ(s->rootNote, 14);
    EXPECT_EQ(s->interval, -4);
    EXPECT_EQ(s->octave, 3);
    EXPECT_EQ(s->layoutKind, 5);
    EXPECT_EQ(s->repeatRate, -3);
    EXPECT_EQ(s->padMode, "session");
}

// Null is accepted for these keys alone among the known ones used here; for a required key such as
// octave it makes the file unreadable. padMode and linkInputs are no optionals in Settings, so for
// them null means the default, "Note" and false.
TEST(Settings, OptionalKeysThatAreNullAreAbsent) {
    json file = requiredOnly();
    for (const char* key : {"padMode", "input1Type", "input2Type", "input1GainDB", "input2GainDB",
                            "outputRouting", "linkInputs", "trackColors"})
        file[key] = nullptr;
    const auto s = read(file);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, *read(requiredOnly()));
}

TEST(Settings, TextThatIsNotASettingsObjectIsUnreadable) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // "{}" is valid JSON but lacks the required keys. These rows are C strings and cannot carry a
    // NUL, so that case is built separately below.
    const char* cases[] = {
        "",
        "   ",
        "null",
        "[]",
        "120",
        "\"Note\"",
        "{",
        "{}",
        "{\"ledBrightness\": 127,}",
        "\xFF\xFE{}",
        "{\"padMode\": \"\xC3\"}",
    };
    for (const char* text : cases)
        EXPECT_EQ(Settings::fromJSON(text), std::nullopt) << text;
    EXPECT_EQ(Settings::fromJSON(deep), std::nullopt);
    // The NUL stands between the number and the closing brace. A reader that took the text as a C
    // string would stop there.
    EXPECT_EQ(Settings::fromJSON(R"({"ledBrightness": 127)" + std::string(1, '\0') + "}"), std::nullopt);
    // A number beyond the range of a double could never be written back.
    std::string huge = with("tempo", 12345.5).dump();
    // 1e400 does not fit a double, so no json value can hold it. The test dumps the easily found
    // number 12345.5 and replaces its 7 characters in the text.
    huge.replace(huge.find("12345.5"), 7, "1e400");
    EXPECT_EQ(Settings::fromJSON(huge), std::nullopt);
}

TEST(Settings, AnUnknownKeyNestedVeryDeeplyIsIgnored) {
    json file = requiredOnly();
    std::string text = file.dump();
    // Position 1 is just after the opening brace, and the trailing ", " separates the new entry
    // from the first real key. The depth must neither crash the reader nor cost the settings
    // around it.
    text.insert(1, "\"junk\": " + std::string(100000, '[') + std::string(100000, ']') + ", ");
    EXPECT_EQ(Settings::fromJSON(text), read(file));
}

// Sets the optional fields as well, except mackieHost and networkMIDI, which have round trips of
// their own below. input1Type 0 and the track colour 0 are present values that must not be
// mistaken for absent ones, and an empty track name is a valid key.
Settings everything() {
    Settings s;
    s.ledBrightness = 64;
    s.displayBrightness = 10;
    s.aftertouchMode = 2;
    s.touchStripModWheel = true;
    s.tempo = 99.25;
    s.scaleIndex = 34;
    s.rootNote = 11;
    s.inKey = false;
    s.interval = 7;
    s.octave = -2;
    s.layoutKind = 1;
    s.repeatRate = 7;
    s.padMode = "Session";
    s.input1Type = 0;
    s.input2Type = 3;
    s.input1GainDB = -3.5;
    s.input2GainDB = 0.1;
    s.outputRouting = 2;
    s.linkInputs = true;
    s.trackColors = {{"Bass", 3}, {"Gesang \u00E4\u266D", 15}, {"", 0}};
    return s;
}

TEST(Settings, RoundTrip) {
    // A whole tempo is written without a fraction, as 120, and must still be read back into the
    // double field.
    Settings tempo120 = everything();
    tempo120.tempo = 120;
    for (const Settings& s : {Settings{}, everything(), tempo120}) {
        const auto text = s.toJSON();
        ASSERT_TRUE(text);
        EXPECT_EQ(Settings::fromJSON(*text), s) << *text;
    }
}

TEST(Settings, WrittenNumbersAndKeys) {
    const std::string text = everything().toJSON().value();
    const json written = json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // The 14 keys that are always written plus the six optional ones set in everything(). The
    // count changes when a new key joins either group.
    EXPECT_EQ(keys.size(), 20u);
    EXPECT_EQ(keys.front(), "aftertouchMode");
    EXPECT_EQ(keys.back(), "trackColors");
    // The comma belongs to the search: it ends the number, so 0.1 written as 0.10000000000000001
    // would not match.
    EXPECT_NE(text.find("\"tempo\": 99.25,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"input1GainDB\": -3.5,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"input2GainDB\": 0.1,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Gesang \u00E4\u266D\": 15"), std::string::npos) << "UTF-8 written as it is";

    // Whole values lose their fraction, so -6.0 becomes -6, and -0.0 becomes 0 without its sign.
    // 1e300 is whole as well but keeps the exponent form, being far beyond any integer type.
    struct Case {
        double value;
        const char* text;
    } numbers[] = {{120, "120"}, {-6, "-6"}, {0.5, "0.5"}, {1e300, "1e+300"}, {-0.0, "0"}};
    for (const Case& c : numbers) {
        Settings s;
        s.tempo = c.value;
        s.input1GainDB = c.value;
        const std::string t = s.toJSON().value();
        EXPECT_NE(t.find(std::string("\"tempo\": ") + c.text + ","), std::string::npos) << t;
        EXPECT_NE(t.find(std::string("\"input1GainDB\": ") + c.text + ","), std::string::npos) << t;
    }
}

// Reading keeps padMode as it stands, but writing turns anything other than exactly "Session" into
// "Note". A file holding "session" therefore does not survive a read and a write unchanged.
TEST(Settings, PadModeIsWrittenAsNoteOrSession) {
    struct Case {
        const char* held;
        const char* written;
    } cases[] = {{"Session", "Session"}, {"Note", "Note"}, {"session", "Note"}, {"", "Note"}};
    for (const Case& c : cases) {
        Settings s;
        s.padMode = c.held;
        EXPECT_EQ(json::parse(s.toJSON().value())["padMode"], c.written) << c.held;
    }
}

TEST(Settings, NumbersJSONCannotHoldAreNotWritten) {
    // The json library would dump these as null. On the next read a null tempo would make the file
    // unreadable, and a null gain would pass for absent, so toJSON gives no text at all instead.
    const double bad[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
    for (double v : bad) {
        Settings tempo;
        tempo.tempo = v;
        EXPECT_EQ(tempo.toJSON(), std::nullopt) << v;
        Settings gain;
        gain.input2GainDB = v;
        EXPECT_EQ(gain.toJSON(), std::nullopt) << v;
    }
}

// Writing and reading differ here: a bad byte in a name is replaced by U+FFFD on writing, while
// invalid UTF-8 in a file being read makes it unreadable. The name that comes back is thus not the
// one held.
TEST(Settings, ATrackNameThatIsNotUTF8IsRepairedNotFatal) {
    Settings s;
    s.trackColors = {{"Bass\xFF", 4}};
    const auto text = s.toJSON();
    ASSERT_TRUE(text);
    const auto back = Settings::fromJSON(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->trackColors, (std::map<std::string, int>{{"Bass\uFFFD", 4}}));
}

// The reason goes into the log for a person who edits the file by hand: it names the key and
// what is wrong with it, or where the text stops being settings.
TEST(Settings, AnUnreadableTextSaysWhy) {
    const std::string good = requiredOnly().dump(2);
    std::string withNul = good;
    // The NUL goes in after the two spaces of indent, hence column 3. It is built with a count
    // because a plain "\0" literal would be taken as an empty string.
    withNul.insert(good.find("\"octave\""), std::string(1, '\0'));
    struct Case {
        const char* what;
        std::string text;
        std::string problem;
    } cases[] = {
        {"empty", "", "it is empty"},
        {"only white space", " \n\t", "it is empty"},
        {"cut short", good.substr(0, good.size() / 2), "it ends in the middle of the settings (cut short?)"},
        {"a NUL byte", withNul, "it holds a NUL byte at line 8, column 3"},
        {"trailing garbage", good + "\n}", "there is more after the settings, at line 15, column 1"},
        {"a stray comma", "{\n  \"tempo\": 97,\n}", "it is not valid JSON at line 3, column 1"},
        {"not an object", "[1, 2]", "it is an array, not an object of settings"},
        {"a number, not an object", "120", "it is 120, not an object of settings"},
        {"a string for a number", with("tempo", "97").dump(), "tempo is a string, not a number"},
        {"a fraction for an integer", with("octave", 2.5).dump(), "octave is 2.5, not an integer"},
        {"a number for a boolean", with("inKey", 1).dump(), "inKey is 1, not true or false"},
        {"null for a required key", with("repeatRate", nullptr).dump(), "repeatRate is null, not an integer"},
        {"beyond the field", with("aftertouchMode", 256).dump(),
         "aftertouchMode is 256, not an integer from 0 to 255"},
        {"a required key missing",
         [] {
             json file = requiredOnly();
             file.erase("scaleIndex");
             return file.dump();
         }(),
         "scaleIndex is missing"},
        {"an optional key of the wrong type", with("padMode", 1).dump(), "padMode is 1, not a string"},
        {"a wrong entry in the track colours", with("trackColors", {{"Bass", 1}, {"Keys", "red"}}).dump(),
         "trackColors holds a string for \"Keys\" where an integer belongs"},
        {"an unknown Mackie host", with("mackieHost", "reaper").dump(),
         "mackieHost is \"reaper\", not \"logic\", \"ardour\" or \"generic\""},
        {"a Mackie host that is no name", with("mackieHost", 2).dump(),
         "mackieHost is 2, not \"logic\", \"ardour\" or \"generic\""},
    };
    for (const Case& c : cases) {
        // A failed reading has no settings and a reason, a good one has settings and an empty
        // problem. The reasons are compared word for word, so rewording a message means changing
        // its row.
        const Settings::Reading reading = Settings::decode(c.text);
        EXPECT_EQ(reading.settings, std::nullopt) << c.what;
        EXPECT_EQ(reading.problem, c.problem) << c.what;
    }
    const Settings::Reading fine = Settings::decode(good);
    EXPECT_TRUE(fine.settings);
    EXPECT_EQ(fine.problem, "");
}

TEST(Settings, TheMackieHostIsOptionalAndRoundTrips) {
    const auto absent = read(requiredOnly());
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->mackieHost, std::nullopt);
    EXPECT_EQ(json::parse(*absent->toJSON()).count("mackieHost"), 0u) << "absent stays absent";
    const auto null = read(with("mackieHost", nullptr));
    ASSERT_TRUE(null);
    EXPECT_EQ(null->mackieHost, std::nullopt);
    for (const char* name : {"logic", "ardour", "generic"}) {
        const auto s = read(with("mackieHost", name));
        ASSERT_TRUE(s) << name;
        ASSERT_TRUE(s->mackieHost) << name;
        // Looks the stored host up again by its value, so the name in the table, the name in the
        // file and the one written must all agree.
        EXPECT_EQ(mackieHost(*s->mackieHost).name, name);
        EXPECT_EQ(json::parse(*s->toJSON())["mackieHost"], name);
        EXPECT_EQ(Settings::fromJSON(*s->toJSON()), s) << name;
    }
}

TEST(Settings, NetworkMIDIReadsWithDefaultsAndRoundTrips) {
    EXPECT_EQ(read(requiredOnly())->networkMIDI, std::nullopt);
    // An unknown key is skipped inside networkMIDI too, and the peer leaves out its port, for
    // which 5004 is expected below.
    const auto s = read(with("networkMIDI", {{"enabled", true},
                                             {"peers", json::array({{{"endpoint", "Push3 MCU"}, {"host", "mac.local"}}})},
                                             {"somethingNewer", 1}}));
    ASSERT_TRUE(s && s->networkMIDI);
    NetworkMIDISettings expected;
    expected.enabled = true;
    expected.peers = {{"Push3 MCU", "mac.local", 5004}};
    EXPECT_EQ(*s->networkMIDI, expected);

    Settings full;
    // Filled by position: enabled, base port, interface, peers, allowed addresses. Reordering the
    // fields of NetworkMIDISettings would change what these values mean.
    full.networkMIDI = NetworkMIDISettings{true, 6000, "eth0", {{"Push 3 Clock", "10.0.0.2", 5010}}, {"10.0.0.0/8"}};
    const auto text = full.toJSON();
    ASSERT_TRUE(text);
    EXPECT_EQ(Settings::fromJSON(*text), full) << *text;
    // The round trip alone would pass with any key that reading and writing agree on, so the name
    // in the file is checked as well.
    EXPECT_NE(text->find("\"interface\": \"eth0\""), std::string::npos) << *text;
}

} // namespace
} // namespace korvel
