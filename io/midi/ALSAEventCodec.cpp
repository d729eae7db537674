#include "io/midi/ALSAEventCodec.h"

namespace korvel {

namespace {

snd_seq_event_t sysexEvent(const std::uint8_t* data, std::size_t size) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    // libasound's field is not const; the data is only read when the event is written out.
    snd_seq_ev_set_sysex(&event, static_cast<unsigned int>(size), const_cast<std::uint8_t*>(data));
    return event;
}

} // namespace

ALSAEventEncoder::ALSAEventEncoder() {
    // A channel or system-common message needs at most three bytes; sysex never enters it.
    if (snd_midi_event_new(16, &codec_) < 0) codec_ = nullptr;
}

ALSAEventEncoder::~ALSAEventEncoder() {
    if (codec_ != nullptr) snd_midi_event_free(codec_);
}

void ALSAEventEncoder::encode(MIDIPacket packet, std::vector<snd_seq_event_t>& out) {
    const std::uint8_t* const data = packet.data();
    const std::size_t size = packet.size();
    std::size_t runStart = 0; // start of the sysex run being gathered, while inSysex_
    auto endRun = [&](std::size_t end) {
        if (end > runStart) out.push_back(sysexEvent(data + runStart, end - runStart));
    };
    auto encodeByte = [&](std::uint8_t byte) {
        if (codec_ == nullptr) return;
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        if (snd_midi_event_encode_byte(codec_, byte, &event) == 1 && event.type != SND_SEQ_EVENT_NONE) {
            out.push_back(event);
        }
    };
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        if (inSysex_) {
            if (byte < 0x80) continue;
            if (byte == 0xF7) {
                endRun(i + 1);
                inSysex_ = false;
                continue;
            }
            endRun(i);
            if (byte >= 0xF8) {
                // A clock byte inside a long message goes out between its pieces.
                encodeByte(byte);
                runStart = i + 1;
                continue;
            }
            inSysex_ = false; // any other status byte ends the message unfinished
        }
        if (byte == 0xF0) {
            inSysex_ = true;
            runStart = i;
            continue;
        }
        encodeByte(byte);
    }
    // The rest of an unfinished message leaves with this packet; the next one continues it.
    if (inSysex_) endRun(size);
}

ALSAEventDecoder::ALSAEventDecoder() {
    if (snd_midi_event_new(16, &codec_) < 0) {
        codec_ = nullptr;
        return;
    }
    // Every message with its own status byte: the parser keeps its own running status.
    snd_midi_event_no_status(codec_, 1);
}

ALSAEventDecoder::~ALSAEventDecoder() {
    if (codec_ != nullptr) snd_midi_event_free(codec_);
}

std::size_t ALSAEventDecoder::decode(const snd_seq_event_t& event, Bytes& out) {
    if (event.type == SND_SEQ_EVENT_SYSEX) {
        if ((event.flags & SND_SEQ_EVENT_LENGTH_MASK) != SND_SEQ_EVENT_LENGTH_VARIABLE) return 0;
        const auto* data = static_cast<const std::uint8_t*>(event.data.ext.ptr);
        if (data == nullptr) return 0;
        out.insert(out.end(), data, data + event.data.ext.len);
        return event.data.ext.len;
    }
    if (codec_ == nullptr) return 0;
    // The longest translation is a registered parameter: four controller messages.
    unsigned char buffer[16];
    const long n = snd_midi_event_decode(codec_, buffer, sizeof buffer, &event);
    if (n <= 0) return 0;
    out.insert(out.end(), buffer, buffer + n);
    return static_cast<std::size_t>(n);
}

} // namespace korvel
