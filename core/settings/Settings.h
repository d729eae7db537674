#pragma once
// The user's persisted choices, and their JSON form in the settings file. Values are handed
// on as the file holds them; whoever applies them maps and clamps them.

#include "core/logic/MackieHost.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

/// Network MIDI sessions for a DAW on another machine: off unless enabled here or on the
/// command line.
struct NetworkMIDISettings {
    bool enabled = false;
    /// Control port of the first endpoint's session; each next endpoint two ports up.
    int basePort = 5004;
    /// JSON "interface": listen only there; empty for every interface.
    std::string interfaceName;
    /// A peer korvel invites itself, into the session of `endpoint`.
    struct Peer {
        std::string endpoint;
        std::string host;
        int port = 5004; ///< the peer's control port
        bool operator==(const Peer&) const = default;
    };
    std::vector<Peer> peers;
    /// Addresses or subnets ("10.0.0.0/8") whose invitations are taken besides the local subnets.
    std::vector<std::string> allowedAddresses;
    bool operator==(const NetworkMIDISettings&) const = default;
};

struct Settings {
    int ledBrightness = 127;
    int displayBrightness = 255;
    /// 1 = poly, 2 = mpe, any other value = channel.
    std::uint8_t aftertouchMode = 0;
    bool touchStripModWheel = false;
    double tempo = 120; ///< beats per minute
    int scaleIndex = 0;
    int rootNote = 0;
    bool inKey = true;
    int interval = 3;
    int octave = 3;
    int layoutKind = 0; ///< 0 = melodic, 1 = drum16, 2 = drum64
    int repeatRate = 2;
    /// Exactly "Session" means session mode; anything else means note mode.
    std::string padMode = "Note";
    std::optional<int> input1Type;
    std::optional<int> input2Type;
    std::optional<double> input1GainDB;
    std::optional<double> input2GainDB;
    std::optional<int> outputRouting;
    bool linkInputs = false;
    /// Track name → track palette index.
    std::map<std::string, int> trackColors;
    /// JSON "networkMIDI"; written only when present.
    std::optional<NetworkMIDISettings> networkMIDI;
    /// JSON "mackieHost" ("logic", "ardour" or "generic"): the host profile, fixed; absent for
    /// the one the handshake points to. Written only when present.
    std::optional<MackieHostKind> mackieHost;

    /// The settings a text holds, or why it holds none.
    struct Reading;

    /// The settings in `json`, or, when there are none, the reason in words for the log ("tempo
    /// is a string, not a number"). Never throws.
    static Reading decode(std::string_view json);

    /// The settings in `json`, or absent when it is not a JSON object, lacks one of the twelve
    /// required keys, or holds a known key with a value of the wrong type. Unknown keys are
    /// ignored; an optional key that is missing or null is absent. Never throws.
    static std::optional<Settings> fromJSON(std::string_view json);

    /// UTF-8 JSON, pretty-printed, keys sorted, integral numbers without a fraction, ending in
    /// a newline. Absent when a number cannot be written as JSON (infinite or NaN).
    std::optional<std::string> toJSON() const;

    bool operator==(const Settings&) const = default;
};

struct Settings::Reading {
    std::optional<Settings> settings;
    /// Empty when `settings` is present.
    std::string problem;
};

} // namespace korvel
