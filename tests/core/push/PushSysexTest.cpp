#include "core/push/PushSysex.h"

#include <gtest/gtest.h>
#include <random>

namespace korvel {
namespace {

namespace S = PushSysex;

// A command message: the Push header, the command byte, the payload, F7.
Bytes framed(std::uint8_t command, const Bytes& payload) {
    Bytes bytes{0xF0, 0x00, 0x21, 0x1D, 0x01, 0x01, command};
    for (std::uint8_t b : payload)
        bytes.push_back(b); // not insert: GCC 12 misreads its bounds
    bytes.push_back(0xF7);
    return bytes;
}

TEST(PushSysex, Builders) {
    struct Case {
        const char* name;
        Bytes built;
        Bytes expected;
    };
    const Case cases[] = {
        {"palette entry, every channel's top bit split off",
         S::setPaletteEntry(70, 255, 128, 0, 200),
         {0xF0, 0x00, 0x21, 0x1D, 0x01, 0x01, 0x03, 0x46, 0x7F, 0x01, 0x00, 0x01, 0x00, 0x00, 0x48, 0x01,
          0xF7}},
        {"get palette entry", S::getPaletteEntry(121), framed(0x04, {0x79})},
        {"reapply palette", S::reapplyPalette(), framed(0x05, {})},
        {"LED brightness clamps high", S::setLEDBrightness(200), framed(0x06, {0x7F})},
        {"LED brightness clamps low", S::setLEDBrightness(-3), framed(0x06, {0x00})},
        {"LED brightness in range", S::setLEDBrightness(64), framed(0x06, {0x40})},
        {"get LED brightness", S::getLEDBrightness(), framed(0x07, {})},
        {"display brightness clamps high", S::setDisplayBrightness(300), framed(0x08, {0x7F, 0x01})},
        {"display brightness clamps low", S::setDisplayBrightness(-5), framed(0x08, {0x00, 0x00})},
        {"display brightness 200", S::setDisplayBrightness(200), framed(0x08, {0x48, 0x01})},
        {"get display brightness", S::getDisplayBrightness(), framed(0x09, {})},
        {"user mode", S::setMIDIMode(PushMIDIMode::user), framed(0x0A, {0x01})},
        {"live mode", S::setMIDIMode(PushMIDIMode::live), framed(0x0A, {0x00})},
        {"touch strip as pitch bend", S::setTouchStripConfig(104), framed(0x17, {0x68})},
        {"touch strip flags keep 7 bits", S::setTouchStripConfig(0xEC), framed(0x17, {0x6C})},
        {"statistics", S::statisticsRequest(), framed(0x1A, {0x00})},
        {"poly aftertouch", S::setAftertouchMode(PushAftertouchMode::poly), framed(0x1E, {0x01})},
        {"get aftertouch mode", S::getAftertouchMode(), framed(0x1F, {})},
        {"pad parameter, 14-bit value low first", S::setPadParameter(S::PadParameter::yAxisCC, 300),
         framed(0x26, {0x07, 0x1B, 0x2C, 0x02})},
        {"pad parameter value past 14 bits", S::setPadParameter(S::PadParameter::threshold, 0xFFFF),
         framed(0x26, {0x07, 0x01, 0x7F, 0x7F})},
        {"pad setting", S::setPadSetting(2, 5, 9), framed(0x28, {0x02, 0x05, 0x09})},
        {"pad expression on", S::setPadExpression(7, 0, true), framed(0x33, {0x07, 0x00, 0x01})},
        {"pad expression off", S::setPadExpression(7, 0, false), framed(0x33, {0x07, 0x00, 0x00})},
        {"an index past 127 cannot break the framing", S::getPaletteEntry(0xC8), framed(0x04, {0x48})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexString(c.built), hexString(c.expected)) << c.name;
}

Bytes withByte(Bytes bytes, std::size_t index, std::uint8_t value) {
    bytes[index] = value;
    return bytes;
}

TEST(PushSysex, TouchStripLEDsPackTwoLevelsToAByte) {
    struct Case {
        const char* name;
        Bytes levels;
        Bytes payload;
    };
    const Bytes allLit = withByte(Bytes(16, 0x3F), 15, 0x07);
    const Case cases[] = {
        {"all lit", Bytes(31, 7), allLit},
        {"a 32nd entry is ignored", Bytes(32, 7), allLit},
        {"none given", {}, Bytes(16, 0)},
        {"levels keep 3 bits", {0x0A, 0x0B}, withByte(Bytes(16, 0), 0, 0x1A)}, // 2 | 3 << 3
        {"LED 30 rides alone", withByte(Bytes(31, 0), 30, 5), withByte(Bytes(16, 0), 15, 0x05)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S::setTouchStripLEDs(c.levels), framed(0x19, c.payload)) << c.name;
}

TEST(PushSysex, SplitHelpers) {
    EXPECT_EQ(S::split7L1M(0xFF), (std::array<std::uint8_t, 2>{0x7F, 0x01}));
    EXPECT_EQ(S::split7L1M(0x7F), (std::array<std::uint8_t, 2>{0x7F, 0x00}));
    EXPECT_EQ(S::split7L7M(0x3FFF), (std::array<std::uint8_t, 2>{0x7F, 0x7F}));
    EXPECT_EQ(S::split7L7M(0x4080), (std::array<std::uint8_t, 2>{0x00, 0x01})); // bit 14 dropped
}

TEST(PushSysex, Parse) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<S::Parsed> parsed;
    };
    const Case cases[] = {
        {"empty payload", {0xF0, 0x00, 0x21, 0x1D, 0x01, 0x01, 0x04, 0xF7}, S::Parsed{0x04, {}}},
        {"payload", framed(0x38, {0x01, 0x02, 0x03}), S::Parsed{0x38, {0x01, 0x02, 0x03}}},
        {"command byte not in the table", framed(0x60, {0x05}), S::Parsed{0x60, {0x05}}},
        {"seven bytes", {0xF0, 0x00, 0x21, 0x1D, 0x01, 0x01, 0xF7}, std::nullopt},
        {"not ended by F7", {0xF0, 0x00, 0x21, 0x1D, 0x01, 0x01, 0x04, 0x00}, std::nullopt},
        {"other manufacturer", {0xF0, 0x00, 0x20, 0x29, 0x01, 0x01, 0x04, 0xF7}, std::nullopt},
        {"identity reply", {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x21, 0x1D, 0xF7}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S::parse(c.bytes), c.parsed) << c.name;
}

TEST(PushSysex, RawValueLookups) {
    for (S::Command c : S::allCommands)
        EXPECT_EQ(S::commandFromRaw(rawValue(c)), c);
    EXPECT_EQ(S::allCommands.size(), 28u);
    EXPECT_EQ(S::commandFromRaw(0x00), std::nullopt);
    EXPECT_EQ(S::commandFromRaw(0x21), std::nullopt);
    EXPECT_EQ(S::commandFromRaw(0x37), S::Command::setAudioControls);

    for (S::PadParameter p : S::allPadParameters)
        EXPECT_EQ(S::padParameterFromRaw(rawValue(p)), p);
    EXPECT_EQ(S::padParameterFromRaw(3), std::nullopt);
    EXPECT_EQ(S::padParameterFromRaw(36), S::PadParameter::yMargin);

    EXPECT_EQ(pushMIDIModeFromRaw(2), PushMIDIMode::dual);
    EXPECT_EQ(pushMIDIModeFromRaw(3), std::nullopt);
    EXPECT_EQ(pushAftertouchModeFromRaw(2), PushAftertouchMode::mpe);
    EXPECT_EQ(pushAftertouchModeFromRaw(3), std::nullopt);
    EXPECT_EQ(S::axisOutputTypeFromRaw(2), S::AxisOutputType::pitchBend);
    EXPECT_EQ(S::axisOutputTypeFromRaw(0x100), std::nullopt);
}

// A Push 3 identity reply: family 0x1969, member 2, firmware 1.2.345, serial 123456789.
Bytes identityReply(bool withBoardRevision) {
    Bytes bytes{0xF0, 0x7E, 0x01, 0x06, 0x02, 0x00, 0x21, 0x1D, 0x69, 0x32, 0x02,
                0x00, 0x01, 0x02, 0x59, 0x02, 0x15, 0x1A, 0x6F, 0x3A, 0x00};
    if (withBoardRevision) bytes.push_back(0x03);
    bytes.push_back(0xF7);
    return bytes;
}

TEST(PushSysex, ParseIdentity) {
    const auto id = S::parseIdentity(identityReply(false));
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, (S::Identity{0x1969, 2, 1, 2, 345, 123456789, 0}));
    EXPECT_TRUE(id->isPush3());
    EXPECT_EQ(id->firmwareString(), "1.2.345");

    const auto withRevision = S::parseIdentity(identityReply(true));
    ASSERT_TRUE(withRevision);
    EXPECT_EQ(withRevision->boardRevision, 3);
    EXPECT_EQ(withRevision->serial, 123456789);

    S::Identity push2{0x1967, 2, 1, 0, 0, 0, 0};
    EXPECT_FALSE(push2.isPush3());
}

TEST(PushSysex, IdentitySerialUsesAllFiveBytes) {
    Bytes bytes = identityReply(false);
    for (std::size_t i = 16; i <= 20; ++i)
        bytes[i] = 0x7F;
    const auto id = S::parseIdentity(bytes);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->serial, (std::int64_t{1} << 35) - 1);
}

TEST(PushSysex, ParseIdentityRejectsOtherReplies) {
    struct Case {
        const char* name;
        std::size_t index; // the byte to change
        std::uint8_t value;
    };
    const Case cases[] = {
        {"not sysex", 0, 0x90},
        {"not universal", 1, 0x7D},
        {"not general information", 3, 0x07},
        {"the request itself", 4, 0x01},
        {"other manufacturer", 6, 0x20},
    };
    for (const Case& c : cases) {
        Bytes bytes = identityReply(false);
        bytes[c.index] = c.value;
        EXPECT_EQ(S::parseIdentity(bytes), std::nullopt) << c.name;
    }
    Bytes anyDevice = identityReply(false);
    anyDevice[2] = 0x7F;
    EXPECT_TRUE(S::parseIdentity(anyDevice));
    Bytes truncated = identityReply(false);
    truncated.erase(truncated.end() - 2);
    EXPECT_EQ(S::parseIdentity(truncated), std::nullopt);
}

TEST(PushSysex, ParsePaletteEntry) {
    // The reply mirrors the payload of a palette write, under the read command.
    Bytes reply = S::setPaletteEntry(70, 255, 128, 0, 200);
    reply[6] = 0x04;
    EXPECT_EQ(S::parsePaletteEntry(reply), (S::PaletteEntry{70, 255, 128, 0, 200}));

    EXPECT_EQ(S::parsePaletteEntry(S::setPaletteEntry(70, 255, 128, 0, 200)), std::nullopt) << "a write";
    EXPECT_EQ(S::parsePaletteEntry(framed(0x04, {70, 0x7F, 0x01, 0, 0, 0, 0, 0x48})), std::nullopt)
        << "8 payload bytes";
    EXPECT_EQ(S::parsePaletteEntry(framed(0x04, {70, 0x7F, 0x01, 0, 0, 0, 0, 0x48, 0x01, 0x00})),
              (S::PaletteEntry{70, 255, 0, 0, 200}))
        << "trailing bytes";
}

TEST(PushSysex, ParsersTakeAnyBytes) {
    // Every prefix of a real reply, then random messages of every length up to 40.
    std::vector<Bytes> inputs;
    for (const Bytes& full : {identityReply(true), framed(0x04, {1, 2, 3, 4, 5, 6, 7, 8, 9})})
        for (std::size_t n = 0; n <= full.size(); ++n)
            inputs.emplace_back(full.begin(), full.begin() + n);
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        Bytes bytes(random() % 41);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        if (!bytes.empty() && i % 2 == 0) bytes[0] = 0xF0;
        inputs.push_back(bytes);
    }
    for (const Bytes& bytes : inputs) {
        if (auto parsed = S::parse(bytes)) {
            EXPECT_EQ(parsed->payload.size(), bytes.size() - 8);
        }
        if (S::parseIdentity(bytes)) {
            EXPECT_GE(bytes.size(), 22u);
        }
        if (S::parsePaletteEntry(bytes)) {
            EXPECT_GE(bytes.size(), 17u);
        }
    }
}

} // namespace
} // namespace korvel
