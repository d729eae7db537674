#pragma once
// Outgoing bytes cut into JACK MIDI events. JACK's clients expect one whole message per event,
// so the bytes of a packet list (which may hold several messages, or one cut across packets)
// are cut at message boundaries: running status is written out, a real-time byte is an event
// of its own (one inside a system-exclusive message splits it around itself, one inside another
// message goes ahead of it), and a system-exclusive message is one event, however long; one
// left unfinished at the end of the list goes out as it is, as the sequencer's encoder does.
// Data bytes with no status before them, a stray F7 and a message cut short are dropped.

#include "core/midi/MIDIMessage.h"

#include <cstddef>
#include <span>
#include <vector>

namespace korvel {

/// Events as consecutive runs of `bytes`: event i is bytes[ends[i-1], ends[i]).
struct JACKEvents {
    Bytes bytes;
    std::vector<std::size_t> ends;

    void clear() {
        bytes.clear();
        ends.clear();
    }
    std::size_t size() const { return ends.size(); }
    std::span<const std::uint8_t> operator[](std::size_t i) const {
        const std::size_t start = i == 0 ? 0 : ends[i - 1];
        return std::span<const std::uint8_t>(bytes).subspan(start, ends[i] - start);
    }
};

/// Appends to `out` the events that carry `input`, in order.
void frameJACKEvents(std::span<const std::uint8_t> input, JACKEvents& out);

} // namespace korvel
