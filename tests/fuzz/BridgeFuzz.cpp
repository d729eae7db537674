// The whole controller on virtual time, played by a fuzzed user on the Push and a fuzzed Logic:
// the bridge with its Push link and Logic ports on the in-process MIDI service, against the
// simulated Push and Logic of the scenario tests. Besides crashes and sanitizer reports it
// fails on any repeating work scheduled with a period that is not positive, which on the
// program's queue would be raised and warned about instead of caught.

#include "app/bridge/Bridge.h"
#include "app/runtime/ManualWorkQueue.h"
#include "tests/app/shell/TempFolder.h"
#include "tests/app/support/SimulatedLogic.h"
#include "tests/app/support/SimulatedPush.h"
#include "tests/fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <filesystem>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

/// The manual queue, refusing repeating work without a positive period.
class CheckedQueue final : public WorkQueue {
public:
    void post(Task task) override { queue.post(std::move(task)); }
    TimerHandle postAfter(Duration delay, Task task) override { return queue.postAfter(delay, std::move(task)); }
    TimerHandle repeating(Duration firstDelay, Duration period, Task task) override {
        fuzz::require(period > Duration::zero(), "repeating work with a period that is not positive");
        return queue.repeating(firstDelay, period, std::move(task));
    }
    void runSync(Task task) override { queue.runSync(std::move(task)); }
    const Clock& clock() const override { return queue.clock(); }

    ManualWorkQueue queue;
};

struct CountingScreen : ScreenSink {
    void setModel(ScreenModel) override { ++pages; }
    std::size_t pages = 0;
};

/// The object graph of the scenario tests, in the same order.
struct Scene {
    explicit Scene(const std::filesystem::path& settingsPath) : settingsPath(settingsPath) {}

    /// Runs what is due now, with both simulated ends answering until nothing more happens.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            queue.queue.runPending();
            pushDevice.pump();
            logicApp.pump();
        }
        queue.queue.runPending();
    }
    /// Lets virtual time pass a display frame at a time, the simulated ends answering after each.
    void run(Duration total) {
        for (Duration t{}; t < total; t += Bridge::tickPeriod) {
            queue.queue.advance(std::min<Duration>(Bridge::tickPeriod, total - t));
            settle();
        }
    }

    std::filesystem::path settingsPath;
    std::shared_ptr<InProcessMIDIService> service = std::make_shared<InProcessMIDIService>();
    MIDIClient client{service, "korvel"};
    CheckedQueue queue;
    CountingScreen screen;
    std::shared_ptr<PushDeviceIO> device = PushDeviceIO::create(client, queue, nullptr);
    std::shared_ptr<LogicIO> logicIO = LogicIO::create(client, queue);
    testing::SimulatedPush pushDevice{*service};
    testing::SimulatedLogic logicApp{*service};
    std::shared_ptr<Bridge> bridge = Bridge::create(client, *device, *logicIO, queue, &screen, settingsPath);
};

// Virtual time one input may cover: long enough for notifications, probes and restores to
// run out, short enough that an input stays quick (the simulated ends reread all they received).
constexpr Duration maxVirtualTime = 10s;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TempFolder folder;
    const std::filesystem::path settingsPath = folder.path() / "config.json";
    std::error_code ignored;
    std::filesystem::remove(settingsPath, ignored); // each input starts from no settings

    FuzzedDataProvider input(data, size);
    Scene scene(settingsPath);
    scene.bridge->start();
    scene.settle();

    Duration elapsed{};
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0: // the user plays the Push: any bytes, cut anywhere
            scene.pushDevice.play(input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(1, 12)));
            break;
        case 1: scene.logicApp.sendMCU(input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(1, 64))); break;
        case 2:
            scene.logicApp.sendLaunchpad(input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(1, 64)));
            break;
        case 3: scene.logicApp.handshake(); break;
        case 4: {
            const Duration step = std::chrono::milliseconds(input.ConsumeIntegralInRange(0, 1500));
            if (elapsed + step > maxVirtualTime) break;
            elapsed += step;
            scene.run(step);
            break;
        }
        default: scene.pushDevice.answersIdentity = !scene.pushDevice.answersIdentity; break;
        }
        scene.settle();
    }
    scene.run(100ms);
    scene.bridge->shutdown();
    scene.settle();
    return 0;
}
