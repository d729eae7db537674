// The whole controller on virtual time, played by a fuzzed user on the Push and a fuzzed Logic:
// the bridge with its Push link and Logic ports on the in-process MIDI service, against the
// simulated Push and Logic of the scenario tests. Besides crashes and sanitizer reports it
// fails on any repeating work scheduled with a period that is not positive, which on the
// program's queue would be raised and warned about instead of caught.
//
// The object graph is built once: bringing the Push link up costs more than most inputs. After
// each input a reset puts it back where every input starts (a new bridge on the links, which
// stay connected), and the target fails when what the next input would meet differs from what
// the first one met, so that every finding replays from its input alone.

#include "app/bridge/Bridge.h"
#include "app/runtime/ManualWorkQueue.h"
#include "tests/app/shell/TempFolder.h"
#include "tests/app/support/SimulatedLogic.h"
#include "tests/app/support/SimulatedPush.h"
#include "tests/fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <filesystem>
#include <string>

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

struct LastScreen : ScreenSink {
    void setModel(ScreenModel model) override { last = std::move(model); }
    ScreenModel last;
};

/// What an input meets at its start, as far as the controller's behaviour can tell.
struct Snapshot {
    std::size_t pendingWork = 0;
    Duration intoCycle{};
    Settings settings;
    ScreenModel page;
    LEDFrame leds;
    std::vector<std::optional<RGB>> palette;
    std::optional<PushSysex::Identity> identity;
    std::optional<PushMIDIMode> pushMode;
    std::size_t sentToPushByAnIdleTick = 0, sentToLogicByAnIdleTick = 0;

    /// The first part that differs from `other`, or null when none does.
    const char* differenceFrom(const Snapshot& o) const {
        if (pendingWork != o.pendingWork) return "pending work";
        if (intoCycle != o.intoCycle) return "the timers' phase";
        if (settings != o.settings) return "the settings";
        if (!(page == o.page)) return "the page";
        if (leds != o.leds) return "the LEDs wanted";
        if (palette != o.palette) return "the palette";
        if (identity != o.identity) return "the Push's identity";
        if (pushMode != o.pushMode) return "the Push's mode";
        if (sentToPushByAnIdleTick != o.sentToPushByAnIdleTick) return "what an idle frame sends to the Push";
        if (sentToLogicByAnIdleTick != o.sentToLogicByAnIdleTick) return "what an idle frame sends to Logic";
        return nullptr;
    }
};

/// The object graph of the scenario tests, in the same order, with the Push connected and set up.
struct Scene {
    explicit Scene(const std::filesystem::path& settingsPath) : settingsPath(settingsPath) {
        bridge->start();
        settle();
        run(bringUp);
        reset();
    }

    /// Runs what is due now, with both simulated ends answering until nothing more happens.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            queue.queue.runPending();
            // With no packet kept since the ends last read, they have nothing to answer, and
            // the rounds left would change nothing: most frames send nothing.
            if (service->packetsKept() == readUpTo) break;
            readUpTo = service->packetsKept();
            pushDevice.pump();
            logicApp->pump();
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

    /// Back to the start of an input: a new bridge on links and ends without the last input's state.
    void reset() {
        bridge->retire();
        bridge.reset(); // work it left behind (a button's release) finds no bridge when it runs
        // Bytes the input left unfinished must not begin the next input's messages: F7 ends a
        // system-exclusive message, a second one clears the running status.
        const Bytes endOfAnything{0xF7, 0xF7};
        pushDevice.play(endOfAnything);
        logicApp->sendMCU(endOfAnything);
        logicApp->sendLaunchpad(endOfAnything);
        pushDevice.play(testing::SimulatedPush::identityReply()); // an input may have sent another
        // A whole cycle lets that work run out; the link's poll and the Mackie announce repeat
        // every 1 s and 2 s, and their phase becomes the first input's again.
        const Duration intoCycle = (queue.clock().now() - ManualClock::defaultStart) % cycle;
        queue.queue.advance(cycle + (bringUp - intoCycle + cycle) % cycle);
        settle();

        std::error_code ignored;
        std::filesystem::remove(settingsPath, ignored);
        logicIO->mcu() = MCUModel{};
        logicIO->launchpad() = LaunchpadModel{};
        device->forgetFrames();
        pushDevice.answersIdentity = true;
        pushDevice.forgetMessages();
        for (MIDIRef endpoint : service->sources())
            service->clearReceived(endpoint);
        for (MIDIRef endpoint : service->destinations())
            service->clearReceived(endpoint);
        logicApp.emplace(*service);

        bridge = Bridge::create(client, *device, *logicIO, queue, &screen, settingsPath);
        bridge->startOnRunningLinks();
        settle();
    }

