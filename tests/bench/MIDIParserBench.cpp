// The parser against libasound's own byte-stream encoder on the same realistic stream:
// channel messages under running status, real-time clock bytes, and sysex of several sizes.

#include "core/midi/MIDIParser.h"

#include <alsa/asoundlib.h>
#include <benchmark/benchmark.h>
#include <random>

namespace {

using korvel::Bytes;

Bytes mixedStream() {
    std::mt19937 random(7);
    Bytes s;
    auto sysex = [&](std::size_t n) {
        s.push_back(0xF0);
        for (std::size_t i = 0; i < n; ++i)
            s.push_back(static_cast<std::uint8_t>(random() & 0x7F));
        s.push_back(0xF7);
    };
    while (s.size() < 64 * 1024) {
        // A burst of pad notes and pressure under running status, as the Push sends them.
        s.push_back(0x90);
        for (int i = 0; i < 8; ++i) {
            s.push_back(static_cast<std::uint8_t>(36 + random() % 64));
            s.push_back(static_cast<std::uint8_t>(1 + random() % 127));
        }
        s.push_back(0xF8);
        s.insert(s.end(), {0xA0, 0x24, 0x40, 0x25, 0x41, 0xB0, 0x47, 0x01, 0x48, 0x7F, 0xE0, 0x00, 0x40});
        s.push_back(0xF8);
        sysex(4 + random() % 12);
        if (random() % 8 == 0) sysex(100 + random() % 400);
        if (random() % 32 == 0) sysex(4000);
    }
    return s;
}

const Bytes& stream() {
    static const Bytes s = mixedStream();
    return s;
}

// Packets as a MIDI service delivers them: a few dozen bytes at a time.
constexpr std::size_t packet = 64;

void BM_MIDIParserFeed(benchmark::State& state) {
    const Bytes& s = stream();
    korvel::MIDIParser parser;
    std::size_t messages = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < s.size(); at += packet) {
            auto out = parser.feed(std::span(s).subspan(at, std::min(packet, s.size() - at)));
            messages += out.size();
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
    benchmark::DoNotOptimize(messages);
}
BENCHMARK(BM_MIDIParserFeed);

void BM_ALSAMIDIEventEncodeByte(benchmark::State& state) {
    const Bytes& s = stream();
    snd_midi_event_t* codec = nullptr;
    snd_midi_event_new(8192, &codec);
    snd_seq_event_t event;
    std::size_t events = 0;
    for (auto _ : state) {
        for (std::uint8_t byte : s) {
            if (snd_midi_event_encode_byte(codec, byte, &event) == 1) ++events;
        }
        benchmark::DoNotOptimize(event);
    }
    snd_midi_event_free(codec);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
    benchmark::DoNotOptimize(events);
}
BENCHMARK(BM_ALSAMIDIEventEncodeByte);

} // namespace
