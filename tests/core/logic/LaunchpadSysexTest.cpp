/*
 * Feeds system-exclusive messages to a LaunchpadModel and checks three things: the changes it
 * reports, the replies it wants sent, and the state it holds afterwards. The messages cover LED
 * lighting, the identity inquiry, layout selection and query, fader set-up and DAW mode. Most
 * tests run a table of cases with a fresh model for each, so cases cannot affect one another; the
 * tests that keep one model do so because the result depends on earlier messages. Times passed to
 * handle are virtual and never run backwards within a test.
 */
#include "core/logic/LaunchpadModel.h"
#include "tests/core/logic/LaunchpadTestSupport.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace launchpadtest;
using M = MIDIMessage;

// Each case starts with pad 11 and button 19 lit static 9, so that untouched and turned-off LEDs show.
struct LightingCase {
    const char* name;
    Bytes bytes;
    // Compared as a whole, so order and repetition count as well as content.
    std::vector<Change> changes;
    // LED index and the state expected there afterwards. An index that is not listed is not
    // checked.
    std::vector<std::pair<std::uint8_t, LED>> leds;
};

// After command 0x03 come entries of a type byte, an LED index and colour data: one byte for
// static (0) and pulsing (2), two for flashing (1), three for RGB (3). The type alone gives an
// entry's length, so after an unknown type the next entry cannot be found and the rest is ignored.
// RGB parts are doubled: 0x7F becomes 254, 0x40 becomes 128 and 0x01 becomes 2.
const LightingCase lightingCases[] = {
    {"static and rgb",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x03, 0x00, 0x0B, 0x05, 0x03, 0x0C, 0x7F, 0x00, 0x40, 0xF7},
     {{Change::Pad{0, 0}}, {Change::Pad{1, 0}}},
     {{11, {LED::Static{5}}}, {12, {LED::RGB{{254, 0, 128}}}}}},
    {"flashing keeps both colours as sent, pulsing",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x03, 0x01, 0x13, 0x05, 0x15, 0x02, 0x5B, 0x2D, 0xF7},
     {{Change::Button{19}}, {Change::Button{91}}},
     {{19, {LED::Flashing{5, 0x15}}}, {91, {LED::Pulsing{45}}}}},
    {"rgb at full and at zero",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x03, 0x03, 0x58, 0x7F, 0x7F, 0x7F, 0x03, 0x59, 0x00, 0x01, 0x00,
      0xF7},
     {{Change::Pad{7, 7}}, {Change::Button{89}}},
     {{88, {LED::RGB{{254, 254, 254}}}}, {89, {LED::RGB{{0, 2, 0}}}}}},
    {"static colour 0 is off, as with notes",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x03, 0x00, 0x0B, 0x00, 0xF7},
     {{Change::Pad{0, 0}}},
     {{11, {LED::Off{}}}}},
    {"flashing 0 0 stays flashing",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x03, 0x01, 0x0B, 0x00, 0x00, 0xF7},
     {{Change::Pad{0, 0}}},
     {{11, {LED::Flashing{0, 0}}}}},
    {"a short final entry is dropped",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x03, 0x00, 0x0C, 0x05, 0x03, 0x0B, 0x7F, 0x00, 0xF7},
     {{Change::Pad{1, 0}}},
     {{12, {LED::Static{5}}}, {11, {LED::Static{9}}}}},
    {"a lone type byte at the end is dropped",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x03, 0x00, 0x0C, 0x05, 0x00, 0xF7},
     {{Change::Pad{1, 0}}},
     {{12, {LED::Static{5}}}}},
    {"an unknown type ends the run",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x03, 0x00, 0x0C, 0x05, 0x04, 0x0B, 0x00, 0x00, 0x0B, 0x06, 0xF7},
     {{Change::Pad{1, 0}}},
     {{12, {LED::Static{5}}}, {11, {LED::Static{9}}}}},
    {"the same LED twice reports twice, last wins",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x03, 0x00, 0x13, 0x05, 0x02, 0x13, 0x06, 0xF7},
     {{Change::Button{19}}, {Change::Button{19}}},
     {{19, {LED::Pulsing{6}}}}},
    {"indexes outside the grid are buttons",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x03, 0x00, 0x63, 0x05, 0x00, 0x6C, 0x06, 0x00, 0x00, 0x07, 0xF7},
     {{Change::Button{99}}, {Change::Button{108}}, {Change::Button{0}}},
     {{99, {LED::Static{5}}}, {108, {LED::Static{6}}}, {0, {LED::Static{7}}}}},
};

TEST(LaunchpadSysex, LightingEntriesApplyInOrder) {
    for (const LightingCase& c : lightingCases) {
        LaunchpadModel model;
        // Both LEDs must be lit before the message under test, or a dropped entry for LED 11 would
        // look the same as one that turned it off.
        model.handle(M::noteOn(0, 11, 9), at(0));
        model.handle(M::noteOn(0, 19, 9), at(0));
        const auto result = model.handle(M::sysex(c.bytes), at(1));
        EXPECT_EQ(result.changes, c.changes) << c.name;
        EXPECT_TRUE(result.replies.empty()) << c.name;
        // ledAt reads the pad grid for indexes on it and the button store for the rest, so one
        // list can mix both kinds.
        for (const auto& [index, led] : c.leds)
            EXPECT_EQ(ledAt(model, index), led) << c.name << ", LED " << int{index};
    }
}

