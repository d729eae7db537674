/*
 * Turns each incoming MIDI message into one typed event, and an event into short text for traces.
 * Decoding runs in two stages: the message's kind and channel are checked first, and only what is
 * left on channel 0 goes through a visitor to the note and control lookups or straight into a
 * pressure or strip event. A lookup that finds no control falls back to an event holding the
 * original message, so nothing is dropped or reported as an error. The functions keep no state, so
 * messages can be decoded in any order.
 */
#include "core/push/PushEvent.h"

#include <fmt/format.h>
#include <optional>
#include <type_traits>

namespace korvel {

namespace {

// Inherits from a set of lambdas and pulls their call operators into one overload set, so
// std::visit picks the handler by type. Without the using-declaration the call would be ambiguous
// between the bases.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
// clang before 17 deduces no aggregate template arguments without the guide.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// Fields are read as the wire would carry them (channel in 4 bits, numbers in 7), so that a
// message built in code decodes the same as its bytes would after the parser.
std::uint8_t channel4(std::uint8_t channel) {
    // Only the low four bits count: 0x13 reads as channel 3, and 0x10 as channel 0.
    return channel & 0x0F;
}
std::uint8_t data7(std::uint8_t value) {
    return value & 0x7F;
}

// Keeps the message as it came, not the masked fields the lookups worked with.
PushEvent unknown(const MIDIMessage& m) {
    return {PushEvent::Unknown{m}};
}

// Note-on and note-off share one map; note-offs pass velocity 0, dropping the release velocity.
PushEvent decodeNote(const MIDIMessage& m, std::uint8_t note, std::uint8_t velocity, bool on) {
    // The pad map is asked first, so a note it claims does not reach the touch checks below. Only
    // pads carry the velocity on; the touch events keep just `on`.
    if (auto pad = PushControl::padCoordinate(note))
        return {PushEvent::Pad{pad->column, pad->row, velocity, on}};
    if (auto encoder = pushEncoderFromTouchNote(note)) return {PushEvent::EncoderTouch{*encoder, on}};
    if (note == PushControl::touchStripTouchNote) return {PushEvent::TouchStripTouch{on}};
    if (note == PushControl::dpadTouchNote) return {PushEvent::DpadTouch{on}};
    return unknown(m);
}

PushEvent decodeControl(const MIDIMessage& m, std::uint8_t cc, std::uint8_t value) {
    // Any nonzero value counts as pressed, not just 127. The encoder branch ignores this flag and
    // reads the value as a relative turn instead.
    const bool pressed = value != 0;
    if (auto button = pushButtonFromRaw(cc)) return {PushEvent::Button{*button, pressed}};
    if (auto encoder = pushEncoderFromRaw(cc))
        return {PushEvent::Encoder{*encoder, PushControl::relativeDelta(value)}};
    // Eight consecutive controllers from the base give index 0 to 7: base + 3 is button 3, while
    // base + 8 already falls outside.
    if (cc >= PushControl::screenBottomBase && cc < PushControl::screenBottomBase + 8)
        return {PushEvent::ScreenBottom{cc - PushControl::screenBottomBase, pressed}};
    if (cc >= PushControl::screenTopBase && cc < PushControl::screenTopBase + 8)
        return {PushEvent::ScreenTop{cc - PushControl::screenTopBase, pressed}};
    // Scene controllers count downwards, so the subtraction is reversed: sceneTopCC is index 0 and
    // sceneTopCC - 7 is index 7.
    if (cc <= PushControl::sceneTopCC && cc > PushControl::sceneTopCC - 8)
        return {PushEvent::Scene{PushControl::sceneTopCC - cc, pressed}};
    if (cc == PushControl::footswitch1CC) return {PushEvent::Footswitch{0, pressed}};
    if (cc == PushControl::footswitch2CC) return {PushEvent::Footswitch{1, pressed}};
    return unknown(m);
}

const char* pressedText(bool pressed) {
    return pressed ? "pressed" : "released";
}
const char* touchedText(bool touched) {
    return touched ? "touched" : "released";
}

// The channel of a message of a kind the control map uses: every channel message but a program
// change. Absent for the others, which are never controls, on whatever channel.
std::optional<std::uint8_t> mapChannel(const MIDIMessage& m) {
    // The test is made at compile time for each message type. The return type is spelled out
    // because std::visit needs the same one from every branch, and a bare nullopt would differ
    // from the channel.
    return std::visit(
        [](const auto& x) -> std::optional<std::uint8_t> {
            if constexpr (requires { x.channel; } &&
                          !std::is_same_v<std::decay_t<decltype(x)>, MIDIMessage::ProgramChange>)
                return channel4(x.channel);
            else
                return std::nullopt;
        },
        m.value);
}

} // namespace

// The channel is settled before any control lookup: a note-on for a pad's number on channel 1
// becomes MPE and does not reach the pad map.
PushEvent PushEvent::decode(const MIDIMessage& m) {
    const auto channel = mapChannel(m);
    if (!channel) return unknown(m);
    // The Push sends its controls on channel index 0; on any other it is per-note expression.
    if (*channel != 0) return {MPE{m}};
    // For a listed type the exact lambda beats the generic one, as a non-template wins an equal
    // match. The generic one still has to be there, since std::visit must be able to call the
    // visitor with every alternative.
    const Overloaded onChannel0{
        [&](const MIDIMessage::NoteOn& n) { return decodeNote(m, data7(n.note), data7(n.velocity), true); },
        [&](const MIDIMessage::NoteOff& n) { return decodeNote(m, data7(n.note), 0, false); },
        [&](const MIDIMessage::PolyPressure& p) {
            // Pressure is only mapped for pads; on any other note, a touch note included, it ends
            // as unknown.
            if (auto pad = PushControl::padCoordinate(data7(p.note)))
                return PushEvent{PadPressure{pad->column, pad->row, data7(p.pressure)}};
            return unknown(m);
        },
        [&](const MIDIMessage::ControlChange& c) {
            return decodeControl(m, data7(c.controller), data7(c.value));
        },
        [&](const MIDIMessage::ChannelPressure& p) { return PushEvent{ChannelPressure{data7(p.pressure)}}; },
        [&](const MIDIMessage::PitchBend& p) {
            // Keeps 14 bits, so the result stays within 0 to 16383; the centre 0x2000 passes
            // through as 8192.
            return PushEvent{TouchStrip{static_cast<std::uint16_t>(p.value & 0x3FFF)}};
        },
        [&](const auto&) { return unknown(m); }, // not reached: mapChannel let none other through
    };
    return std::visit(onChannel0, m.value);
}

std::string describe(const PushEvent& event) {
    using E = PushEvent;
    // There is no generic handler here, so a new alternative in `Value` fails to compile until it
    // gets a text. Every lambda must return std::string, hence the explicit conversions for the
    // fixed words.
    return std::visit(
        Overloaded{
            [](const E::Button& e) {
                return fmt::format("button({}, {})", name(e.button), pressedText(e.pressed));
            },
            [](const E::ScreenTop& e) {
                return fmt::format("screenTop({}, {})", e.index, pressedText(e.pressed));
            },
            [](const E::ScreenBottom& e) {
                return fmt::format("screenBottom({}, {})", e.index, pressedText(e.pressed));
            },
            [](const E::Scene& e) { return fmt::format("scene({}, {})", e.index, pressedText(e.pressed)); },
            [](const E::Pad& e) {
                // fmt prints std::uint8_t as a number, so velocity 100 appears as "100" and not as
                // the character "d".
                return fmt::format("pad({},{} vel {} {})", e.column, e.row, e.velocity, e.on ? "on" : "off");
            },
            [](const E::PadPressure& e) {
                return fmt::format("padPressure({},{} pressure {})", e.column, e.row, e.pressure);
            },
            [](const E::ChannelPressure& e) { return fmt::format("channelPressure({})", e.pressure); },
            [](const E::Encoder& e) { return fmt::format("encoder({}, {:+d})", name(e.encoder), e.delta); },
            [](const E::EncoderTouch& e) {
                return fmt::format("encoderTouch({}, {})", name(e.encoder), touchedText(e.touched));
            },
            [](const E::TouchStrip& e) { return fmt::format("touchStrip({})", e.value); },
            [](const E::TouchStripTouch& e) {
                return fmt::format("touchStripTouch({})", touchedText(e.touched));
            },
            [](const E::DpadTouch& e) { return fmt::format("dpadTouch({})", touchedText(e.touched)); },
            [](const E::Footswitch& e) {
                return fmt::format("footswitch({}, {})", e.index, pressedText(e.pressed));
            },
            [](const E::MPE&) { return std::string("mpe"); },
            [](const E::Unknown&) { return std::string("unknown"); },
        },
        event.value);
}

} // namespace korvel
