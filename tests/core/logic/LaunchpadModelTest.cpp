#include "core/logic/LaunchpadModel.h"

#include "core/midi/MIDIParser.h"
#include "tests/core/logic/LaunchpadTestSupport.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace launchpadtest;
using M = MIDIMessage;

TEST(LaunchpadModel, StartsBlank) {
    const LaunchpadModel model;
    EXPECT_FALSE(model.dawMode());
    EXPECT_EQ(model.layout(), (Bytes{0x00, 0x00, 0x00}));
    EXPECT_TRUE(model.isSessionLayout());
    for (const auto& row : model.pads())
        for (const LED& led : row)
            EXPECT_EQ(led, LED{});
    EXPECT_TRUE(std::holds_alternative<LED::Off>(LED{}.mode));
    EXPECT_TRUE(model.buttons().empty());
    EXPECT_EQ(model.button(91), LED{});
    EXPECT_TRUE(model.faderValues().empty());
    EXPECT_TRUE(model.faderColors().empty());
    EXPECT_TRUE(model.faderBanks().empty());
    EXPECT_FALSE(model.lastHostActivity().has_value());
}

// Each case starts with the LED at `index` lit static 9, so that "no change" and "off" are visible.
struct LightCase {
    const char* name;
    M message;
    std::uint8_t index;
    std::vector<Change> changes;
    LED led;
};

const LightCase lightCases[] = {
    {"note on channel 0 is static", M::noteOn(0, 11, 5), 11, {{Change::Pad{0, 0}}}, {LED::Static{5}}},
    {"velocity 0 on channel 0 is off", M::noteOn(0, 11, 0), 11, {{Change::Pad{0, 0}}}, {LED::Off{}}},
    {"channel 1 flashes", M::noteOn(1, 88, 21), 88, {{Change::Pad{7, 7}}}, {LED::Flashing{21, 0}}},
    {"channel 2 pulses", M::noteOn(2, 18, 45), 18, {{Change::Pad{7, 0}}}, {LED::Pulsing{45}}},
    {"top-left pad", M::noteOn(0, 81, 5), 81, {{Change::Pad{0, 7}}}, {LED::Static{5}}},
    {"column 9 is a scene button", M::noteOn(0, 19, 5), 19, {{Change::Button{19}}}, {LED::Static{5}}},
    {"column 0 is a side button", M::noteOn(0, 10, 5), 10, {{Change::Button{10}}}, {LED::Static{5}}},
    {"row 9 is the top row", M::noteOn(0, 90, 5), 90, {{Change::Button{90}}}, {LED::Static{5}}},
    {"bottom button row", M::noteOn(0, 1, 5), 1, {{Change::Button{1}}}, {LED::Static{5}}},
    {"track-select row", M::noteOn(0, 101, 5), 101, {{Change::Button{101}}}, {LED::Static{5}}},
    {"note off on channel 0 is off", M::noteOff(0, 11, 64), 11, {{Change::Pad{0, 0}}}, {LED::Off{}}},
    {"note off on channel 1", M::noteOff(1, 11, 0), 11, {{Change::Pad{0, 0}}}, {LED::Flashing{0, 0}}},
    {"note off on channel 2", M::noteOff(2, 11, 0), 11, {{Change::Pad{0, 0}}}, {LED::Pulsing{0}}},
    {"note off on channel 3 does nothing", M::noteOff(3, 11, 0), 11, {}, {LED::Static{9}}},
    {"note on channel 3 does nothing", M::noteOn(3, 11, 5), 11, {}, {LED::Static{9}}},
    {"note on channel 15 does nothing", M::noteOn(15, 11, 5), 11, {}, {LED::Static{9}}},
    {"notes on the fader channel do nothing", M::noteOn(4, 11, 5), 11, {}, {LED::Static{9}}},
    {"controller lights a pad like a note",
     M::controlChange(0, 11, 5),
     11,
     {{Change::Pad{0, 0}}},
     {LED::Static{5}}},
    {"controller 0 value is off", M::controlChange(0, 91, 0), 91, {{Change::Button{91}}}, {LED::Off{}}},
    {"controller on channel 1",
     M::controlChange(1, 91, 7),
     91,
     {{Change::Button{91}}},
     {LED::Flashing{7, 0}}},
    {"controller on channel 2",
     M::controlChange(2, 20, 100),
     20,
     {{Change::Button{20}}},
     {LED::Pulsing{100}}},
    {"controller on channel 3 does nothing", M::controlChange(3, 20, 100), 20, {}, {LED::Static{9}}},
};