TEST(LaunchpadSysex, IdentityInquiryIsAnsweredWhateverTheDeviceNumber) {
    // The device's documented reply: Novation, family 23 01, application version 1.2.1.0.
    const Bytes reply{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x29, 0x23,
                      0x01, 0x00, 0x00, 0x01, 0x02, 0x01, 0x00, 0xF7};
    // 0x7F addresses all devices. The reply carries 0x00 in the device position whichever number
    // was asked for.
    for (std::uint8_t device : {0x7F, 0x00, 0x10}) {
        LaunchpadModel model;
        const auto result = model.handle(M::sysex({0xF0, 0x7E, device, 0x06, 0x01, 0xF7}), at(0));
        EXPECT_TRUE(result.changes.empty());
        EXPECT_EQ(result.replies, std::vector<Bytes>{reply}) << "device " << int{device};
    }
}

// The layout is expected as three bytes even when the message carries fewer. The bank is 0 unless
// a fader layout is selected.
struct LayoutCase {
    const char* name;
    Bytes bytes;
    Bytes layout;
    bool session, fader;
    std::uint8_t bank;
};

// The first byte picks the kind of layout and the second its page: 01 02 is fader bank 2, while 03
// 05 is no fader layout, so its page 5 must not show up as a bank.
const LayoutCase layoutCases[] = {
    {"session",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x00, 0x00, 0x00, 0x00, 0xF7},
     {0x00, 0x00, 0x00},
     true,
     false,
     0},
    {"one byte is padded",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x00, 0x01, 0xF7},
     {0x01, 0x00, 0x00},
     false,
     true,
     0},
    {"fader bank 2",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x00, 0x01, 0x02, 0xF7},
     {0x01, 0x02, 0x00},
     false,
     true,
     2},
    {"a page outside faders is no bank",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x00, 0x03, 0x05, 0x00, 0xF7},
     {0x03, 0x05, 0x00},
     false,
     false,
     0},
    {"programmer mode",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x00, 0x11, 0xF7},
     {0x11, 0x00, 0x00},
     false,
     false,
     0},
};

TEST(LaunchpadSysex, LayoutSelection) {
    for (const LayoutCase& c : layoutCases) {
        LaunchpadModel model;
        // Starts from a layout that no case selects. A new model is already in the session layout,
        // so without this step the session case would pass even if its message were ignored.
        model.handle(M::sysex({0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x00, 0x04, 0x01, 0x00, 0xF7}), at(0));
        const auto result = model.handle(M::sysex(c.bytes), at(1));
        EXPECT_EQ(result.changes, (std::vector<Change>{{Change::Layout{}}})) << c.name;
        EXPECT_TRUE(result.replies.empty()) << c.name;
        EXPECT_EQ(model.layout(), c.layout) << c.name;
        EXPECT_EQ(model.isSessionLayout(), c.session) << c.name;
        EXPECT_EQ(model.isFaderLayout(), c.fader) << c.name;
        EXPECT_EQ(model.faderBank(), c.bank) << c.name;
    }
}

TEST(LaunchpadSysex, LayoutQueryAnswersTheCurrentLayout) {
    // With no byte after command 0x00 the message asks for the layout and does not select one, so
    // it must report no change.
    const M query = M::sysex({0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x00, 0xF7});
    LaunchpadModel model;
    auto result = model.handle(query, at(0));
    EXPECT_TRUE(result.changes.empty());
    // A new model answers with the session layout, 00 00 00.
    EXPECT_EQ(result.replies,
              (std::vector<Bytes>{{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x00, 0x00, 0x00, 0x00, 0xF7}}));

    // Two bytes are sent, 01 03, and the answer below carries the padded form, 01 03 00.
    model.handle(M::sysex({0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x00, 0x01, 0x03, 0xF7}), at(1));
    result = model.handle(query, at(2));
    EXPECT_TRUE(result.changes.empty());
    EXPECT_EQ(result.replies,
              (std::vector<Bytes>{{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x00, 0x01, 0x03, 0x00, 0xF7}}));
}

struct FaderSetupCase {
    const char* name;
    Bytes bytes;
    std::uint8_t bank;
    LaunchpadModel::FaderBank setup;
};

// After command 0x01 come the bank, the orientation and then four bytes for each fader: its
// number, a flag and two data bytes. Orientation and flag are true only for the value 1, so in the
// last case both 0x02 bytes read as false. A bank without faders is still stored, with an empty
// list.
const FaderSetupCase faderSetupCases[] = {
    {"a trailing incomplete fader is dropped",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x01, 0x00, 0x01, 0x00, 0x01, 0x15, 0x2D, 0x01, 0xF7},
     0,
     {true, {{0, true, 0x15, 0x2D}}}},
    // The example set-up of the device's programmer's reference.
    {"two vertical faders",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x01, 0x00, 0x00, 0x00, 0x00, 0x07, 0x25, 0x01, 0x01, 0x08, 0x15,
      0xF7},
     0,
     {false, {{0, false, 0x07, 0x25}, {1, true, 0x08, 0x15}}}},
    {"no faders", {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x01, 0x03, 0x01, 0xF7}, 3, {true, {}}},
    {"only 1 is horizontal",
     {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x01, 0x02, 0x02, 0x07, 0x02, 0x30, 0x00, 0xF7},
     2,
     {false, {{7, false, 0x30, 0x00}}}},
};