    /// The state an input starts from; lets one idle frame pass, counting what it sends.
    Snapshot snapshot() {
        Snapshot s;
        s.pendingWork = queue.queue.pendingCount();
        s.intoCycle = (queue.clock().now() - ManualClock::defaultStart) % cycle;
        s.settings = bridge->currentSettings();
        s.page = screen.last;
        s.leds = device->shown();
        for (int slot = PaletteAllocator::firstSlot; slot <= PaletteAllocator::lastSlot; ++slot)
            s.palette.push_back(device->palette().installed(static_cast<std::uint8_t>(slot)));
        s.identity = device->identity();
        s.pushMode = pushDevice.mode();
        const auto toPush = [this] { return service->receivedPackets(pushDevice.ports().userDestination).size(); };
        const auto toLogic = [this] {
            std::size_t n = 0;
            for (MIDIRef from : {logicIO->mcuSrc(), logicIO->lpSrc(), logicIO->keysSrc(), logicIO->commandsSrc()})
                n += service->receivedPackets(from).size();
            return n;
        };
        const std::size_t pushBefore = toPush(), logicBefore = toLogic();
        run(Bridge::tickPeriod);
        s.sentToPushByAnIdleTick = toPush() - pushBefore;
        s.sentToLogicByAnIdleTick = toLogic() - logicBefore;
        return s;
    }

    // The Push connects at once and is set up 0.4 s later; its settings follow by 0.6 s.
    static constexpr Duration bringUp = 1s;
    static constexpr Duration cycle = 2s;

    std::filesystem::path settingsPath;
    std::size_t readUpTo = 0; // packets kept when the ends last read
    std::shared_ptr<InProcessMIDIService> service = std::make_shared<InProcessMIDIService>();
    MIDIClient client{service, "korvel"};
    CheckedQueue queue;
    LastScreen screen;
    std::shared_ptr<PushDeviceIO> device = PushDeviceIO::create(client, queue, nullptr);
    std::shared_ptr<LogicIO> logicIO = LogicIO::create(client, queue);
    testing::SimulatedPush pushDevice{*service};
    std::optional<testing::SimulatedLogic> logicApp{std::in_place, *service};
    std::shared_ptr<Bridge> bridge = Bridge::create(client, *device, *logicIO, queue, &screen, settingsPath);
};

// Virtual time one input may cover: long enough for notifications, probes and restores to
// run out, short enough that an input stays quick.
constexpr Duration maxVirtualTime = 10s;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TempFolder folder;
    // Never destroyed: the links and ends live for the whole run, as in the program.
    static Scene& scene = *new Scene(folder.path() / "config.json");
    static const Snapshot start = scene.snapshot();

    FuzzedDataProvider input(data, size);
    Duration elapsed{};
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0: // the user plays the Push: any bytes, cut anywhere
            scene.pushDevice.play(input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(1, 12)));
            break;
        case 1: scene.logicApp->sendMCU(input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(1, 64))); break;
        case 2:
            scene.logicApp->sendLaunchpad(input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(1, 64)));
            break;
        case 3: scene.logicApp->handshake(); break;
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
    scene.reset();
    if (const char* left = scene.snapshot().differenceFrom(start)) {
        const std::string finding = std::string("the reset left state of the last input behind: ") + left;
        fuzz::require(false, finding.c_str());
    }
    return 0;
}
