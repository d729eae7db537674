#include "app/logic/LogicIO.h"

#include "app/log/Log.h"

#include <algorithm>

namespace korvel {

namespace {

void trace(std::string_view marker, const MIDIMessage& message) {
    if (Log::midiTrace) Log::midi(std::string(marker) + message.hexString());
}

} // namespace

std::shared_ptr<LogicIO> LogicIO::create(MIDIClient& client, WorkQueue& queue) {
    return std::shared_ptr<LogicIO>(new LogicIO(client, queue));
}

LogicIO::LogicIO(MIDIClient& client, WorkQueue& queue) : client_(client), queue_(queue) {}

LogicIO::~LogicIO() {
    announceTimer_.cancel();
}

void LogicIO::start() {
    mcuSrc_ = createSource(endpoints[0]);
    createDestination(endpoints[1], &LogicIO::receiveMCU);
    lpSrc_ = createSource(endpoints[2]);
    createDestination(endpoints[3], &LogicIO::receiveLaunchpad);
    keysSrc_ = createSource(endpoints[4]);
    commandsSrc_ = createSource(endpoints[5]);
    createDestination(endpoints[6], &LogicIO::receiveClock);

    scheduleAnnounce(announceDelay);
    Log::info("virtual ports created: Push3 MCU, LPProMK3 DAW, Push 3 Keys, Push 3 Commands, Push 3 Clock");

    if (enableTestPort) {
        createDestination(endpoints[7], &LogicIO::receiveTestInput);
        Log::info("test input port enabled: send Push-format MIDI to \"Push 3 Test Input\"");
    }
}

MIDIRef LogicIO::createSource(const Endpoint& endpoint) {
    return client_.createVirtualSource(std::string(endpoint.name), endpoint.uniqueID,
                                       std::string(endpoint.model), std::string(endpoint.manufacturer));
}

MIDIRef LogicIO::createDestination(const Endpoint& endpoint,
                                   void (LogicIO::*receive)(const std::vector<MIDIMessage>&)) {
    // Called on a platform MIDI thread: hand the batch to the work queue and nothing more.
    std::weak_ptr<LogicIO> weak = weak_from_this();
    const InputHandoff handoff(queue_, std::string(endpoint.name), InputHandoff::defaultLimit, inputByteLimit);
    auto handler = [weak, handoff, receive](std::vector<MIDIMessage> batch) {
        const std::size_t bytes = heldBytes(batch);
        handoff.post(
            [weak, receive, batch = std::move(batch)] {
                if (auto self = weak.lock()) ((*self).*receive)(batch);
            },
            bytes);
    };
    return client_.createVirtualDestination(std::string(endpoint.name), endpoint.uniqueID,
                                            std::string(endpoint.model), std::move(handler));
}

void LogicIO::receiveMCU(const std::vector<MIDIMessage>& batch) {
    std::vector<MCUModel::Change> changes;
    for (const MIDIMessage& message : batch) {
        trace("logic→mcu ", message);
        MCUModel::Result result = mcu_.handle(message, queue_.clock().now());
        changes.insert(changes.end(), result.changes.begin(), result.changes.end());
        for (const Bytes& reply : result.replies)
            client_.emit(reply, mcuSrc_);
    }
    if (!changes.empty() && onMCUChanges) onMCUChanges(changes);
}

void LogicIO::receiveLaunchpad(const std::vector<MIDIMessage>& batch) {
    std::vector<LaunchpadModel::Change> changes;
    for (const MIDIMessage& message : batch) {
        trace("logic→lp  ", message);
        LaunchpadModel::Result result = launchpad_.handle(message, queue_.clock().now());
        changes.insert(changes.end(), result.changes.begin(), result.changes.end());
        for (const Bytes& reply : result.replies)
            client_.emit(reply, lpSrc_);
    }
    if (!changes.empty() && onLaunchpadChanges) onLaunchpadChanges(changes);
}

void LogicIO::receiveClock(const std::vector<MIDIMessage>& batch) {
    for (const MIDIMessage& message : batch)
        if (const auto* realtime = message.as<MIDIMessage::Realtime>(); realtime && onClock)
            onClock(realtime->status);
}

void LogicIO::receiveTestInput(const std::vector<MIDIMessage>& batch) {
    if (onTestInput) onTestInput(batch);
}

void LogicIO::scheduleAnnounce(Duration delay) {
    std::weak_ptr<LogicIO> weak = weak_from_this();
    announceTimer_.replace(queue_.postAfter(delay, [weak] {
        if (auto self = weak.lock()) self->announce();
    }));
}

void LogicIO::announce() {
    const auto& last = mcu_.lastHostActivity();
    const TimePoint now = queue_.clock().now();
    const bool hostTalking = mcu_.connected() && last && now - *last <= hostSilenceLimit;
    if (!hostTalking) {
        mcu_.hostWentSilent();
        client_.emit(mcu_.hostConnectionOffer(), mcuSrc_);
        scheduleAnnounce(announcePeriod);
        return;
    }
    // While Logic talks there is nothing to offer: the firings up to the first one at which it
    // would have been silent too long are skipped rather than woken for.
    const Duration untilSilent = *last + hostSilenceLimit - now;
    scheduleAnnounce(announcePeriod * (untilSilent / announcePeriod + 1));
}

// The replies of the emulated surfaces and the announce are not traced; of korvel's own
// messages, those to the two surfaces are.
const LogicIO::Outlet LogicIO::mcuOutlet{&LogicIO::mcuSrc_, "mcu→logic "};
const LogicIO::Outlet LogicIO::launchpadOutlet{&LogicIO::lpSrc_, "lp→logic  "};
const LogicIO::Outlet LogicIO::keysOutlet{&LogicIO::keysSrc_, ""};
const LogicIO::Outlet LogicIO::commandsOutlet{&LogicIO::commandsSrc_, ""};

void LogicIO::send(const Outlet& outlet, const std::vector<MIDIMessage>& messages) {
    if (messages.empty()) return;
    if (Log::midiTrace && !outlet.trace.empty())
        for (const MIDIMessage& message : messages)
            trace(outlet.trace, message);
    client_.emit(messages, this->*outlet.source);
}

void LogicIO::sendMCU(const std::vector<MIDIMessage>& messages) {
    send(mcuOutlet, messages);
}

void LogicIO::mcuPress(MCUModel::Button button) {
    send(mcuOutlet, MCUModel::press(button));
}

void LogicIO::sendLaunchpad(const std::vector<MIDIMessage>& messages) {
    send(launchpadOutlet, messages);
}

void LogicIO::sendLaunchpadButton(std::uint8_t cc, bool pressed) {
    send(launchpadOutlet, {MIDIMessage::controlChange(0, cc, pressed ? 127 : 0)});
}

void LogicIO::sendKeys(const std::vector<MIDIMessage>& messages) {
    send(keysOutlet, messages);
}

void LogicIO::sendCommand(std::uint8_t cc) {
    send(commandsOutlet, {MIDIMessage::controlChange(commandChannel, cc, 127),
                          MIDIMessage::controlChange(commandChannel, cc, 0)});
}

void LogicIO::sendCommandRelative(std::uint8_t cc, int delta) {
    if (delta == 0) return;
    const int value = delta > 0 ? std::min(delta, 63) : 128 + std::max(delta, -63);
    send(commandsOutlet, {MIDIMessage::controlChange(commandChannel, cc, static_cast<std::uint8_t>(value))});
}

} // namespace korvel