TEST(LaunchpadModel, NotesAndControllersLightLEDs) {
    for (const LightCase& c : lightCases) {
        LaunchpadModel model;
        model.handle(M::noteOn(0, c.index, 9), at(0));
        const auto result = model.handle(c.message, at(1));
        EXPECT_EQ(result.changes, c.changes) << c.name;
        EXPECT_TRUE(result.replies.empty()) << c.name;
        EXPECT_EQ(ledAt(model, c.index), c.led) << c.name;
    }
}

TEST(LaunchpadModel, ButtonsAndPadsAreKeptApart) {
    LaunchpadModel model;
    model.handle(M::noteOn(0, 11, 5), at(0));
    model.handle(M::noteOn(0, 19, 6), at(0));
    EXPECT_EQ(model.buttons().size(), 1u);
    EXPECT_EQ(model.button(19), LED{LED::Static{6}});
    EXPECT_EQ(model.button(11), LED{}) << "pads are not buttons";
    EXPECT_EQ(model.pads()[0][0], LED{LED::Static{5}});
    EXPECT_EQ(model.pads()[0][1], LED{}) << "19 must not spill into the grid";
    EXPECT_EQ(model.pads()[1][0], LED{});
}

TEST(LaunchpadModel, VelocityZeroFromTheWireTurnsALEDOff) {
    // The parser reads a note-on with velocity 0 as a note-off; the LED must go dark on every lighting
    // channel.
    LaunchpadModel model;
    for (const M& m : MIDIParser().feed(Bytes{0x91, 0x0B, 0x05, 0x90, 0x0B, 0x00}))
        model.handle(m, at(0));
    EXPECT_EQ(model.pads()[0][0], LED{});
}

struct FaderCase {
    const char* name;
    M message;
    std::map<std::uint8_t, std::uint8_t> values, colors;
};

const FaderCase faderCases[] = {
    {"channel 4 is a fader position", M::controlChange(4, 20, 100), {{20, 100}}, {}},
    {"position 0 is kept", M::controlChange(4, 20, 0), {{20, 0}}, {}},
    {"channel 5 is a fader colour", M::controlChange(5, 20, 45), {}, {{20, 45}}},
};

TEST(LaunchpadModel, FaderControllersAreStoredNotLit) {
    for (const FaderCase& c : faderCases) {
        LaunchpadModel model;
        const auto result = model.handle(c.message, at(0));
        EXPECT_EQ(result.changes, (std::vector<Change>{{Change::Fader{20}}})) << c.name;
        EXPECT_EQ(model.faderValues(), c.values) << c.name;
        EXPECT_EQ(model.faderColors(), c.colors) << c.name;
        EXPECT_TRUE(model.buttons().empty()) << c.name;
    }
}

TEST(LaunchpadModel, EveryMessageStampsHostActivity) {
    LaunchpadModel model;
    model.handle(M::noteOn(0, 11, 5), at(10));
    EXPECT_EQ(model.lastHostActivity(), at(10));
    model.handle(M::realtime(0xF8), at(12));
    EXPECT_EQ(model.lastHostActivity(), at(12)) << "ignored messages still show Logic is there";
}

// A model in a state with something in every field, so that a stray write anywhere shows.
class LaunchpadModelRejects : public ::testing::Test {
protected:
    void SetUp() override {
        for (const M& m :
             {M::noteOn(0, 11, 5), M::noteOn(1, 19, 6), M::controlChange(4, 7, 64),
              M::controlChange(5, 7, 21), M::sysex(sysex(0x10, {0x01})), M::sysex(sysex(0x00, {0x01, 0x02})),
              M::sysex(sysex(0x01, {0x00, 0x00, 0x00, 0x00, 0x07, 0x25}))})
            model.handle(m, at(0));
    }
    LaunchpadModel model;
};

struct RejectCase {
    const char* name;
    M message;
};

Bytes nineFaders() {
    Bytes payload{0x00, 0x00};
    for (std::uint8_t i = 0; i < 9; ++i)
        payload.insert(payload.end(), {i, 0x00, static_cast<std::uint8_t>(i + 1), 0x05});
    Bytes bytes(LaunchpadModel::sysexHeader.begin(), LaunchpadModel::sysexHeader.end());
    bytes.push_back(0x01);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.push_back(0xF7);
    return bytes;
}

