#include "core/push/PushAudio.h"

#include "core/push/PushSysex.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace korvel {
namespace {

namespace A = PushAudio;
using P = A::Param;

Bytes framed(std::uint8_t command, const Bytes& payload) {
    Bytes bytes{0xF0, 0x00, 0x21, 0x1D, 0x01, 0x01, command};
    for (std::uint8_t b : payload)
        bytes.push_back(b); // not insert: GCC 12 misreads its bounds
    bytes.push_back(0xF7);
    return bytes;
}

// Fifteen payload bytes: the given slots, then zeros.
Bytes fiveSlots(Bytes slots) {
    slots.resize(15, 0);
    return slots;
}

TEST(PushAudio, SetFillsFiveSlotsLowBitsFirst) {
    struct Case {
        const char* name;
        Bytes built;
        Bytes payload;
    };
    const std::vector<A::Setting> six = {{P::input1Type, 1}, {P::input2Type, 1},    {P::input1Gain, 2},
                                         {P::input2Gain, 2}, {P::outputRouting, 3}, {P::mainVolumeL, 9}};
    const Case cases[] = {
        {"one setting", A::set({{P::input1Type, 2}}), fiveSlots({0x1A, 0x02, 0x00})},
        {"a value past 7 bits", A::set({{P::input1Gain, 300}}), fiveSlots({0x02, 0x2C, 0x02})},
        {"a value past 14 bits", A::set({{P::mainVolumeL, 0xFFFF}}), fiveSlots({0x04, 0x7F, 0x7F})},
        {"both main channels", A::set({{P::mainVolumeL, 15}, {P::mainVolumeR, 15}}),
         fiveSlots({0x04, 0x0F, 0x00, 0x05, 0x0F, 0x00})},
        {"nothing", A::set(std::span<const A::Setting>{}), fiveSlots({})},
        {"a sixth setting is left out",
         A::set(six),
         {0x1A, 1, 0, 0x1B, 1, 0, 0x02, 2, 0, 0x03, 2, 0, 0x11, 3, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexString(c.built), hexString(framed(0x37, c.payload))) << c.name;
}

TEST(PushAudio, GetListsUpToFiveParameters) {
    EXPECT_EQ(A::get({P::mainVolumeL, P::phonesVolumeL, P::sampleRate}),
              framed(0x38, {0x04, 0x1C, 0x0D, 0x00, 0x00}));
    EXPECT_EQ(A::get({P::adcOverflow1, P::adcOverflow2}), framed(0x38, {0x18, 0x19, 0x00, 0x00, 0x00}));
    EXPECT_EQ(A::get({P::input1Type, P::input2Type, P::input1Gain, P::input2Gain, P::outputRouting, P::cvIO}),
              framed(0x38, {0x1A, 0x1B, 0x02, 0x03, 0x11}));
}

TEST(PushAudio, ParseReply) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<std::vector<A::Reading>> readings;
    };
    const Case cases[] = {
        {"empty slots are skipped", framed(0x38, {0x18, 0x01, 0x00, 0x00, 0x00, 0x00, 0x1A, 0x01, 0x00}),
         std::vector<A::Reading>{{24, 1}, {26, 1}}},
        {"14-bit value", framed(0x38, {0x02, 0x2C, 0x02}), std::vector<A::Reading>{{2, 300}}},
        {"unknown parameter kept raw", framed(0x38, {0x50, 0x05, 0x00}), std::vector<A::Reading>{{0x50, 5}}},
        {"a partial slot at the end is dropped", framed(0x38, {0x0D, 0x01, 0x00, 0x04, 0x10}),
         std::vector<A::Reading>{{13, 1}}},
        {"payload shorter than a slot", framed(0x38, {0x04, 0x10}), std::vector<A::Reading>{}},
        {"a write is no reply", framed(0x37, {0x04, 0x10, 0x00}), std::nullopt},
        {"not a Push message", {0xF0, 0x7E, 0x00, 0x06, 0x02, 0xF7}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(A::parseReply(c.bytes), c.readings) << c.name;
}

TEST(PushAudio, Gain) {
    struct ToValue {
        double dB;
        std::uint16_t value;
    };
    const ToValue toValue[] = {
        {-3, 40},
        {0, 40},
        {0.25, 39}, // half a step rounds away from zero
        {12.25, 15},
        {20, 0},
        {35, 0},
        {std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 40},
    };
    for (const ToValue& c : toValue)
        EXPECT_EQ(A::gainValue(c.dB), c.value) << c.dB;

    struct ToDB {
        int value;
        double dB;
    };
    const ToDB toDB[] = {{-5, 20}, {0, 20}, {15, 12.5}, {39, 0.5}, {40, 0}, {50, 0}};
    for (const ToDB& c : toDB)
        EXPECT_DOUBLE_EQ(A::gainDB(c.value), c.dB) << c.value;

    for (int v = 0; v <= 40; ++v)
        EXPECT_EQ(A::gainValue(A::gainDB(v)), v);
}

TEST(PushAudio, Routing) {
    EXPECT_EQ(A::routingIndex(0), 0);
    EXPECT_EQ(A::routingIndex(2), 1);
    EXPECT_EQ(A::routingIndex(3), 2);
    EXPECT_EQ(A::routingIndex(1), std::nullopt);
    EXPECT_EQ(A::routingIndex(-1), std::nullopt);
    for (std::size_t i = 0; i < A::routingOptions.size(); ++i)
        EXPECT_EQ(A::routingIndex(A::routingFirmwareValues[i]), static_cast<int>(i));
}

TEST(PushAudio, OutputVolume) {
    struct Case {
        int level;
        std::uint16_t volumeValue;
    };
    const Case cases[] = {{0, 255}, {255, 0}, {200, 55}, {-10, 255}, {300, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(A::volumeValue(c.level), c.volumeValue) << c.level;
    EXPECT_EQ(A::level(55), 200);
    EXPECT_EQ(A::level(-1), 255);
    EXPECT_EQ(A::level(1000), 0);

    EXPECT_DOUBLE_EQ(A::dB(0), -90);
    EXPECT_DOUBLE_EQ(A::dB(255), 6);
    EXPECT_NEAR(A::dB(240), 0.3529, 1e-4);
}

} // namespace
} // namespace korvel
