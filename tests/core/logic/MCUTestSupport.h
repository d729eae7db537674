#pragma once
// Shared helpers for the Mackie Control model tests.

#include "core/logic/MCUModel.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <ostream>
#include <string_view>
#include <variant>

namespace korvel {

// Readable failure output for lists of changes.
inline void PrintTo(const MCUModel::Change& change, std::ostream* os) {
    using C = MCUModel::Change;
    if (auto* c = change.as<C::Meter>())
        *os << "meter(" << c->strip << ")";
    else if (auto* c = change.as<C::Fader>())
        *os << "fader(" << c->strip << ")";
    else if (auto* c = change.as<C::Ring>())
        *os << "ring(" << c->strip << ")";
    else if (auto* c = change.as<C::LED>())
        *os << "led(" << int{c->note} << ")";
    else if (change.as<C::LCD>())
        *os << "lcd";
    else if (change.as<C::Time>())
        *os << "time";
    else if (change.as<C::Assign>())
        *os << "assign";
    else
        *os << "handshake";
}

namespace mcutest {

// Any fixed instant will do; the model only stores it.
inline const MCUModel::TimePoint anInstant = MCUModel::TimePoint{} + std::chrono::hours(400000);

/// The result of one message, received at `anInstant`.
inline MCUModel::Result feed(MCUModel& model, const MIDIMessage& message) {
    return model.handle(message, anInstant);
}

/// An LCD write of `text` from `position`, as Logic sends it.
inline MIDIMessage lcdWrite(std::uint8_t position, std::string_view text) {
    // Sized once: GCC 12 misreads an insert followed by a push_back as an overflow.
    Bytes bytes(text.size() + 8, 0xF7);
    const std::uint8_t header[] = {0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, position};
    std::copy(std::begin(header), std::end(header), bytes.begin());
    std::copy(text.begin(), text.end(), bytes.begin() + 7);
    return MIDIMessage::sysex(std::move(bytes));
}

/// Logic connecting to the unit: its bare host connection reply.
inline void connect(MCUModel& model) {
    feed(model, MIDIMessage::sysex({0xF0, 0x00, 0x00, 0x66, 0x14, 0x02, 0xF7}));
}

/// Logic's assignment display showing `two`, with the decimal point it lights in channel view.
inline void showAssignment(MCUModel& model, std::string_view two, bool channelView) {
    // Six bits of character: "@" and the letters from 0x00, digits and punctuation as themselves.
    const auto segment = [](char c) {
        const auto code = static_cast<std::uint8_t>(c);
        return static_cast<std::uint8_t>((code >= 0x40 ? code - 0x40 : code) & 0x3F);
    };
    feed(model, MIDIMessage::controlChange(0, 0x4B, segment(two.at(0))));
    feed(model, MIDIMessage::controlChange(
                    0, 0x4A, static_cast<std::uint8_t>(segment(two.at(1)) | (channelView ? 0x40 : 0))));
}

} // namespace mcutest
} // namespace korvel
