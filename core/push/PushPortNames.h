#pragma once
// Which MIDI endpoint is the Push's User Port. The Push presents two ports: the Live Port (for
// Ableton Live) and the User Port (ours). On macOS they carry those names; Linux names USB MIDI
// ports after the device's jack names when it provides them ("Ableton Push 3 User Port"), and
// otherwise after the card and the port's number ("Ableton Push 3 MIDI 2" is the User Port).

#include <optional>
#include <string_view>

namespace korvel {

enum class PushPort { live, user };

/// The exact names the Push's own descriptors give its two ports.
inline constexpr std::string_view pushUserPortName = "Ableton Push 3 User Port";
inline constexpr std::string_view pushLivePortName = "Ableton Push 3 Live Port";

/// Which Push port an endpoint's display name denotes, under either naming; absent for any other name.
std::optional<PushPort> classifyPushPortName(std::string_view name);

} // namespace korvel
