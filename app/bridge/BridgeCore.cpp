// Construction, start-up, the Push connection, screen-mode switching and shutdown.
#include "app/bridge/Bridge.h"

namespace korvel {

// Callbacks are installed here and not in the constructor because weak_from_this gives an empty
// pointer until a shared_ptr owns the object. Every callback would then silently do nothing.
std::shared_ptr<Bridge> Bridge::create(MIDIClient& midi, PushDeviceIO& push, LogicIO& logic, WorkQueue& queue,
                                       ScreenSink* screen, std::optional<std::filesystem::path> settingsPath) {
    std::shared_ptr<Bridge> bridge(new Bridge(midi, push, logic, queue, screen, std::move(settingsPath)));
    bridge->installCallbacks();
    return bridge;
}

// Only stores what it is given and counts the moment of construction as the last Push input.
// Nothing runs until one of the start methods is called.
Bridge::Bridge(MIDIClient& midi, PushDeviceIO& push, LogicIO& logic, WorkQueue& queue, ScreenSink* screen,
               std::optional<std::filesystem::path> settingsPath)
    : queue(queue), midi(midi), push(push), logic(logic), lastPushInput(queue.clock().now()), screen_(screen),
      settingsKeeper_(std::move(settingsPath)) {}

void Bridge::installCallbacks() {
    // The links outlive nothing here, but a callback must never reach a bridge that is gone.
    const std::weak_ptr<Bridge> weak = weak_from_this();
    // Locking also keeps the bridge alive until the handler returns. The callbacks below follow
    // the same pattern.
    push.onEvent = [weak](const PushEvent& e) {
        if (auto b = weak.lock()) b->handle(e);
    };
    push.onConnected = [weak] {
        if (auto b = weak.lock()) b->onPushConnected();
    };
    push.onSetUp = [weak] {
        if (auto b = weak.lock()) b->onPushSetUp();
    };
    push.onSysex = [weak](const Bytes& bytes) {
        if (auto b = weak.lock()) b->handlePushSysex(bytes);
    };
    logic.onMCUChanges = [weak](const std::vector<MCUModel::Change>& changes) {
        if (auto b = weak.lock()) b->onMCU(changes);
    };
    logic.onLaunchpadChanges = [weak](const std::vector<LaunchpadModel::Change>& changes) {
        if (auto b = weak.lock()) b->onLaunchpad(changes);
    };
    logic.onClock = [weak](std::uint8_t status) {
        if (auto b = weak.lock()) b->onClock(status);
    };
}

// Runs a member function once after the delay, unless the bridge is gone by then. The caller keeps
// the returned handle if it wants to cancel the work.
TimerHandle Bridge::later(Duration delay, void (Bridge::*method)()) {
    const std::weak_ptr<Bridge> weak = weak_from_this();
    return queue.postAfter(delay, [weak, method] {
        if (auto b = weak.lock()) ((*b).*method)();
    });
}

// Settings are loaded before the links start, so a Push that connects at once is already given the
// user's values.
void Bridge::start() {
    loadSettings();
    push.start();
    logic.start();
    startWork();
}

// For links that are already running: the same as start, but without starting them again.
void Bridge::startOnRunningLinks() {
    loadSettings();
    startWork();
}

void Bridge::startWork() {
    const std::weak_ptr<Bridge> weak = weak_from_this();
    tick.replace(queue.repeating(Duration::zero(), tickPeriod, [weak] {
        if (auto b = weak.lock()) b->onTick();
    }));
    // The pages the user was on are not restored: every run begins on the mixer.
    screenMode = ScreenMode::mix;
    overlay = Overlay::none;
    reconcileAssignment(true);
}

void Bridge::onPushConnected() {
    for (const Bytes& message : setup_.brightnessMessages())
        push.send(message);
    // The pads play by the user's settings until the link's set-up puts its defaults in.
    sendPadSettings();
    // Kept in a member so that retire and shutdown can cancel a restore that is still waiting.
    audioRestoreWork_.replace(later(AudioInterface::restoreDelay, &Bridge::applyStoredAudioSettings));
}

// Sends the pad settings a second time, over the defaults that the set-up has just written.
void Bridge::onPushSetUp() {
    sendPadSettings();
}

void Bridge::sendPadSettings() {
    push.send(notePads_.aftertouchSysex());
    push.send(notePads_.touchStripSysex());
}

void Bridge::setScreenMode(ScreenMode mode) {
    screenMode = mode;
    overlay = Overlay::none;
    if (mode == ScreenMode::device) {
        std::optional<std::string> selectedTrack;
        // Takes the first selected strip of the eight in view. If none is selected, the device
        // page opens without a track name.
        for (int strip = 0; strip < 8; ++strip) {
            if (logic.mcu().selected(strip)) {
                selectedTrack = mixer_.trackNames()[static_cast<std::size_t>(strip)];
                break;
            }
        }
        devicePage_.opened(selectedTrack);
    }
    reconcileAssignment(true);
}

// Cancels the bridge's pending work but leaves the links running, ends no notes and saves nothing,
// unlike shutdown.
void Bridge::retire() {
    for (TimerHandle* work : {&tick, &repeatTimer_, &saveWork_, &audioRestoreWork_, &probeWork_, &startupProbe_})
        work->cancel();
    for (auto& [strip, work] : faderRelease_)
        work.cancel();
    for (auto& [strip, work] : stripHoldTimers_)
        work.cancel();
}

// Timers stop first, so that note repeat cannot start a new note once all notes are ended. The
// Push is closed after that, and changed settings are saved last.
void Bridge::shutdown() {
    tick.cancel();
    audioRestoreWork_.cancel();
    repeatTimer_.cancel();
    repeatTimer_ = TimerHandle();
    allNotesOff();
    push.shutdown();
    saveIfChanged();
}

} // namespace korvel
