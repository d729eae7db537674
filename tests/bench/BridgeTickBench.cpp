// The controller's costs on the whole object graph (bridge, Push link, Logic ports, MIDI client on
// the in-process service, a simulated Push and Logic): a tick in which nothing changed, a tick
// that recomposes every LED and rebuilds the page after Logic changed everything, and the way
// from a Push encoder step to the Mackie bytes leaving for Logic on the real work queue thread.
// Each iteration is timed on its own so that the median and the 99th percentile are reported.

#include "app/bridge/Bridge.h"
#include "app/runtime/AsioWorkQueue.h"
#include "app/runtime/ManualWorkQueue.h"
#include "core/push/PushControl.h"
#include "tests/app/support/SimulatedLogic.h"
#include "tests/app/support/SimulatedPush.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace korvel;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

/// Keeps the last page only: what the display loop would take.
struct LastScreen : ScreenSink {
    void setModel(ScreenModel model) override { last = std::move(model); }
    ScreenModel last;
};

class Samples {
public:
    Samples() { nanoseconds_.reserve(1 << 20); }
    void add(SteadyClock::duration d) {
        if (nanoseconds_.size() < nanoseconds_.capacity())
            nanoseconds_.push_back(std::chrono::duration<double, std::nano>(d).count());
    }
    void report(benchmark::State& state) {
        if (nanoseconds_.empty()) return;
        std::sort(nanoseconds_.begin(), nanoseconds_.end());
        state.counters["median_ns"] = nanoseconds_[nanoseconds_.size() / 2];
        state.counters["p99_ns"] = nanoseconds_[nanoseconds_.size() * 99 / 100];
    }

private:
    std::vector<double> nanoseconds_;
};

/// The program's graph on virtual time, started, with the Push set up and Logic connected.
struct Graph {
    Graph() {
        bridge->start();
        settle();
        logicApp.handshake();
        // Past the Push's set-up after connecting and Logic's start-up probe.
        for (int i = 0; i < 500; ++i) {
            queue.advance(10ms);
            settle();
        }
        forget();
    }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            queue.runPending();
            pushDevice.pump();
            logicApp.pump();
        }
        queue.runPending();
    }
    /// What the service recorded, so that memory stays flat over millions of iterations.
    void forget() {
        service->clearReceived(pushDevice.ports().userDestination);
        service->clearReceived(pushDevice.ports().userSource);
        for (const char* port : {"Push3 MCU", "LPProMK3 DAW", "Push 3 Keys"})
            logicApp.clear(port);
        service->clearReceived(*service->findDestination("Push3 MCU"));
        service->clearReceived(*service->findDestination("LPProMK3 DAW"));
    }
    std::size_t sentToPush() const { return service->receivedPackets(pushDevice.ports().userDestination).size(); }

    std::shared_ptr<InProcessMIDIService> service = std::make_shared<InProcessMIDIService>();
    MIDIClient client{service, "korvel"};
    ManualWorkQueue queue;
    LastScreen screen;
    std::shared_ptr<PushDeviceIO> device = PushDeviceIO::create(client, queue, nullptr);
    std::shared_ptr<LogicIO> logicIO = LogicIO::create(client, queue);
    testing::SimulatedPush pushDevice{*service};
    testing::SimulatedLogic logicApp{*service};
    std::shared_ptr<Bridge> bridge = Bridge::create(client, *device, *logicIO, queue, &screen);
};

void BM_BridgeTickIdle(benchmark::State& state) {
    Graph g;
    g.bridge->onTick();
    const std::size_t before = g.sentToPush();
    Samples samples;
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        g.bridge->onTick();
        samples.add(SteadyClock::now() - start);
    }
    samples.report(state);
    // Nothing changed, so nothing may have gone to the Push.
    state.counters["sent_to_push"] = static_cast<double>(g.sentToPush() - before);
}
BENCHMARK(BM_BridgeTickIdle);

// What Logic sends in one of two states: track names (or none), meters, faders and V-Pot rings.
Bytes logicMixer(bool named) {
    Bytes bytes{0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00};
    static const std::array<std::string, 8> names{"Kick", "Snare", "Hats", "Bass", "Keys", "Pad", "Lead", "Vox"};
    for (const std::string& name : names) {
        std::string cell = named ? name : std::string();
        cell.resize(7, ' ');
        bytes.insert(bytes.end(), cell.begin(), cell.end());
    }
    bytes.push_back(0xF7);
    for (std::uint8_t strip = 0; strip < 8; ++strip) {
        bytes.insert(bytes.end(), {0xD0, static_cast<std::uint8_t>(strip << 4 | (named ? 12 : 3))});
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(0xE0 | strip), 0x00, std::uint8_t(named ? 0x60 : 0x20)});
        bytes.insert(bytes.end(), {0xB0, static_cast<std::uint8_t>(0x30 + strip), std::uint8_t(named ? 0x16 : 0x03)});
    }
    return bytes;
}

