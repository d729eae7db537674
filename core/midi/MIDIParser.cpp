#include "core/midi/MIDIParser.h"

namespace korvel {

std::vector<MIDIMessage> MIDIParser::feed(std::span<const std::uint8_t> bytes) {
    std::vector<MIDIMessage> messages;
    // At most one message per two bytes outside real-time runs; one allocation is cheaper than regrowth.
    messages.reserve(bytes.size() / 2 + 1);
    feed(bytes, [&](MIDIMessage&& m) { messages.push_back(std::move(m)); });
    return messages;
}

MIDIMessage MIDIParser::make(std::uint8_t status, std::span<const std::uint8_t> data) {
    auto d = [&](std::size_t i) -> std::uint8_t { return i < data.size() ? data[i] : 0; };
    const std::uint8_t channel = status & 0x0F;
    switch (status & 0xF0) {
    case 0x80: return MIDIMessage::noteOff(channel, d(0), d(1));
    case 0x90:
        return d(1) == 0 ? MIDIMessage::noteOff(channel, d(0), 0) : MIDIMessage::noteOn(channel, d(0), d(1));
    case 0xA0: return MIDIMessage::polyPressure(channel, d(0), d(1));
    case 0xB0: return MIDIMessage::controlChange(channel, d(0), d(1));
    case 0xC0: return MIDIMessage::programChange(channel, d(0));
    case 0xD0: return MIDIMessage::channelPressure(channel, d(0));
    case 0xE0: return MIDIMessage::pitchBend(channel, static_cast<std::uint16_t>(d(0) + 128 * d(1)));
    default: {
        Bytes bytes{status};
        bytes.insert(bytes.end(), data.begin(), data.end());
        return MIDIMessage::other(std::move(bytes));
    }
    }
}

} // namespace korvel
