/*
 * Sends MIDI messages to an MCUModel and checks both outcomes of handling one: the changes listed
 * in the result, and the state the getters return afterwards. Messages go through feed, which
 * calls handle with one fixed instant; the host activity test calls handle itself to choose the
 * times. State builds up in a model, so the order of feeds matters wherever a test reuses one. The
 * last test works the other way round: it starts from a model with stored values and expects a
 * snapshot of them to survive messages outside the protocol.
 */
#include "core/logic/MCUModel.h"

#include "core/logic/MCUButton.h"
#include "tests/core/logic/MCUTestSupport.h"

#include <gtest/gtest.h>
#include <tuple>

namespace korvel {
namespace {

using M = MIDIMessage;
using C = MCUModel::Change;
using mcutest::feed;

TEST(MCUModel, StartsBlank) {
    const MCUModel model;
    EXPECT_EQ(model.lcdLine(false), std::string(56, ' '));
    EXPECT_EQ(model.lcdLine(true), std::string(56, ' '));
    EXPECT_EQ(model.timeString(), std::string(10, ' '));
    EXPECT_EQ(model.assignString(), "  ");
    // The assignment text is two spaces before any digit arrives, so whether it is known has to be
    // asked separately.
    EXPECT_FALSE(model.assignKnown());
    EXPECT_FALSE(model.connected());
    // No time is stored until the first message, so callers must expect an empty optional.
    EXPECT_FALSE(model.lastHostActivity().has_value());
    EXPECT_TRUE(model.leds().empty());
    EXPECT_EQ(model.faders()[8], 0);
}

// The list is complete: an extra change fails the case just as a missing one does, and an empty
// list means the message must report nothing.
struct OneChangeCase {
    const char* name;
    M message;
    std::vector<C> changes;
};

TEST(MCUModel, EachMessageReportsWhatItChanged) {
    // Controllers 0x30 to 0x37 are the rings, 0x40 to 0x49 the time digits from right to left, and
    // 0x4A and 0x4B the right and left assignment digits. The cases at 0x2F, 0x38 and 0x4C sit
    // just outside those ranges. Channel pressure packs the strip into the high four bits and a
    // level or code into the low four, so 0x25 is strip 2 at level 5.
    const OneChangeCase cases[] = {
        {"note-on sets an LED", M::noteOn(0, 94, 127), {C::led(94)}},
        {"note-off clears an LED", M::noteOff(0, 94, 64), {C::led(94)}},
        {"the channel of a note is not examined", M::noteOn(5, 24, 127), {C::led(24)}},
        {"rightmost time digit", M::controlChange(0, 0x40, 0x30), {C::time()}},
        {"leftmost time digit", M::controlChange(0, 0x49, 0x31), {C::time()}},
        {"right assignment digit", M::controlChange(0, 0x4A, 0x12), {C::assign()}},
        {"left assignment digit", M::controlChange(0, 0x4B, 0x10), {C::assign()}},
        {"first V-Pot ring", M::controlChange(0, 0x30, 0x15), {C::ring(0)}},
        {"last V-Pot ring", M::controlChange(0, 0x37, 0x15), {C::ring(7)}},
        {"below the rings", M::controlChange(0, 0x2F, 0x01), {}},
        {"between rings and time", M::controlChange(0, 0x38, 0x01), {}},
        {"past the assignment digits", M::controlChange(0, 0x4C, 0x01), {}},
        {"meter level", M::channelPressure(0, 0x25), {C::meter(2)}},
        {"meter overload on", M::channelPressure(0, 0x7E), {C::meter(7)}},
        {"strip fader", M::pitchBend(3, 8192), {C::fader(3)}},
        {"master fader", M::pitchBend(8, 12288), {C::fader(8)}},
        {"no fader past the master", M::pitchBend(9, 12288), {}},
        {"program change", M::programChange(0, 1), {}},
        {"poly pressure", M::polyPressure(0, 60, 1), {}},
        {"real-time", M::realtime(0xF8), {}},
        {"system common", M::other({0xF2, 0x00, 0x00}), {}},
    };
    for (const auto& c : cases) {
        // A new model for each case keeps a result from depending on the messages before it.
        MCUModel model;
        const auto result = feed(model, c.message);
        EXPECT_EQ(result.changes, c.changes) << c.name;
        EXPECT_TRUE(result.replies.empty()) << c.name;
    }
}

TEST(MCUModel, LEDsKeepTheLastVelocity) {
    MCUModel model;
    feed(model, M::noteOn(0, rawValue(MCUModel::Button::play), 127));
    feed(model, M::noteOn(0, rawValue(MCUModel::Button::click), 1)); // blinking
    feed(model, M::noteOn(0, MCUModel::select(3), 127));
    EXPECT_EQ(model.led(94), 127);
    EXPECT_EQ(model.led(93), 0) << "never set";
    EXPECT_TRUE(model.isPlaying());
    EXPECT_FALSE(model.isRecording());
    EXPECT_TRUE(model.isOn(MCUModel::Button::click)) << "a blinking LED is on";
    EXPECT_TRUE(model.selected(3));
    EXPECT_FALSE(model.selected(2));
    EXPECT_FALSE(model.selected(8)) << "no ninth select LED (note 32 is a V-Pot push)";
    // Strip -1 would otherwise land on note 23, the mute note of strip 7.
    EXPECT_FALSE(model.selected(-1));

    // The release velocity of 64 must not be stored as a brightness: a note-off leaves the LED at
    // 0.
    feed(model, M::noteOff(0, 94, 64));
    EXPECT_EQ(model.led(94), 0);
    EXPECT_FALSE(model.isPlaying());
    feed(model, M::noteOn(0, 95, 127));
    EXPECT_TRUE(model.isRecording());
}

TEST(MCUModel, MetersAndOverloadAreSeparate) {
    MCUModel model;
    feed(model, M::channelPressure(0, 0x25));
    EXPECT_EQ(model.meters()[2], 5);

    // Of the low four bits, 0xE switches the overload flag on and 0xF switches it off. Both report
    // a meter change and leave the level alone.
    EXPECT_EQ(feed(model, M::channelPressure(0, 0x2E)).changes, std::vector<C>{C::meter(2)});
    EXPECT_TRUE(model.meterOverload()[2]);
    EXPECT_EQ(model.meters()[2], 5) << "the overload code is not a level";

    feed(model, M::channelPressure(0, 0x2F));
    EXPECT_FALSE(model.meterOverload()[2]);
    EXPECT_EQ(model.meters()[2], 5);

    // 0xD, or 13, lies just below the two overload codes and is still stored as a level.
    feed(model, M::channelPressure(0, 0x2D));
    EXPECT_EQ(model.meters()[2], 13);
    EXPECT_EQ(model.meters()[1], 0) << "other strips untouched";
    EXPECT_EQ(model.meters()[3], 0);
}

TEST(MCUModel, FadersRingsAndDigitsStoreWhatArrived) {
    MCUModel model;
    feed(model, M::pitchBend(8, 16383));
    feed(model, M::pitchBend(0, 1));
    feed(model, M::controlChange(0, 0x33, 0x36)); // ring mode and position, kept raw
    feed(model, M::controlChange(0, 0x49, 0x31));
    // 0x71 is the digit 0x31 with the decimal point bit 0x40 added, so the character and the point
    // are read back separately.
    feed(model, M::controlChange(0, 0x40, 0x71));
    // 0x52 is R, code 0x12, with the point bit. The raw byte is kept beside the decoded letter,
    // and the point on this right digit is what channelView reports.
    feed(model, M::controlChange(0, 0x4A, 0x52));
    feed(model, M::controlChange(0, 0x4B, 0x10));

    EXPECT_EQ(model.faders()[8], 16383);
    EXPECT_EQ(model.faders()[0], 1);
    EXPECT_EQ(model.vpotRings()[3], 0x36);
    EXPECT_EQ(model.timeDigits()[9], '1');
    EXPECT_FALSE(model.timeDots()[9]);
    EXPECT_EQ(model.timeDigits()[0], '1');
    EXPECT_TRUE(model.timeDots()[0]);
    // Index 9 is the leftmost digit, so the string runs from index 9 down to 0. The lit point on
    // digit 0 does not appear in it.
    EXPECT_EQ(model.timeString(), "1        1");
    EXPECT_EQ(model.assignDigits()[0], 'R');
    EXPECT_EQ(model.assignRaw()[0], 0x52);
    EXPECT_TRUE(model.assignKnown());
    EXPECT_TRUE(model.channelView());
    EXPECT_EQ(model.assignString(), "PR");

    feed(model, M::controlChange(0, 0x4A, 0x12)); // the same letter without the point
    EXPECT_EQ(model.assignDigits()[0], 'R');
    EXPECT_FALSE(model.channelView());
}

TEST(MCUModel, EveryMessageIsHostActivity) {
    MCUModel model;
    const auto t1 = mcutest::anInstant;
    const auto t2 = t1 + std::chrono::milliseconds(250);
    model.handle(M::noteOn(0, 94, 127), t1);
    EXPECT_EQ(model.lastHostActivity(), t1);
    model.handle(M::realtime(0xFE), t2); // ignored, but Logic is still talking
    EXPECT_EQ(model.lastHostActivity(), t2);
    // Even a sysex message with no content counts as activity.
    model.handle(M::sysex({0xF0, 0xF7}), t1);
    EXPECT_EQ(model.lastHostActivity(), t1) << "the time given, even if earlier";
}

// Everything the model stores, for comparing before and after.
auto stateOf(const MCUModel& m) {
    // make_tuple stores values even where a getter returns a reference, so the snapshot does not
    // follow the model. The last host activity is left out, since ignored messages update it too.
    // A new field in the model must be added here, or a change to it goes unnoticed.
    return std::make_tuple(m.lcd(), m.timeDigits(), m.timeDots(), m.assignDigits(), m.assignRaw(),
                           m.assignKnown(), m.meters(), m.meterOverload(), m.faders(), m.vpotRings(),
                           m.leds(), m.connected());
}

// A model that has already heard a little from Logic, so that an overwrite would show.
class MCUModelIgnoring : public ::testing::Test {
protected:
    // Gives an LED, a time digit, an assignment digit, a ring, a meter, a fader and the display a
    // value that differs from the blank state.
    void SetUp() override {
        for (const M& m :
             {M::noteOn(0, 94, 127), M::controlChange(0, 0x49, 0x31), M::controlChange(0, 0x4A, 0x52),
              M::controlChange(0, 0x30, 0x05), M::channelPressure(0, 0x25), M::pitchBend(0, 100),
              mcutest::lcdWrite(0, "Audio 1")})
            feed(model, m);
    }
    MCUModel model;
};

TEST_F(MCUModelIgnoring, MessagesOutsideTheProtocolChangeNothing) {
    struct Case {
        const char* name;
        M message;
    };
    // Several out-of-range values would hit stored state if they were merely cut to seven bits:
    // note 222 becomes 94, the lit play LED, and controller 0xC9 becomes 0x49, the leftmost time
    // digit. They must be rejected, not masked. The sysex cases each break one part of the frame:
    // the opening F0, the header, the command, the position or the closing F7.
    const Case cases[] = {
        {"controller outside the table", M::controlChange(0, 0x07, 0x7F)},
        {"pitch bend past the master", M::pitchBend(9, 0)},
        {"pitch bend on channel 15", M::pitchBend(15, 0)},
        {"program change", M::programChange(0, 0)},
        {"poly pressure", M::polyPressure(0, 94, 0)},
        {"real-time", M::realtime(0xFA)},
        {"system common", M::other({0xF6})},
        {"empty other", M::other({})},
        // Fields no wire message can carry.
        {"channel 16", M::noteOn(16, 94, 0)},
        {"note above 127", M::noteOn(0, 200, 1)},
        {"velocity above 127", M::noteOn(0, 94, 128)},
        {"note-off above 127", M::noteOff(0, 222, 0)},
        {"controller above 127", M::controlChange(0, 0xC9, 0x00)},
        {"controller value above 127", M::controlChange(0, 0x49, 0xB2)},
        {"pressure above 127", M::channelPressure(0, 0xA5)},
        {"pressure on channel 16", M::channelPressure(16, 0x25)},
        {"bend above 14 bits", M::pitchBend(0, 0xFFFF)},
        // System exclusive.
        {"empty sysex", M::sysex({})},
        {"F0 F7", M::sysex({0xF0, 0xF7})},
        {"five bytes", M::sysex({0xF0, 0x00, 0x00, 0x66, 0xF7})},
        {"header and nothing else", M::sysex({0xF0, 0x00, 0x00, 0x66, 0x14, 0xF7})},
        {"another device id", M::sysex({0xF0, 0x00, 0x00, 0x66, 0x15, 0x02, 0xF7})},
        {"another manufacturer", M::sysex({0xF0, 0x00, 0x20, 0x29, 0x14, 0x02, 0xF7})},
        {"unknown command", M::sysex({0xF0, 0x00, 0x00, 0x66, 0x14, 0x0F, 0x7F, 0xF7})},
        {"LCD write without a position", M::sysex({0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0xF7})},
        {"not closed by F7", M::sysex({0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 'X', 'Y'})},
        {"not opened by F0", M::sysex({0x00, 0x00, 0x00, 0x66, 0x14, 0x13, 0x00, 0xF7})},
        {"identity reply, not an inquiry", M::sysex({0xF0, 0x7E, 0x00, 0x06, 0x02, 0xF7})},
    };
    // Taken once, since no case may alter the model. If one does, the cases after it fail as well,
    // so look at the first failure.
    const auto before = stateOf(model);
    for (const auto& c : cases) {
        const auto result = feed(model, c.message);
        EXPECT_TRUE(result.changes.empty()) << c.name;
        EXPECT_TRUE(result.replies.empty()) << c.name;
        // Compared inside EXPECT_TRUE, so a failure names the case but does not print the two
        // states.
        EXPECT_TRUE(stateOf(model) == before) << c.name;
    }
}

} // namespace
} // namespace korvel
