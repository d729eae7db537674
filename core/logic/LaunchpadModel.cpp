#include "core/logic/LaunchpadModel.h"

#include <algorithm>

namespace korvel {

namespace {

using LED = LaunchpadModel::LED;

constexpr bool isDataByte(std::uint8_t byte) {
    return byte < 0x80;
}

// On the DAW port the MIDI channel of a note or controller chooses how the LED lights; a value of 0
// on the static channel is the documented way to turn an LED off.
std::optional<LED::Mode> channelMode(std::uint8_t channel, std::uint8_t value) {
    switch (channel) {
    case 0: return value == 0 ? LED::Mode{LED::Off{}} : LED::Mode{LED::Static{value}};
    case 1: return LED::Flashing{value, 0};
    case 2: return LED::Pulsing{value};
    default: return std::nullopt;
    }
}

// The device reports fader positions on this channel and takes fader colours on the next.
constexpr std::uint8_t faderValueChannel = 4;
constexpr std::uint8_t faderColorChannel = 5;

} // namespace

LaunchpadModel::Result LaunchpadModel::handle(const MIDIMessage& message, TimePoint now) {
    lastHostActivity_ = now;
    Result result;
    // Fields above 7 bits cannot come off the wire; a message built with one is not the device's.
    if (const auto* on = message.as<MIDIMessage::NoteOn>()) {
        if (isDataByte(on->note) && isDataByte(on->velocity))
            noteOrCC(on->channel, on->note, on->velocity, result);
    } else if (const auto* off = message.as<MIDIMessage::NoteOff>()) {
        if (isDataByte(off->note) && isDataByte(off->velocity)) noteOrCC(off->channel, off->note, 0, result);
    } else if (const auto* cc = message.as<MIDIMessage::ControlChange>()) {
        if (!isDataByte(cc->controller) || !isDataByte(cc->value)) return result;
        if (cc->channel == faderValueChannel) {
            faderValues_[cc->controller] = cc->value;
            result.changes.push_back({Change::Fader{cc->controller}});
        } else if (cc->channel == faderColorChannel) {
            faderColors_[cc->controller] = cc->value;
            result.changes.push_back({Change::Fader{cc->controller}});
        } else {
            noteOrCC(cc->channel, cc->controller, cc->value, result);
        }
    } else if (const auto* sysex = message.as<MIDIMessage::Sysex>()) {
        handleSysex(sysex->bytes, result);
    }
    return result;
}

LaunchpadModel::LED LaunchpadModel::button(std::uint8_t index) const {
    const auto it = buttons_.find(index);
    return it == buttons_.end() ? LED{} : it->second;
}

void LaunchpadModel::noteOrCC(std::uint8_t channel, std::uint8_t index, std::uint8_t value, Result& result) {
    if (const auto mode = channelMode(channel, value)) setLED(index, *mode, result);
}

void LaunchpadModel::setLED(std::uint8_t index, LED::Mode mode, Result& result) {
    if (const auto pad = padCoordinate(index)) {
        pads_[pad->row][pad->column].mode = mode;
        result.changes.push_back({Change::Pad{pad->column, pad->row}});
    } else {
        buttons_[index].mode = mode;
        result.changes.push_back({Change::Button{index}});
    }
}

MIDIMessage LaunchpadModel::padPress(std::uint8_t column, std::uint8_t row, bool pressed,
                                     std::uint8_t velocity) {
    const std::uint8_t sent = pressed ? std::clamp<std::uint8_t>(velocity, 1, 127) : 0;
    return MIDIMessage::noteOn(0, padNote(column, row), sent);
}

MIDIMessage LaunchpadModel::buttonPress(std::uint8_t cc, bool pressed) {
    return MIDIMessage::controlChange(0, cc, pressed ? 127 : 0);
}

MIDIMessage LaunchpadModel::faderValue(std::uint8_t cc, std::uint8_t value) {
    return MIDIMessage::controlChange(faderValueChannel, cc, value);
}

} // namespace korvel
