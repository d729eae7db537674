#pragma once
// Between MIDI bytes and sequencer events, with libasound's own MIDI event codec. Our parser
// stays the one place that reads MIDI: incoming events become bytes again and are parsed there.

#include "core/midi/MIDIMessage.h"
#include "io/midi/MIDIService.h"

#include <alsa/asoundlib.h>
#include <vector>

namespace korvel {

/// Outgoing: the events that carry a packet list's bytes. One encoder per packet list.
class ALSAEventEncoder {
public:
    ALSAEventEncoder();
    ~ALSAEventEncoder();
    ALSAEventEncoder(const ALSAEventEncoder&) = delete;
    ALSAEventEncoder& operator=(const ALSAEventEncoder&) = delete;

    /// Appends to `out` the events that `packet`'s bytes complete, in order. Only the event
    /// fields are set; the caller addresses them. System-exclusive data goes out raw in SYSEX
    /// events that point into `packet` (one per run, ending at F7, at a real-time byte, or with
    /// the packet), so each packet's share of a long message leaves with that packet. Other
    /// messages go through libasound's encoder, which carries a message cut between packets over.
    void encode(MIDIPacket packet, std::vector<snd_seq_event_t>& out);

private:
    snd_midi_event_t* codec_ = nullptr;
    bool inSysex_ = false;
};

/// Incoming: the bytes an event carries.
class ALSAEventDecoder {
public:
    ALSAEventDecoder();
    ~ALSAEventDecoder();
    ALSAEventDecoder(const ALSAEventDecoder&) = delete;
    ALSAEventDecoder& operator=(const ALSAEventDecoder&) = delete;

    /// Appends the MIDI bytes of `event` to `out`, each message with its status byte. SYSEX data
    /// is taken raw; events that carry no MIDI (announcements, subscriptions, timer events) add
    /// nothing. Returns the number of bytes appended.
    std::size_t decode(const snd_seq_event_t& event, Bytes& out);

private:
    snd_midi_event_t* codec_ = nullptr;
};

} // namespace korvel