TEST(LaunchpadSysex, FaderSetUp) {
    for (const FaderSetupCase& c : faderSetupCases) {
        LaunchpadModel model;
        const auto result = model.handle(M::sysex(c.bytes), at(0));
        EXPECT_EQ(result.changes, (std::vector<Change>{{Change::FaderSetup{c.bank}}})) << c.name;
        EXPECT_TRUE(result.replies.empty()) << c.name;
        // Comparing the whole map also shows that no other bank was created.
        EXPECT_EQ(model.faderBanks(), (std::map<std::uint8_t, LaunchpadModel::FaderBank>{{c.bank, c.setup}}))
            << c.name;
    }
}

TEST(LaunchpadSysex, FaderSetUpReplacesOnlyItsBank) {
    LaunchpadModel model;
    model.handle(M::sysex(sysex(0x01, {0x00, 0x00, 0x00, 0x00, 0x07, 0x25, 0x01, 0x00, 0x08, 0x25})), at(0));
    model.handle(M::sysex(sysex(0x01, {0x01, 0x01, 0x00, 0x01, 0x0A, 0x05})), at(0));
    // This second set-up of bank 0 names only fader 3. Faders 0 and 1 from the first must
    // disappear, because a set-up replaces its bank and does not merge into it.
    model.handle(M::sysex(sysex(0x01, {0x00, 0x01, 0x03, 0x00, 0x09, 0x11})), at(0));
    EXPECT_EQ(model.faderBanks().at(0), (LaunchpadModel::FaderBank{true, {{3, false, 0x09, 0x11}}}));
    EXPECT_EQ(model.faderBanks().at(1), (LaunchpadModel::FaderBank{true, {{0, true, 0x0A, 0x05}}}));
}

TEST(LaunchpadSysex, EightFadersFillABank) {
    Bytes bytes{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x01, 0x00, 0x00};
    // Fader i gets 0x10 + i as its third byte, so fader 7 is expected with 0x17 below.
    for (std::uint8_t i = 0; i < 8; ++i)
        bytes.insert(bytes.end(), {i, 0x00, static_cast<std::uint8_t>(0x10 + i), 0x05});
    bytes.push_back(0xF7);
    LaunchpadModel model;
    EXPECT_EQ(model.handle(M::sysex(bytes), at(0)).changes, (std::vector<Change>{{Change::FaderSetup{0}}}));
    // An assertion, because a shorter list would make the access to faders[7] below undefined.
    ASSERT_EQ(model.faderBanks().at(0).faders.size(), 8u);
    EXPECT_EQ(model.faderBanks().at(0).faders[7], (LaunchpadModel::FaderDef{7, false, 0x17, 0x05}));
}

TEST(LaunchpadSysex, DAWModeIsReportedEveryTime) {
    struct Step {
        Bytes bytes;
        bool dawMode;
    };
    // One model runs through the steps in order. Switching on twice must report twice, and each
    // step expected to be off follows one that is on, so a message that is ignored would fail.
    // Only the value 1 switches on: a missing byte, 0 and 2 all switch off.
    const Step steps[] = {
        {{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x10, 0x01, 0xF7}, true},
        {{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x10, 0x01, 0xF7}, true},
        {{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x10, 0xF7}, false},
        {{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x10, 0x01, 0xF7}, true},
        {{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x10, 0x00, 0xF7}, false},
        {{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x10, 0x01, 0xF7}, true},
        {{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x10, 0x02, 0xF7}, false},
    };
    LaunchpadModel model;
    int n = 0;
    for (const Step& s : steps) {
        const auto result = model.handle(M::sysex(s.bytes), at(n));
        EXPECT_EQ(result.changes, (std::vector<Change>{{Change::DAWMode{}}})) << "step " << n;
        EXPECT_EQ(model.dawMode(), s.dawMode) << "step " << n;
        ++n;
    }
}

TEST(LaunchpadSysex, LeavingDAWModeKeepsWhatWasLit) {
    LaunchpadModel model;
    model.handle(M::sysex(sysex(0x10, {0x01})), at(0));
    model.handle(M::noteOn(0, 11, 5), at(0));
    // On channel 4, counted from 0, a control change moves a fader: controller 7 is set to 64.
    model.handle(M::controlChange(4, 7, 64), at(0));
    model.handle(M::sysex(sysex(0x10, {0x00})), at(1));
    // The grid is indexed by row first and then column; note 11 is column 0, row 0.
    EXPECT_EQ(model.pads()[0][0], LED{LED::Static{5}});
    EXPECT_EQ(model.faderValues().at(7), 64);
}

} // namespace
} // namespace korvel
