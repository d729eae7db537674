#pragma once
// Which MIDI service the program uses, chosen once at start-up with no option to set: the ALSA
// sequencer when it can be opened; otherwise a JACK server that is already running (korvel
// never starts one); otherwise none, and korvel runs without MIDI. The choice is logged: one
// INFO line naming the service, or one WARN line giving both reasons.

#include "io/midi/ALSASequencer.h"
#include "io/midi/JACKMIDIService.h"
#include "io/midi/MIDIService.h"

#include <memory>
#include <string>

namespace korvel {

struct PlatformMIDIService {
    /// Never null; without a service, one that refuses everything quietly.
    std::shared_ptr<MIDIService> service;
    /// "the ALSA sequencer", "the JACK server" or "none".
    std::string name;
};

/// The service for a MIDIClient named `clientName`.
PlatformMIDIService makePlatformMIDIService(const std::string& clientName);

/// The same choice over the given sequencer and JACK library, which a test can stand in for.
PlatformMIDIService choosePlatformMIDIService(const std::string& clientName,
                                              std::unique_ptr<ALSASequencer> sequencer,
                                              std::unique_ptr<JACKLibrary> jack,
                                              JACKMIDIService::Options jackOptions = {});

} // namespace korvel
