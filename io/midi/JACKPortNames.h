#pragma once
// How korvel names its JACK ports, and which name it shows (and looks up) for other clients'.
//
// korvel's own ports, in its client "korvel" (JACK port names must be unique within a client):
// - a virtual source keeps the endpoint's name: "korvel:Push3 MCU" is where the DAW reads from;
// - a virtual destination adds the direction word " in": "korvel:Push3 MCU in" is where the DAW
//   writes to. It carries the plain name as an alias ("Push3 MCU"), and both directions carry
//   the plain name as their pretty name, which DAWs show in their port lists;
// - "out" sends to another client's port (one more, "out 2", "out 3"..., for each further
//   destination, because a JACK port sends to everything it is connected to); "in0", "in1"...
//   listen to other clients' ports.
//
// Another client's port shows the name that a user of the ALSA sequencer would see for it when
// a bridge's naming carries one, so that a Push bridged into JACK is found by the same rules as
// on ALSA (core/push/PushPortNames.h); otherwise its short name (the part after "client:").
// The bridges' naming, in their short names or aliases:
//   a2jmidid           "Ableton Push 3 [24] (capture): Ableton Push 3 User Port"
//   PipeWire           "Ableton Push 3:(capture_1) Ableton Push 3 MIDI 2"
//   jackd -X seq       alias "alsa_pcm:Ableton-Push-3/midi_capture_2" (the port's number, from 1)
//   jackd -X alsarawmidi  alias "system:2-1 Ableton Push 3 2 in" (the subdevice, from 1)
//   jackd -X raw       alias "in-hw-1-0-1-Ableton-Push-3-MIDI-2"
// The last three keep only the device and the port's number, so the name is the sequencer's
// numbered form: "Ableton Push 3 MIDI 2". Bridges replace characters JACK dislikes with '-';
// those become spaces again.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvel::JACKPortNames {

/// The direction word a destination's port adds to the endpoint's name.
inline constexpr std::string_view destinationSuffix = " in";

/// The JACK port name of a virtual source or destination called `name`.
std::string sourcePortName(std::string_view name);
std::string destinationPortName(std::string_view name);
/// The JACK port name of the `index`th (from 0) port that sends to other clients: "out", "out 2"...
std::string outputPortName(std::size_t index, std::string_view first);

/// The sequencer's name for the ALSA port that a bridge's naming of this JACK port encodes;
/// absent when neither the short name nor an alias follows one.
std::optional<std::string> bridgedALSAName(std::string_view shortName, std::span<const std::string> aliases);

/// The name korvel shows and looks up for another client's port.
std::string displayName(std::string_view shortName, std::span<const std::string> aliases);

} // namespace korvel::JACKPortNames
