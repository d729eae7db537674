// From bytes arriving at korvel's "Push3 MCU" destination to the Mackie model's changes reaching
// the bridge's callback on the real work queue thread: the MIDI thread's hand-off, the queue's
// wake-up and the model's handling, measured per message (median and 99th percentile).

#include "app/logic/LogicIO.h"
#include "app/runtime/AsioWorkQueue.h"
#include "io/midi/InProcessMIDIService.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using namespace korvel;
using SteadyClock = std::chrono::steady_clock;

void BM_LogicIOMackieInputToQueue(benchmark::State& state) {
    auto service = std::make_shared<InProcessMIDIService>();
    MIDIClient client(service, "korvel");
    AsioWorkQueue queue("korvel.bridge");
    std::shared_ptr<LogicIO> logic = LogicIO::create(client, queue);
    std::atomic<SteadyClock::rep> handled{0};
    logic->onMCUChanges = [&](const std::vector<MCUModel::Change>&) {
        handled.store(SteadyClock::now().time_since_epoch().count(), std::memory_order_release);
    };
    queue.runSync([&] { logic->start(); });
    const MIDIRef mcu = *service->findDestination("Push3 MCU");
    const Bytes lcdWrite{0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 'K', 'i', 'c', 'k', 0xF7};

    std::vector<double> nanoseconds;
    nanoseconds.reserve(1 << 20);
    for (auto _ : state) {
        handled.store(0);
        const SteadyClock::time_point start = SteadyClock::now();
        service->sendTo(mcu, lcdWrite);
        SteadyClock::rep at;
        while ((at = handled.load(std::memory_order_acquire)) == 0) {
        }
        if (nanoseconds.size() < nanoseconds.capacity())
            nanoseconds.push_back(
                std::chrono::duration<double, std::nano>(SteadyClock::duration(at) - start.time_since_epoch())
                    .count());
        service->clearReceived(mcu);
    }
    std::sort(nanoseconds.begin(), nanoseconds.end());
    if (nanoseconds.empty()) return;
    state.counters["median_ns"] = nanoseconds[nanoseconds.size() / 2];
    state.counters["p99_ns"] = nanoseconds[nanoseconds.size() * 99 / 100];
}
BENCHMARK(BM_LogicIOMackieInputToQueue);

} // namespace
