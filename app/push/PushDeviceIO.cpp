#include "app/push/PushDeviceIO.h"

#include "app/log/Log.h"
#include "core/push/PushPortNames.h"

#include <fmt/format.h>

namespace korvel {

namespace {

void traceOut(const MIDIMessage& message) {
    if (Log::midiTrace) Log::midi("→ push " + message.hexString());
}

} // namespace

std::shared_ptr<PushDeviceIO> PushDeviceIO::create(MIDIClient& client, WorkQueue& queue,
                                                   PushDisplay* display) {
    std::shared_ptr<PushDeviceIO> device(new PushDeviceIO(client, queue, display));
    std::weak_ptr<PushDeviceIO> weak = device;
    // Setup notifications arrive on a platform thread: only hand the check to the queue.
    client.setOnSetupChanged([weak, &queue] {
        queue.post([weak] {
            if (auto self = weak.lock()) self->checkPresence();
        });
    });
    return device;
}

PushDeviceIO::PushDeviceIO(MIDIClient& client, WorkQueue& queue, PushDisplay* display)
    : client_(client), queue_(queue), display_(display) {}

PushDeviceIO::~PushDeviceIO() {
    pollTimer_.cancel();
    postConnectWork_.cancel();
    modeReplyCheck_.cancel();
}

void PushDeviceIO::start() {
    std::weak_ptr<PushDeviceIO> weak = weak_from_this();
    pollTimer_.replace(queue_.repeating(Duration::zero(), pollPeriod, [weak] {
        if (auto self = weak.lock()) self->poll();
    }));
}

void PushDeviceIO::send(const Bytes& bytes) {
    if (handedBack_) return;
    client_.send(bytes, dest_);
}

void PushDeviceIO::passClock(std::uint8_t status) {
    constexpr std::uint8_t timingClock = 0xF8;
    ClockPacer& pacer = status == timingClock ? clockTicks_ : clockOthers_;
    if (pacer.admit(queue_.clock().now())) send(Bytes{status});
}

std::optional<MIDIRef> PushDeviceIO::findUserPort(bool source) const {
    // The exact name first (the device's own jack names), then the numbered Linux form.
    if (auto exact = source ? client_.source(pushUserPortName) : client_.destination(pushUserPortName))
        return exact;
    for (MIDIRef endpoint : source ? client_.sources() : client_.destinations()) {
        if (client_.midiInt(endpoint, MIDIProperty::offline) != 0) continue;
        for (const std::string& name : client_.visibleNames(endpoint))
            if (classifyPushPortName(name) == PushPort::user) return endpoint;
    }
    return std::nullopt;
}

void PushDeviceIO::poll() {
    if (!isConnected_) {
        tryConnect();
        if (!isConnected_) return;
    }
    if (display_ && !noDisplay && !display_->isOpen()) display_->open();

    const TimePoint now = queue_.clock().now();
    if (!identity_ && inquiryRetries_ < maxInquiryRetries && now - lastInquiry_ > inquiryInterval) {
        ++inquiryRetries_;
        lastInquiry_ = now;
        send(Bytes(PushSysex::universalDeviceInquiry.begin(), PushSysex::universalDeviceInquiry.end()));
    }
    // Connected, identified or given up on: nothing is left to poll for until the Push goes
    // (the display loop retries its own opens). The presence check starts the poll again.
    if (identity_ || inquiryRetries_ >= maxInquiryRetries) pollTimer_.cancel();
}

void PushDeviceIO::tryConnect() {
    const auto source = findUserPort(true);
    const auto dest = findUserPort(false);
    if (!source || !dest) return;
    source_ = *source;
    dest_ = *dest;
    liveDest_ = client_.destination(pushLivePortName).value_or(0);
    if (!liveDest_) {
        for (MIDIRef endpoint : client_.destinations()) {
            const auto name = client_.midiString(endpoint, MIDIProperty::displayName);
            if (name && classifyPushPortName(*name) == PushPort::live) {
                liveDest_ = endpoint;
                break;
            }
        }
    }

    // The earlier connection's port goes, so that every message reaches `receive` exactly once
    // and a Push re-plugged all day does not use up the sequencer's ports.
    if (inputPort_) client_.disconnect(inputPort_);
    const std::uint64_t connection = ++connection_;
    std::weak_ptr<PushDeviceIO> weak = weak_from_this();
    inputPort_ =
        client_.connect(source_, [weak, handoff = input_, connection](std::vector<MIDIMessage> messages) {
            handoff.post([weak, connection, messages = std::move(messages)] {
                auto self = weak.lock();
                if (self && self->connection_ == connection) self->receive(messages);
            });
        });
    // Connected without input the link would be deaf for good (no identity, no pads): stay
    // searching, and the next poll tries again.
    if (!inputPort_) {
        if (!listenRefused_) Log::warn("Push 3 User Port cannot be listened to; trying again every second");
        listenRefused_ = true;
        return;
    }
    listenRefused_ = false;

    Log::info("Push 3 User Port connected; switching to User mode");
    modeRetries_ = 0;
    modeGivenUp_ = false;
    inUserMode_ = false;
    sendUserMode();
    send(Bytes(PushSysex::universalDeviceInquiry.begin(), PushSysex::universalDeviceInquiry.end()));
    lastInquiry_ = queue_.clock().now();
    inquiryRetries_ = 0;
    for (int slot = firstSavedSlot; slot <= lastSavedSlot; ++slot)
        send(PushSysex::getPaletteEntry(static_cast<std::uint8_t>(slot)));

    postConnectWork_.replace(queue_.postAfter(postConnectDelay, [weak] {
        if (auto self = weak.lock()) self->postConnectSetup();
    }));
    isConnected_ = true;
    setUp_ = false;
    if (display_ && !noDisplay) display_->open();
    if (onConnected) onConnected();
}

void PushDeviceIO::sendUserMode() {
    send(PushSysex::setMIDIMode(PushMIDIMode::user));
    std::weak_ptr<PushDeviceIO> weak = weak_from_this();
    modeReplyCheck_.replace(queue_.postAfter(modeReplyWait, [weak] {
        auto self = weak.lock();
        if (self && self->isConnected_ && !self->inUserMode_) self->retryUserMode("did not answer the User-mode command");
    }));
}

void PushDeviceIO::takeModeReport(std::uint8_t mode) {
    // The Push reports its mode after every mode command, whoever sent it: a report of another
    // mode means ours was lost or another program has switched it since.
    if (mode == rawValue(PushMIDIMode::user)) {
        modeReplyCheck_.cancel();
        if (!inUserMode_ && modeRetries_ > 0) Log::info("Push 3 is in User mode");
        inUserMode_ = true;
        return;
    }
    inUserMode_ = false;
    if (!isConnected_ || handedBack_) return;
    const auto known = pushMIDIModeFromRaw(mode);
    retryUserMode(known == PushMIDIMode::live   ? "reports Live mode"
                  : known == PushMIDIMode::dual ? "reports Dual mode"
                                                : fmt::format("reports MIDI mode {}", mode));
}

void PushDeviceIO::retryUserMode(const std::string& why) {
    if (modeRetries_ >= maxModeRetries) {
        if (!modeGivenUp_)
            Log::warn(fmt::format("Push 3 {}; no more User-mode commands on this connection, so its "
                                  "pads and buttons may not reach korvel",
                                  why));
        modeGivenUp_ = true;
        return;
    }
    ++modeRetries_;
    Log::warn(fmt::format("Push 3 {}; sending it again ({} of {})", why, modeRetries_, maxModeRetries));
    sendUserMode();
}

void PushDeviceIO::postConnectSetup() {
    // The install holds every slot: what the frames composed before it left pending is in it.
    palette_.takePendingMessages();
    for (const Bytes& message : palette_.installMessages())
        send(message);
    send(PushSysex::setAftertouchMode(PushAftertouchMode::channel));
    send(PushSysex::setTouchStripConfig(defaultTouchStripFlags));
    setUp_ = true;
    markAllUnknown();
    sendChangedLEDs();
    if (onSetUp) onSetUp();
}

void PushDeviceIO::markAllUnknown() {
    sentPads_.fill(std::nullopt);
    sentButtons_.fill(std::nullopt);
}

void PushDeviceIO::checkPresence() {
    if (!isConnected_ || findUserPort(true)) return;
    Log::warn("Push 3 disappeared");
    identity_.reset();
    isConnected_ = false;
    setUp_ = false;
    inUserMode_ = false;
    modeReplyCheck_.cancel();
    if (display_) display_->setWantOpen(false);
    markAllUnknown();
    if (!handedBack_) start();
    if (onDisconnected) onDisconnected();
}

void PushDeviceIO::receive(const std::vector<MIDIMessage>& messages) {
    for (const MIDIMessage& message : messages) {
        if (message.as<MIDIMessage::Realtime>()) continue;
        if (const auto* sysex = message.as<MIDIMessage::Sysex>()) {
            receiveSysex(sysex->bytes);
            continue;
        }
        const PushEvent event = PushEvent::decode(message);
        if (Log::midiTrace) Log::midi("push → " + message.hexString() + "  " + describe(event));
        if (onEvent) onEvent(event);
    }
}

void PushDeviceIO::receiveSysex(const Bytes& bytes) {
    if (auto identity = PushSysex::parseIdentity(bytes)) {
        identity_ = *identity;
        Log::info(fmt::format("Push identified: family 0x{:X} member {} firmware {} serial {}",
                              identity->family, identity->member, identity->firmwareString(),
                              identity->serial));
        return;
    }
    if (auto entry = PushSysex::parsePaletteEntry(bytes)) {
        savedPalette_[entry->index] = {entry->r, entry->g, entry->b, entry->white};
        return;
    }
    if (const auto parsed = PushSysex::parse(bytes);
        parsed && parsed->command == rawValue(PushSysex::Command::setMIDIMode) && parsed->payload.size() == 1) {
        takeModeReport(parsed->payload[0]);
        return;
    }
    if (onSysex) onSysex(bytes);
}

void PushDeviceIO::sendLED(const MIDIMessage& message) {
    if (!dest_ || handedBack_) return;
    traceOut(message);
    client_.send({message}, dest_);
}

void PushDeviceIO::show(const LEDFrame& frame) {
    // Slots are handed out for every frame, a Push listening or not: the one connected later is
    // told the palette as it stands then.
    palette_.beginFrame();
    slots_.clear();
    for (const RGB& colour : frame.colours())
        slots_.push_back(palette_.index(colour));
    shown_ = frame.withSlots(slots_);
    if (setUp_) sendChangedLEDs();
}

void PushDeviceIO::forgetFrames() {
    palette_ = PaletteAllocator{};
    shown_ = LEDFrame{};
}

void PushDeviceIO::sendChangedLEDs() {
    if (!isConnected_) return;
    for (const Bytes& message : palette_.takePendingMessages())
        send(message);
    for (std::size_t i = 0; i < padCount; ++i) {
        const LEDColor wanted = shown_.pad(i).led;
        if (sentPads_[i] == wanted) continue;
        sendLED(MIDIMessage::noteOn(rawValue(wanted.animation), static_cast<std::uint8_t>(36 + i), wanted.index));
        sentPads_[i] = wanted;
    }
    for (std::size_t cc = 0; cc < LEDFrame::controllerCount; ++cc) {
        const auto button = shown_.button(static_cast<std::uint8_t>(cc));
        if (!button || sentButtons_[cc] == button->led) continue;
        sendLED(MIDIMessage::controlChange(rawValue(button->led.animation), static_cast<std::uint8_t>(cc),
                                           button->led.index));
        sentButtons_[cc] = button->led;
    }
}

void PushDeviceIO::shutdown() {
    // The process lives on for a moment after this: a set-up still due, or a connection made
    // now, would take the Push back from whoever has it next.
    pollTimer_.cancel();
    postConnectWork_.cancel();
    modeReplyCheck_.cancel();
    if (!isConnected_) {
        handedBack_ = true;
        if (display_) display_->setWantOpen(false);
        return;
    }
    shown_.darken();
    sendChangedLEDs();
    int restored = 0;
    for (const auto& [index, saved] : savedPalette_) {
        const auto installed = palette_.installed(index);
        if (installed && *installed == RGB(saved.r, saved.g, saved.b)) continue;
        send(PushSysex::setPaletteEntry(index, saved.r, saved.g, saved.b, saved.white));
        ++restored;
    }
    if (restored > 0) send(PushSysex::reapplyPalette());
    send(PushSysex::setMIDIMode(PushMIDIMode::live));
    handedBack_ = true;
    if (display_) display_->showBlackAndClose();
}

} // namespace korvel
