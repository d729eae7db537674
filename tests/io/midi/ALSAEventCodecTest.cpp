// The ALSA service's pure pieces: references and fixed port numbers, and bytes ↔ events through
// libasound's codec (which needs no sequencer device).

#include "io/midi/ALSAEventCodec.h"

#include "io/midi/ALSAAddress.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(ALSAAddressTest, UniqueIDsGiveFixedPortNumbers) {
    struct Case {
        std::int32_t uniqueID;
        std::optional<int> port;
    } cases[] = {
        {905001, 1},
        {905008, 8},
        {905127, 127},
        {1, 1},
        {905128, std::nullopt}, // would land among the input ports
        {905000, std::nullopt}, // port 0 is "out"
        {905999, std::nullopt},
        {0, std::nullopt},
        {-905001, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uniqueID);
        EXPECT_EQ(ALSAAddress::virtualPortNumber(c.uniqueID), c.port);
    }
    EXPECT_EQ(ALSAAddress::inputPortNumber(0), 128);
    EXPECT_EQ(ALSAAddress::inputPortNumber(124), 252);
    EXPECT_EQ(ALSAAddress::inputPortNumber(125), std::nullopt);
}

TEST(ALSAAddressTest, ReferencesNameOneAddressAndAreNeverZero) {
    struct Case {
        int client, port;
        MIDIRef ref;
    } cases[] = {{128, 1, 0x01008001}, {0, 0, 0x01000000}, {20, 1, 0x01001401}, {191, 255, 0x0100BFFF}};
    for (const Case& c : cases) {
        EXPECT_EQ(ALSAAddress::portRef(c.client, c.port), c.ref);
        EXPECT_EQ(ALSAAddress::port(c.ref), (ALSAAddress::Port{c.client, c.port}));
        EXPECT_EQ(ALSAAddress::client(c.ref), std::nullopt);
    }
    EXPECT_EQ(ALSAAddress::clientRef(128), 0x02000080u);
    EXPECT_EQ(ALSAAddress::client(0x02000080), 128);
    EXPECT_EQ(ALSAAddress::port(0x02000080), std::nullopt);
    EXPECT_EQ(ALSAAddress::port(0), std::nullopt);
    EXPECT_EQ(ALSAAddress::portRef(256, 0), 0u);
    EXPECT_EQ(ALSAAddress::portRef(1, -1), 0u);
}

// Encodes the packets as one send does, then decodes each event as the input side would.
std::vector<Bytes> roundTrip(const std::vector<Bytes>& packets) {
    ALSAEventEncoder encoder;
    ALSAEventDecoder decoder;
    std::vector<Bytes> events;
    for (const Bytes& packet : packets) {
        std::vector<snd_seq_event_t> out;
        encoder.encode(packet, out);
        for (const snd_seq_event_t& event : out) {
            Bytes bytes;
            decoder.decode(event, bytes);
            events.push_back(bytes);
        }
    }
    return events;
}

