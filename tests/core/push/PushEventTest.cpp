#include "core/push/PushEvent.h"

#include "core/midi/MIDIParser.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using M = MIDIMessage;
using E = PushEvent;

struct Case {
    M message;
    PushEvent event;
};

TEST(PushEvent, DecodesEachKindOfControl) {
    const Case cases[] = {
        // Buttons: any non-zero value is a press.
        {M::controlChange(0, 85, 127), {E::Button{PushButton::play, true}}},
        {M::controlChange(0, 85, 1), {E::Button{PushButton::play, true}}},
        {M::controlChange(0, 85, 0), {E::Button{PushButton::play, false}}},
        {M::controlChange(0, 65, 127), {E::Button{PushButton::capture, true}}},
        {M::controlChange(0, 15, 127), {E::Button{PushButton::tempoPress, true}}},
        // Encoders: relative turns; a zero turn is still an event.
        {M::controlChange(0, 71, 1), {E::Encoder{PushEncoder::track1, 1}}},
        {M::controlChange(0, 71, 127), {E::Encoder{PushEncoder::track1, -1}}},
        {M::controlChange(0, 71, 65), {E::Encoder{PushEncoder::track1, -63}}},
        {M::controlChange(0, 71, 64), {E::Encoder{PushEncoder::track1, -64}}},
        {M::controlChange(0, 71, 0), {E::Encoder{PushEncoder::track1, 0}}},
        {M::controlChange(0, 14, 2), {E::Encoder{PushEncoder::tempo, 2}}},
        {M::controlChange(0, 70, 126), {E::Encoder{PushEncoder::jog, -2}}},
        // Display rows and the scene column (numbered from the top, CC counting down).
        {M::controlChange(0, 20, 127), {E::ScreenBottom{0, true}}},
        {M::controlChange(0, 27, 0), {E::ScreenBottom{7, false}}},
        {M::controlChange(0, 102, 127), {E::ScreenTop{0, true}}},
        {M::controlChange(0, 109, 127), {E::ScreenTop{7, true}}},
        {M::controlChange(0, 36, 127), {E::Scene{7, true}}},
        {M::controlChange(0, 43, 0), {E::Scene{0, false}}},
        {M::controlChange(0, 64, 127), {E::Footswitch{0, true}}},
        {M::controlChange(0, 69, 0), {E::Footswitch{1, false}}},
        // Pads; a release carries velocity 0 whatever the note-off says.
        {M::noteOn(0, 36, 100), {E::Pad{0, 0, 100, true}}},
        {M::noteOn(0, 99, 5), {E::Pad{7, 7, 5, true}}},
        {M::noteOff(0, 43, 64), {E::Pad{7, 0, 0, false}}},
        {M::polyPressure(0, 36, 90), {E::PadPressure{0, 0, 90}}},
        {M::polyPressure(0, 53, 1), {E::PadPressure{1, 2, 1}}},
        // Touch sensors.
        {M::noteOn(0, 0, 127), {E::EncoderTouch{PushEncoder::track1, true}}},
        {M::noteOff(0, 7, 0), {E::EncoderTouch{PushEncoder::track8, false}}},
        {M::noteOn(0, 8, 127), {E::EncoderTouch{PushEncoder::master, true}}},
        {M::noteOn(0, 10, 127), {E::EncoderTouch{PushEncoder::tempo, true}}},
        {M::noteOff(0, 11, 0), {E::EncoderTouch{PushEncoder::jog, false}}},
        {M::noteOn(0, 12, 127), {E::TouchStripTouch{true}}},
        {M::noteOff(0, 13, 0), {E::DpadTouch{false}}},
        // Pressure and the strip.
        {M::channelPressure(0, 77), {E::ChannelPressure{77}}},
        {M::pitchBend(0, 8192), {E::TouchStrip{8192}}},
        {M::pitchBend(0, 16383), {E::TouchStrip{16383}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(E::decode(c.message), c.event) << c.message.hexString();
}

TEST(PushEvent, MessagesOutsideTheMapAreUnknown) {
    const M messages[] = {
        M::noteOn(0, 9, 127),
        M::noteOn(0, 14, 127),
        M::noteOn(0, 35, 127),
        M::noteOn(0, 100, 127),
        M::noteOff(0, 9, 0),
        M::polyPressure(0, 35, 1),
        M::polyPressure(0, 100, 1),
        M::controlChange(0, 52, 127),
        M::controlChange(0, 53, 127),
        M::controlChange(0, 0, 127),
        M::controlChange(0, 120, 0),
        M::programChange(0, 5),
        M::programChange(3, 5),
        M::sysex({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}),
        M::realtime(0xF8),
        M::other({0xF2, 0x10, 0x20}),
    };
    for (const M& m : messages)
        EXPECT_EQ(E::decode(m), (E{E::Unknown{m}})) << m.hexString();
}

TEST(PushEvent, ChannelMessagesOnOtherChannelsArePassedOnWhole) {
    const M messages[] = {
        M::noteOn(1, 9, 127),      M::noteOn(1, 36, 100),        M::noteOff(15, 36, 0),
        M::polyPressure(2, 40, 3), M::controlChange(1, 85, 127), M::channelPressure(5, 9),
        M::pitchBend(15, 0),
    };
    for (const M& m : messages)
        EXPECT_EQ(E::decode(m), (E{E::MPE{m}})) << m.hexString();
}

TEST(PushEvent, EveryControllerNumberDecodesToTheControlCountedInTheMap) {
    // 52 buttons + 11 encoders + 8 + 8 display buttons + 8 scenes + 2 foot switches.
    int known = 0;
    for (int cc = 0; cc < 128; ++cc)
        for (int value : {0, 1, 127})
            if (!E::decode(
                     M::controlChange(0, static_cast<std::uint8_t>(cc), static_cast<std::uint8_t>(value)))
                     .as<E::Unknown>())
                ++known;
    EXPECT_EQ(known, 89 * 3);
}

TEST(PushEvent, DecodesWhatTheWireWouldCarry) {
    // A message built in code with out-of-range fields decodes like its bytes after the parser.
    const M messages[] = {M::noteOn(16, 164, 200), M::controlChange(0x10, 0xD5, 0x81),
                          M::pitchBend(0, 0xFFFF)};
    for (const M& m : messages) {
        const auto reparsed = MIDIParser().feed(m.bytes());
        ASSERT_EQ(reparsed.size(), 1u);
        EXPECT_EQ(E::decode(m), E::decode(reparsed[0])) << m.hexString();
        EXPECT_FALSE(E::decode(m).as<E::Unknown>()) << m.hexString();
    }
}

TEST(PushEvent, EqualityNeedsCaseAndPayload) {
    EXPECT_EQ((E{E::Scene{1, true}}), (E{E::Scene{1, true}}));
    EXPECT_NE((E{E::Scene{1, true}}), (E{E::Scene{1, false}}));
    EXPECT_NE((E{E::Scene{1, true}}), (E{E::ScreenTop{1, true}}));
    EXPECT_NE((E{E::MPE{M::noteOn(1, 1, 1)}}), (E{E::Unknown{M::noteOn(1, 1, 1)}}));
    EXPECT_NE((E{E::MPE{M::noteOn(1, 1, 1)}}), (E{E::MPE{M::noteOn(1, 1, 2)}}));
}

TEST(PushEvent, TraceText) {
    struct TextCase {
        PushEvent event;
        const char* text;
    };
    const TextCase cases[] = {
        {{E::Button{PushButton::play, true}}, "button(play, pressed)"},
        {{E::Button{PushButton::delete_, false}}, "button(delete, released)"},
        {{E::ScreenTop{0, true}}, "screenTop(0, pressed)"},
        {{E::ScreenBottom{7, false}}, "screenBottom(7, released)"},
        {{E::Scene{3, true}}, "scene(3, pressed)"},
        {{E::Pad{0, 0, 100, true}}, "pad(0,0 vel 100 on)"},
        {{E::Pad{7, 2, 0, false}}, "pad(7,2 vel 0 off)"},
        {{E::PadPressure{1, 2, 64}}, "padPressure(1,2 pressure 64)"},
        {{E::ChannelPressure{12}}, "channelPressure(12)"},
        {{E::Encoder{PushEncoder::track3, -1}}, "encoder(track3, -1)"},
        {{E::Encoder{PushEncoder::jog, 2}}, "encoder(jog, +2)"},
        {{E::EncoderTouch{PushEncoder::master, true}}, "encoderTouch(master, touched)"},
        {{E::TouchStrip{8192}}, "touchStrip(8192)"},
        {{E::TouchStripTouch{false}}, "touchStripTouch(released)"},
        {{E::DpadTouch{true}}, "dpadTouch(touched)"},
        {{E::Footswitch{1, true}}, "footswitch(1, pressed)"},
        {{E::MPE{M::noteOn(1, 60, 1)}}, "mpe"},
        {{E::Unknown{M::programChange(0, 1)}}, "unknown"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(describe(c.event), c.text);
}

} // namespace
} // namespace korvel