// Every Live Loops cell in one Launchpad colour.
Bytes logicCells(std::uint8_t color) {
    Bytes bytes;
    for (std::uint8_t row = 0; row < 8; ++row)
        for (std::uint8_t column = 0; column < 8; ++column)
            bytes.insert(bytes.end(), {0x90, LaunchpadModel::padNote(column, row), color});
    return bytes;
}

// Logic changes everything the tick shows: every track name (named strips light their screen
// buttons), meters, faders and V-Pot rings, and, with the pads in session mode, the colour of
// every Live Loops cell, so that every pad and screen button LED goes out again.
void BM_BridgeTickEverythingChanged(benchmark::State& state) {
    Graph g;
    g.pushDevice.play(MIDIMessage::controlChange(0, rawValue(PushButton::session), 127).bytes());
    g.pushDevice.play(MIDIMessage::controlChange(0, rawValue(PushButton::session), 0).bytes());
    g.settle();
    const std::array<Bytes, 2> mixers{logicMixer(true), logicMixer(false)};
    const std::array<Bytes, 2> cells{logicCells(5), logicCells(21)};
    Samples samples;
    std::size_t sent = 0, n = 0;
    for (auto _ : state) {
        const std::size_t which = ++n & 1;
        g.logicApp.sendMCU(mixers[which]);
        g.logicApp.sendLaunchpad(cells[which]);
        g.queue.runPending();
        const std::size_t before = g.sentToPush();

        const auto start = SteadyClock::now();
        g.bridge->onTick();
        samples.add(SteadyClock::now() - start);

        state.PauseTiming();
        sent += g.sentToPush() - before;
        g.forget();
        state.ResumeTiming();
    }
    samples.report(state);
    state.counters["sent_to_push_per_tick"] =
        benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BridgeTickEverythingChanged);

// From the bytes of a track encoder step arriving from the Push to the fader's pitch bend
// leaving "Push3 MCU", with the bridge on its own work queue thread (its 30 Hz tick included).
void BM_BridgePushEncoderToMackie(benchmark::State& state) {
    auto service = std::make_shared<InProcessMIDIService>();
    MIDIClient client(service, "korvel");
    AsioWorkQueue queue("korvel.bridge");
    std::shared_ptr<PushDeviceIO> device = PushDeviceIO::create(client, queue, nullptr);
    std::shared_ptr<LogicIO> logicIO = LogicIO::create(client, queue);
    testing::SimulatedPush pushDevice{*service};
    std::shared_ptr<Bridge> bridge = Bridge::create(client, *device, *logicIO, queue, nullptr);
    queue.runSync([&] { bridge->start(); });
    bool connected = false;
    while (!connected) {
        pushDevice.pump();
        queue.runSync([&] { connected = device->isConnected(); });
        std::this_thread::sleep_for(1ms);
    }

    // Logic's end of the surface: its handler runs on the queue thread as the bytes are emitted.
    MIDIClient logicClient(service, "Logic Pro");
    const MIDIRef mcu = *service->findSource("Push3 MCU");
    std::atomic<SteadyClock::rep> emitted{0};
    logicClient.connect(mcu, [&](std::vector<MIDIMessage> messages) {
        for (const MIDIMessage& m : messages)
            if (m.as<MIDIMessage::PitchBend>())
                emitted.store(SteadyClock::now().time_since_epoch().count(), std::memory_order_release);
    });
    const std::uint8_t encoder = rawValue(PushEncoder::track1);
    const std::array<Bytes, 2> steps{MIDIMessage::controlChange(0, encoder, 0x01).bytes(),
                                     MIDIMessage::controlChange(0, encoder, 0x7F).bytes()};
    Samples samples;
    std::size_t n = 0;
    for (auto _ : state) {
        emitted.store(0);
        const auto start = SteadyClock::now();
        pushDevice.play(steps[++n & 1]);
        SteadyClock::rep at;
        while ((at = emitted.load(std::memory_order_acquire)) == 0) {
            if (SteadyClock::now() - start > 1s) {
                state.SkipWithError("the encoder step never reached Logic");
                break;
            }
        }
        if (at == 0) break;
        samples.add(SteadyClock::duration(at) - start.time_since_epoch());
        service->clearReceived(mcu);
        service->clearReceived(pushDevice.ports().userSource);
        service->clearReceived(pushDevice.ports().userDestination);
    }
    samples.report(state);
    queue.runSync([&] { bridge->shutdown(); });
}
BENCHMARK(BM_BridgePushEncoderToMackie);

} // namespace
