#include "core/midi/MIDIParser.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using M = MIDIMessage;

struct Case {
    const char* name;
    std::vector<Bytes> chunks; // fed in separate calls
    std::vector<M> expected;
};

const Case cases[] = {
    {"zero velocity note-on is a note-off", {{0x90, 0x3C, 0x00}}, {M::noteOff(0, 60, 0)}},
    {"running status then a new status",
     {{0x90, 0x3C, 0x7F, 0x3E, 0x7F, 0x80, 0x40, 0x00}},
     {M::noteOn(0, 60, 127), M::noteOn(0, 62, 127), M::noteOff(0, 64, 0)}},
    {"message split across calls", {{0x90, 0x3C}, {0x7F}}, {M::noteOn(0, 60, 127)}},
    {"real-time inside sysex comes out first",
     {{0xF0, 0x7D, 0x01, 0xF8, 0x02, 0xF7}},
     {M::realtime(0xF8), M::sysex({0xF0, 0x7D, 0x01, 0x02, 0xF7})}},
    {"channel status abandons sysex", {{0xF0, 0x7D, 0x01, 0x90, 0x3C, 0x7F}}, {M::noteOn(0, 60, 127)}},
    {"second F0 restarts sysex", {{0xF0, 0x01, 0xF0, 0x02, 0xF7}}, {M::sysex({0xF0, 0x02, 0xF7})}},
    {"data without status is dropped", {{0x3C, 0x7F}}, {}},
    {"running status survives sysex",
     {{0x90, 0x3C, 0x7F, 0xF0, 0x7D, 0xF7, 0x3E, 0x7F}},
     {M::noteOn(0, 60, 127), M::sysex({0xF0, 0x7D, 0xF7}), M::noteOn(0, 62, 127)}},
    {"song position ends its running status",
     {{0xF2, 0x10, 0x20, 0x30, 0x40}},
     {M::other({0xF2, 0x10, 0x20})}},
    {"quarter frame and song select take one byte",
     {{0xF1, 0x11, 0xF3, 0x05, 0x06}},
     {M::other({0xF1, 0x11}), M::other({0xF3, 0x05})}},
    {"tune request", {{0xF6}}, {M::other({0xF6})}},
    {"stray F7 clears running status", {{0x90, 0xF7, 0x3C, 0x7F}}, {}},
    {"pitch bend centre", {{0xE0, 0x00, 0x40}}, {M::pitchBend(0, 8192)}},
    {"one-byte channel messages",
     {{0xC3, 0x05, 0x06, 0xD1, 0x40}},
     {M::programChange(3, 5), M::programChange(3, 6), M::channelPressure(1, 0x40)}},
    {"poly pressure and control change",
     {{0xA2, 0x24, 0x10, 0xBF, 0x55, 0x7F}},
     {M::polyPressure(2, 36, 16), M::controlChange(15, 85, 127)}},
    {"real-time between data bytes", {{0x90, 0x3C, 0xFE, 0x7F}}, {M::realtime(0xFE), M::noteOn(0, 60, 127)}},
    {"sysex split mid-message",
     {{0xF0, 0x00}, {0x21}, {0x1D, 0xF7}},
     {M::sysex({0xF0, 0x00, 0x21, 0x1D, 0xF7})}},
    {"system-common status abandons sysex", {{0xF0, 0x01, 0xF6}}, {M::other({0xF6})}},
};

TEST(MIDIParser, ParsesStreams) {
    for (const Case& c : cases) {
        MIDIParser parser;
        std::vector<M> got;
        for (const Bytes& chunk : c.chunks) {
            auto messages = parser.feed(chunk);
            got.insert(got.end(), messages.begin(), messages.end());
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(MIDIParser, EveryCutOfAStreamGivesTheSameMessages) {
    const Bytes stream{0x90, 0x3C, 0x7F, 0x3E, 0xF8, 0x7F, 0xF0, 0x00, 0x21, 0x1D, 0xFE, 0x01,
                       0xF7, 0x40, 0x10, 0xB1, 0x47, 0x01, 0xE0, 0x00, 0x40, 0xF2, 0x01, 0x02};
    const auto whole = MIDIParser().feed(stream);
    ASSERT_EQ(whole.size(), 9u);
    for (std::size_t a = 0; a <= stream.size(); ++a) {
        for (std::size_t b = a; b <= stream.size(); ++b) {
            MIDIParser parser;
            std::vector<M> got;
            for (auto [from, to] : {std::pair{std::size_t{0}, a}, {a, b}, {b, stream.size()}}) {
                auto part = parser.feed(std::span(stream).subspan(from, to - from));
                got.insert(got.end(), part.begin(), part.end());
            }
            ASSERT_EQ(got, whole) << "cut at " << a << " and " << b;
        }
    }
}

TEST(MIDIParser, OversizedSysexIsDroppedAndTheStreamResynchronises) {
    MIDIParser parser;
    Bytes flood(MIDIParser::maxSysexBytes + 10, 0x11);
    flood[0] = 0xF0;
    EXPECT_TRUE(parser.feed(flood).empty());
    // The rest of the oversized message, its F7 and a real-time byte inside it.
    EXPECT_EQ(parser.feed(Bytes{0x22, 0xF8, 0x33, 0xF7}), std::vector<M>{M::realtime(0xF8)});
    EXPECT_EQ(parser.feed(Bytes{0xF0, 0x7D, 0xF7, 0x90, 0x3C, 0x7F}),
              (std::vector<M>{M::sysex({0xF0, 0x7D, 0xF7}), M::noteOn(0, 60, 127)}));
}

TEST(MIDIParser, SysexAtTheLimitIsKept) {
    MIDIParser parser;
    Bytes message(MIDIParser::maxSysexBytes, 0x11);
    message[0] = 0xF0;
    message.push_back(0xF7);
    const auto got = parser.feed(message);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], M::sysex(message));
}

TEST(MIDIParser, DataBytesAfterAnOversizedSysexAreNotReadAsRunningStatus) {
    MIDIParser parser;
    parser.feed(Bytes{0x90});
    Bytes flood(MIDIParser::maxSysexBytes + 4, 0x3C);
    flood[0] = 0xF0;
    EXPECT_TRUE(parser.feed(flood).empty());
    EXPECT_EQ(parser.feed(Bytes{0xF7, 0x3C, 0x7F}), std::vector<M>{M::noteOn(0, 60, 127)});
}

} // namespace
} // namespace korvel