TEST(ALSAEventCodecTest, BytesBecomeEventsAndEventsBytesAgain) {
    struct Case {
        const char* what;
        std::vector<Bytes> packets;
        std::vector<Bytes> events; // each event's bytes as decoded
    } cases[] = {
        {"note-on", {{0x90, 0x3C, 0x7F}}, {{0x90, 0x3C, 0x7F}}},
        {"note-on with velocity 0 stays a note-on", {{0x90, 0x3C, 0x00}}, {{0x90, 0x3C, 0x00}}},
        {"running status gives each event its status",
         {{0x90, 0x3C, 0x7F, 0x3E, 0x40}},
         {{0x90, 0x3C, 0x7F}, {0x90, 0x3E, 0x40}}},
        {"a message cut between packets", {{0x90, 0x3C}, {0x7F}}, {{0x90, 0x3C, 0x7F}}},
        {"controller, program, pressure",
         {{0xB1, 0x07, 0x64, 0xC5, 0x07, 0xD0, 0x40, 0xA2, 0x24, 0x10}},
         {{0xB1, 0x07, 0x64}, {0xC5, 0x07}, {0xD0, 0x40}, {0xA2, 0x24, 0x10}}},
        {"pitch bend centre and extremes",
         {{0xE0, 0x00, 0x40, 0xE3, 0x00, 0x00, 0xEF, 0x7F, 0x7F}},
         {{0xE0, 0x00, 0x40}, {0xE3, 0x00, 0x00}, {0xEF, 0x7F, 0x7F}}},
        {"system common",
         {{0xF2, 0x10, 0x20, 0xF3, 0x05, 0xF1, 0x31, 0xF6}},
         {{0xF2, 0x10, 0x20}, {0xF3, 0x05}, {0xF1, 0x31}, {0xF6}}},
        {"real time",
         {{0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF}},
         {{0xF8}, {0xFA}, {0xFB}, {0xFC}, {0xFE}, {0xFF}}},
        {"a short sysex is one event", {{0xF0, 0x7D, 0x50, 0xF7}}, {{0xF0, 0x7D, 0x50, 0xF7}}},
        {"sysex between channel messages",
         {{0x90, 0x3C, 0x7F, 0xF0, 0x7D, 0xF7, 0x3E, 0x7F}},
         {{0x90, 0x3C, 0x7F}, {0xF0, 0x7D, 0xF7}, {0x90, 0x3E, 0x7F}}},
        {"a clock byte inside sysex goes between its pieces",
         {{0xF0, 0x01, 0xF8, 0x02, 0xF7}},
         {{0xF0, 0x01}, {0xF8}, {0x02, 0xF7}}},
        {"a status byte abandons a sysex",
         {{0xF0, 0x01, 0x02, 0x90, 0x3C, 0x7F}},
         {{0xF0, 0x01, 0x02}, {0x90, 0x3C, 0x7F}}},
        {"sysex continued in the next packet", {{0xF0, 0x01}, {0x02, 0xF7}}, {{0xF0, 0x01}, {0x02, 0xF7}}},
        {"a stray end of sysex makes nothing", {{0xF7}}, {}},
        {"data without a status makes nothing", {{0x3C, 0x7F}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(roundTrip(c.packets), c.events);
    }
}

TEST(ALSAEventCodecTest, LongSysexLeavesInOneEventPerPacketWithItsRawBytes) {
    Bytes sysex(600, 0x2A);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    const std::vector<Bytes> packets{Bytes(sysex.begin(), sysex.begin() + 256),
                                     Bytes(sysex.begin() + 256, sysex.begin() + 512),
                                     Bytes(sysex.begin() + 512, sysex.end())};
    ALSAEventEncoder encoder;
    std::vector<std::size_t> lengths;
    for (const Bytes& packet : packets) {
        std::vector<snd_seq_event_t> out;
        encoder.encode(packet, out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].type, SND_SEQ_EVENT_SYSEX);
        EXPECT_EQ(out[0].data.ext.ptr, packet.data()) << "the packet's own bytes, not a copy";
        lengths.push_back(out[0].data.ext.len);
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t>{256, 256, 88}));
}

TEST(ALSAEventCodecTest, DecodingTakesWholeSysexEventsAndSkipsNonMIDIEvents) {
    ALSAEventDecoder decoder;
    // Another application may send 600 bytes in one event.
    Bytes sysex(600, 0x15);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_sysex(&event, static_cast<unsigned int>(sysex.size()), sysex.data());
    Bytes out;
    EXPECT_EQ(decoder.decode(event, out), 600u);
    EXPECT_EQ(out, sysex);

    // A 14-bit controller from a peer arrives as its two controller messages.
    snd_seq_ev_clear(&event);
    event.type = SND_SEQ_EVENT_CONTROL14;
    event.data.control.channel = 2;
    event.data.control.param = 7;
    event.data.control.value = (0x12 << 7) | 0x34;
    out.clear();
    decoder.decode(event, out);
    EXPECT_EQ(out, (Bytes{0xB2, 0x07, 0x12, 0xB2, 0x27, 0x34}));

    for (int type : {SND_SEQ_EVENT_PORT_START, SND_SEQ_EVENT_PORT_SUBSCRIBED, SND_SEQ_EVENT_CLIENT_EXIT}) {
        snd_seq_ev_clear(&event);
        event.type = static_cast<snd_seq_event_type_t>(type);
        out.clear();
        EXPECT_EQ(decoder.decode(event, out), 0u);
        EXPECT_TRUE(out.empty());
    }
}

} // namespace
} // namespace korvel
