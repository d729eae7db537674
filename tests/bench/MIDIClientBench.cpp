// The in-process receive path: from bytes arriving at a source (or at one of korvel's virtual
// destinations) to the handler running with the parsed messages. Each iteration is timed on its
// own so that the median and the 99th percentile can be reported, not just the mean.

#include "io/midi/InProcessMIDIService.h"
#include "io/midi/MIDIClient.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using korvel::Bytes;
using korvel::MIDIClient;
using korvel::MIDIMessage;
using Clock = std::chrono::steady_clock;

Bytes sysexOf(std::size_t size) {
    Bytes bytes(size, 0x2A);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

// Runs the play that `setup` returns once per iteration and reports how long it took until the
// handler ran. The plays forget what the service recorded after the handler has run (untimed),
// so that memory stays flat over millions of iterations.
template <class Setup> void measure(benchmark::State& state, Setup setup) {
    auto service = std::make_shared<korvel::InProcessMIDIService>();
    MIDIClient client(service, "korvel");
    Clock::time_point handled;
    std::size_t messages = 0;
    auto play = setup(*service, client, [&](std::vector<MIDIMessage> batch) {
        handled = Clock::now();
        messages += batch.size();
    });
    std::vector<double> nanoseconds;
    nanoseconds.reserve(1 << 20);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        play();
        if (nanoseconds.size() < nanoseconds.capacity()) {
            nanoseconds.push_back(std::chrono::duration<double, std::nano>(handled - start).count());
        }
    }
    benchmark::DoNotOptimize(messages);
    if (nanoseconds.empty()) return;
    std::sort(nanoseconds.begin(), nanoseconds.end());
    state.counters["median_ns"] = nanoseconds[nanoseconds.size() / 2];
    state.counters["p99_ns"] = nanoseconds[nanoseconds.size() * 99 / 100];
}

void BM_MIDIClientSourceNoteOn(benchmark::State& state) {
    measure(state,
            [](korvel::InProcessMIDIService& service, MIDIClient& client, MIDIClient::Handler handler) {
                const korvel::MIDIRef push = service.createSource("Ableton Push 3 User Port");
                client.connect(push, std::move(handler));
                return [&service, push] {
                    service.emitFrom(push, Bytes{0x90, 0x3C, 0x7F});
                    service.clearReceived(push);
                };
            });
}
BENCHMARK(BM_MIDIClientSourceNoteOn);

void BM_MIDIClientSourceSysex600(benchmark::State& state) {
    measure(state,
            [](korvel::InProcessMIDIService& service, MIDIClient& client, MIDIClient::Handler handler) {
                const korvel::MIDIRef push = service.createSource("Ableton Push 3 User Port");
                client.connect(push, std::move(handler));
                const Bytes sysex = sysexOf(600);
                // In packets as korvel itself would send it: 256, 256, 88.
                std::vector<Bytes> packets{Bytes(sysex.begin(), sysex.begin() + 256),
                                           Bytes(sysex.begin() + 256, sysex.begin() + 512),
                                           Bytes(sysex.begin() + 512, sysex.end())};
                return [&service, push, packets] {
                    service.emitFrom(push, packets);
                    service.clearReceived(push);
                };
            });
}
BENCHMARK(BM_MIDIClientSourceSysex600);

void BM_MIDIClientDestinationLCDWrite(benchmark::State& state) {
    measure(state, [](korvel::InProcessMIDIService& service, MIDIClient& client,
                      MIDIClient::Handler handler) {
        const korvel::MIDIRef mcu =
            client.createVirtualDestination("Push3 MCU", 905002, "Mackie Control", std::move(handler));
        // A Mackie Control LCD write of seven characters, as a DAW sends them by the hundred.
        const Bytes lcd{0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 'V', 'o', 'c', 'a', 'l', 's', ' ', 0xF7};
        return [&service, mcu, lcd] {
            service.sendTo(mcu, lcd);
            service.clearReceived(mcu);
        };
    });
}
BENCHMARK(BM_MIDIClientDestinationLCDWrite);

} // namespace
