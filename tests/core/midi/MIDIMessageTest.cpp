#include "core/midi/MIDIMessage.h"

#include "core/midi/MIDIParser.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using M = MIDIMessage;

struct Case {
    M message;
    Bytes bytes;
    const char* hex;
};

const Case cases[] = {
    {M::noteOn(0, 60, 127), {0x90, 0x3C, 0x7F}, "90 3C 7F"},
    {M::noteOff(3, 60, 64), {0x83, 0x3C, 0x40}, "83 3C 40"},
    {M::polyPressure(15, 36, 1), {0xAF, 0x24, 0x01}, "AF 24 01"},
    {M::controlChange(0, 85, 127), {0xB0, 0x55, 0x7F}, "B0 55 7F"},
    {M::programChange(1, 5), {0xC1, 0x05}, "C1 05"},
    {M::channelPressure(2, 100), {0xD2, 0x64}, "D2 64"},
    {M::pitchBend(0, 8192), {0xE0, 0x00, 0x40}, "E0 00 40"},
    {M::pitchBend(5, 16383), {0xE5, 0x7F, 0x7F}, "E5 7F 7F"},
    {M::sysex({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}),
     {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
     "F0 7E 7F 06 01 F7"},
    {M::realtime(0xF8), {0xF8}, "F8"},
    {M::other({0xF2, 0x10, 0x20}), {0xF2, 0x10, 0x20}, "F2 10 20"},
    {M::other({}), {}, ""},
};

TEST(MIDIMessage, BytesAndHexText) {
    for (const Case& c : cases) {
        EXPECT_EQ(c.message.bytes(), c.bytes) << c.hex;
        EXPECT_EQ(c.message.hexString(), c.hex);
        EXPECT_EQ(c.message.isSysex(), c.bytes.size() > 0 && c.bytes[0] == 0xF0) << c.hex;
    }
}

TEST(MIDIMessage, ChannelMessagesRoundTripThroughTheParser) {
    for (const Case& c : cases) {
        if (c.bytes.empty()) continue;
        EXPECT_EQ(MIDIParser().feed(c.bytes), std::vector<M>{c.message}) << c.hex;
    }
}

TEST(MIDIMessage, OutOfRangeFieldsAreMasked) {
    EXPECT_EQ(M::noteOn(17, 200, 128).bytes(), (Bytes{0x91, 0x48, 0x00}));
    EXPECT_EQ(M::pitchBend(0, 0xFFFF).bytes(), (Bytes{0xE0, 0x7F, 0x7F}));
}

TEST(MIDIMessage, EqualityIsByCaseAndFields) {
    EXPECT_EQ(M::noteOn(0, 60, 1), M::noteOn(0, 60, 1));
    EXPECT_NE(M::noteOn(0, 60, 1), M::noteOff(0, 60, 1));
    EXPECT_NE(M::sysex({0xF0, 0xF7}), M::other({0xF0, 0xF7}));
    EXPECT_NE(M::sysex({0xF0, 0x01, 0xF7}), M::sysex({0xF0, 0x02, 0xF7}));
}

} // namespace
} // namespace korvel