const RejectCase rejectCases[] = {
    // Fields that no MIDI wire can carry.
    {"note above 127", M::noteOn(0, 128, 5)},
    {"velocity above 127", M::noteOn(0, 11, 128)},
    {"note-off note above 127", M::noteOff(0, 200, 0)},
    {"channel above 15", M::noteOn(16, 11, 5)},
    {"controller above 127", M::controlChange(0, 139, 5)},
    {"fader controller above 127", M::controlChange(4, 135, 5)},
    {"fader value above 127", M::controlChange(4, 7, 200)},
    {"fader colour above 127", M::controlChange(5, 7, 128)},
    {"controller on channel 6", M::controlChange(6, 7, 1)},
    // Kinds of message the device does not take.
    {"program change", M::programChange(0, 11)},
    {"pitch bend", M::pitchBend(0, 0)},
    {"channel pressure", M::channelPressure(0, 11)},
    {"poly pressure", M::polyPressure(0, 11, 5)},
    {"clock", M::realtime(0xF8)},
    {"song position", M::other({0xF2, 0x00, 0x00})},
    {"empty other", M::other({})},
    // Broken system-exclusive framing.
    {"empty sysex", M::sysex({})},
    {"lone F0", M::sysex({0xF0})},
    {"lone F7", M::sysex({0xF7})},
    {"F0 F7", M::sysex({0xF0, 0xF7})},
    {"no closing F7", M::sysex({0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x10, 0x00})},
    {"no opening F0", M::sysex({0x00, 0x20, 0x29, 0x02, 0x0E, 0x10, 0x00, 0xF7})},
    {"status byte inside", M::sysex({0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x03, 0x00, 0x0B, 0x85, 0xF7})},
    // Other devices and unknown commands.
    {"header without command", M::sysex({0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0xF7})},
    {"another Novation device", M::sysex({0xF0, 0x00, 0x20, 0x29, 0x02, 0x0C, 0x10, 0x00, 0xF7})},
    {"another manufacturer", M::sysex({0xF0, 0x00, 0x20, 0x2A, 0x02, 0x0E, 0x10, 0x00, 0xF7})},
    {"truncated header", M::sysex({0xF0, 0x00, 0x20, 0x29, 0x02, 0xF7})},
    {"unknown command", M::sysex(sysex(0x05, {0x01}))},
    {"fader stop is not kept", M::sysex(sysex(0x19, {0x00}))},
    // Commands whose payload does not fit.
    {"layout longer than three bytes", M::sysex(sysex(0x00, {0x00, 0x00, 0x00, 0x00}))},
    {"DAW mode with two bytes", M::sysex(sysex(0x10, {0x00, 0x00}))},
    {"fader set-up without orientation", M::sysex(sysex(0x01, {0x00}))},
    {"fader set-up with nine faders", M::sysex(nineFaders())},
    {"lighting with an unknown type first", M::sysex(sysex(0x03, {0x04, 0x0B, 0x05}))},
    {"lighting with one short entry", M::sysex(sysex(0x03, {0x00, 0x0B}))},
    {"lighting with only a type byte", M::sysex(sysex(0x03, {0x03}))},
    {"lighting with nothing", M::sysex(sysex(0x03, {}))},
    // Not a device inquiry.
    {"inquiry cut short", M::sysex({0xF0, 0x7E, 0x7F, 0x06, 0xF7})},
    {"inquiry with an extra byte", M::sysex({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0x00, 0xF7})},
    {"an identity reply", M::sysex({0xF0, 0x7E, 0x7F, 0x06, 0x02, 0xF7})},
    {"real-time universal", M::sysex({0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7})},
};

TEST_F(LaunchpadModelRejects, MessagesThatDoNotFitChangeNothing) {
    const auto before = state(model);
    for (const RejectCase& c : rejectCases) {
        const auto result = model.handle(c.message, at(5));
        EXPECT_TRUE(result.changes.empty()) << c.name;
        EXPECT_TRUE(result.replies.empty()) << c.name;
        EXPECT_TRUE(state(model) == before) << c.name;
    }
    EXPECT_EQ(model.lastHostActivity(), at(5));
}

TEST_F(LaunchpadModelRejects, FixtureReallyHoldsState) {
    // Guards the test above: a fixture that set nothing would let any rejection pass.
    EXPECT_TRUE(model.dawMode());
    EXPECT_TRUE(model.isFaderLayout());
    EXPECT_EQ(model.faderBank(), 2);
    EXPECT_EQ(model.pads()[0][0], LED{LED::Static{5}});
    EXPECT_EQ(model.button(19), (LED{LED::Flashing{6, 0}}));
    EXPECT_EQ(model.faderValues().at(7), 64);
    EXPECT_EQ(model.faderColors().at(7), 21);
    EXPECT_EQ(model.faderBanks().count(0), 1u);
}

} // namespace
} // namespace korvel
