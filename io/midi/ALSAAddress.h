#pragma once
// How the ALSA MIDI service names things: endpoint references for sequencer ports, and the fixed
// port numbers of korvel's own ports.
//
// References. A port (client c, port p) is 0x01000000 | c << 8 | p, so 0x01008001 is 128:1; a
// client is 0x02000000 | c. The reference is the port's sequencer address, so it stays the same
// for as long as the port exists, and a port that comes back at the same address (a device
// client re-registered with the same number) has the same reference again. 0 is never one.
//
// Port numbers of korvel's client. "out" is port 0. A virtual endpoint takes the last three
// decimal digits of its unique id when they make 1–127 (905001 → port 1, 905008 → port 8), so
// other applications find it at the same address on every run. Input ports "inN" take 128 + N
// up to the sequencer's highest port number, out of the way of the virtual endpoints, and then
// start again at 128 (the service wraps N), where a disposed port left its number free. Anything
// else (an id that maps to no port, a number already taken) is numbered by the sequencer.

#include "io/midi/MIDIService.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace korvel::ALSAAddress {

struct Port {
    int client = 0;
    int port = 0;
    bool operator==(const Port&) const = default;
};

inline constexpr std::uint32_t portTag = 0x01000000;
inline constexpr std::uint32_t clientTag = 0x02000000;

/// The reference of a sequencer port; 0 for a number outside the sequencer's range.
constexpr MIDIRef portRef(int client, int port) {
    if (client < 0 || client > 0xFF || port < 0 || port > 0xFF) return 0;
    return portTag | static_cast<std::uint32_t>(client) << 8 | static_cast<std::uint32_t>(port);
}
constexpr MIDIRef clientRef(int client) {
    if (client < 0 || client > 0xFF) return 0;
    return clientTag | static_cast<std::uint32_t>(client);
}
/// The port a reference names; absent for 0, client references and anything else.
constexpr std::optional<Port> port(MIDIRef ref) {
    if ((ref & 0xFFFF0000) != portTag) return std::nullopt;
    return Port{static_cast<int>(ref >> 8 & 0xFF), static_cast<int>(ref & 0xFF)};
}
constexpr std::optional<int> client(MIDIRef ref) {
    if ((ref & 0xFFFFFF00) != clientTag) return std::nullopt;
    return static_cast<int>(ref & 0xFF);
}

inline constexpr int outPortNumber = 0;
/// The highest port number a client may ask for (the sequencer reserves 253–255).
inline constexpr int highestPortNumber = 252;
inline constexpr int firstInputPortNumber = 128;

/// The fixed port of a virtual endpoint with this unique id; absent when the id maps to none.
constexpr std::optional<int> virtualPortNumber(std::int32_t uniqueID) {
    if (uniqueID <= 0) return std::nullopt;
    const int port = uniqueID % 1000;
    if (port < 1 || port >= firstInputPortNumber) return std::nullopt;
    return port;
}

/// The fixed port of input port number `index` ("in<index>"); absent past the last one.
constexpr std::optional<int> inputPortNumber(std::size_t index) {
    if (index > static_cast<std::size_t>(highestPortNumber - firstInputPortNumber)) return std::nullopt;
    return firstInputPortNumber + static_cast<int>(index);
}

} // namespace korvel::ALSAAddress
