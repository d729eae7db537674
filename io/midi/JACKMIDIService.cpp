#include "io/midi/JACKMIDIService.h"

#include "app/log/Log.h"
#include "io/midi/JACKPortNames.h"

#include <algorithm>
#include <fmt/format.h>

namespace korvel {

namespace {

// References: the client, korvel's ports by their place, other clients' ports by the order
// their names were first seen.
constexpr MIDIRef clientRef = 0x03000001;
constexpr MIDIRef ownTag = 0x01000000;
constexpr MIDIRef foreignTag = 0x02000000;
constexpr MIDIRef indexMask = 0x00FFFFFF;

// Slot in the low byte (maxPorts is 256), the slot's generation above it.
constexpr MIDIRef slotMask = 0xFF;

MIDIRef ownRef(std::size_t slot, std::uint16_t generation) {
    return ownTag | static_cast<MIDIRef>(generation) << 8 | static_cast<MIDIRef>(slot);
}

std::size_t slotOf(MIDIRef ref) {
    return ref & slotMask;
}

} // namespace

JACKMIDIService::JACKMIDIService(std::unique_ptr<JACKLibrary> library)
    : JACKMIDIService(std::move(library), Options{}) {}

JACKMIDIService::JACKMIDIService(std::unique_ptr<JACKLibrary> library, Options options)
    : lib_(std::move(library)), options_(std::move(options)), outRing_(options_.outRingBytes),
      inRing_(options_.inRingBytes) {
    sem_init(&wakeup_, 0, 0);
    ports_.reserve(maxPorts);
}

JACKMIDIService::~JACKMIDIService() {
    bool open;
    {
        std::lock_guard guard(mutex_);
        open = clientOpen_;
    }
    if (open) {
        disposeClient(clientRef);
    } else {
        std::lock_guard guard(mutex_);
        if (connected_) lib_->close();
        connected_ = false;
    }
    sem_destroy(&wakeup_);
}

bool JACKMIDIService::connect(const std::string& name, std::string& failure) {
    std::lock_guard guard(mutex_);
    if (connected_) return true;
    return openClient(name, failure);
}

std::string JACKMIDIService::describeServer() {
    std::lock_guard guard(mutex_);
    if (!connected_) return {};
    return fmt::format("{} Hz, {} frames a period", lib_->sampleRate(), lib_->bufferSize());
}

bool JACKMIDIService::openClient(const std::string& name, std::string& failure) {
    if (!lib_->open(name, options_.server, *this, failure)) return false;
    connected_ = true;
    name_ = name;
    clientName_ = lib_->clientName();
    if (clientName_ != name) {
        Log::warn(fmt::format("MIDI: the JACK client name \"{}\" is taken; korvel's ports are under \"{}\"",
                              name, clientName_));
    }
    return true;
}

// --- Client and ports -------------------------------------------------------------------------

MIDIRef JACKMIDIService::createClient(const std::string& name, NotifyCallback notify) {
    {
        std::lock_guard guard(mutex_);
        if (clientOpen_) return 0;
        if (connected_ && name != name_) {
            lib_->close();
            connected_ = false;
        }
        std::string failure;
        if (!connected_ && !openClient(name, failure)) {
            Log::warn("MIDI: cannot use JACK: " + failure);
            return 0;
        }
        clientOpen_ = true;
        notify_ = std::make_shared<const NotifyCallback>(std::move(notify));
    }
    if (options_.serviceThread) thread_ = std::thread([this] { serviceLoop(); });
    return clientRef;
}

void JACKMIDIService::disposeClient(MIDIRef client) {
    if (!owns(client)) return;
    stopThread();
    std::lock_guard guard(mutex_);
    if (connected_) lib_->close(); // no process callback runs after this
    connected_ = false;
    clientOpen_ = false;
    notify_.reset();
    for (std::size_t i = 0; i < maxPorts; ++i)
        rtPorts_[i].store(nullptr);
    rtPortCount_.store(0);
    rtBuffers_.fill(Buffer{});
    ports_.clear();
    outputs_.clear();
    retiring_.clear(); // their handles went with the client
    outRing_.reset();
    inRing_.reset();
    rtCurrentLeft_ = 0;
}

bool JACKMIDIService::owns(MIDIRef client) const {
    std::lock_guard guard(mutex_);
    return clientOpen_ && client == clientRef;
}

MIDIRef JACKMIDIService::createOutputPort(MIDIRef client, const std::string& name) {
    const MIDIRef ref = addPort(client, Port{.kind = Kind::output, .name = name, .jackName = name});
    if (ref != 0) {
        std::lock_guard guard(mutex_);
        outputs_.push_back(slotOf(ref));
    }
    return ref;
}

MIDIRef JACKMIDIService::createInputPort(MIDIRef client, const std::string& name, ReceiveCallback receive) {
    return addPort(client, Port{.kind = Kind::input,
                                .name = name,
                                .jackName = name,
                                .receive = std::make_shared<const ReceiveCallback>(std::move(receive))});
}

MIDIRef JACKMIDIService::createVirtualSource(MIDIRef client, const std::string& name,
                                             const MIDIEndpointInfo& info) {
    return addPort(client, Port{.kind = Kind::source,
                                .name = name,
                                .jackName = JACKPortNames::sourcePortName(name),
                                .info = info});
}

MIDIRef JACKMIDIService::createVirtualDestination(MIDIRef client, const std::string& name,
                                                  const MIDIEndpointInfo& info, ReceiveCallback receive) {
    return addPort(client, Port{.kind = Kind::destination,
                                .name = name,
                                .jackName = JACKPortNames::destinationPortName(name),
                                .info = info,
                                .receive = std::make_shared<const ReceiveCallback>(std::move(receive))});
}

MIDIRef JACKMIDIService::addPort(MIDIRef client, Port port) {
    std::lock_guard guard(mutex_);
    if (!clientOpen_ || client != clientRef) return 0;
    const std::optional<std::size_t> slot = takeSlot();
    if (!slot) {
        Log::warn(fmt::format("MIDI: korvel's JACK client has no room for the port \"{}\"", port.jackName));
        return 0;
    }
    port.generation = ports_[*slot].generation;
    ports_[*slot] = std::move(port);
    // Without a server the port waits in the table and is registered when one is back.
    if (connected_ && !registerWithServer(*slot)) {
        ports_[*slot].state = State::vacant;
        return 0;
    }
    return refOf(*slot);
}

std::optional<std::size_t> JACKMIDIService::takeSlot() {
    for (std::size_t slot = 0; slot < ports_.size(); ++slot) {
        if (ports_[slot].state != State::vacant) continue;
        ports_[slot].generation = static_cast<std::uint16_t>(ports_[slot].generation + 1);
        return slot;
    }
    if (ports_.size() >= maxPorts) return std::nullopt;
    ports_.push_back(Port{.state = State::vacant});
    return ports_.size() - 1;
}

MIDIRef JACKMIDIService::refOf(std::size_t slot) const {
    return ownRef(slot, ports_[slot].generation);
}

bool JACKMIDIService::registerWithServer(std::size_t slot) {
    Port& port = ports_[slot];
    const bool output = port.kind == Kind::output || port.kind == Kind::source;
    const JACKLibrary::Port handle = lib_->registerPort(port.jackName, output);
    if (handle == nullptr) {
        Log::warn(
            fmt::format("MIDI: the JACK server refused the port \"{}:{}\"", clientName_, port.jackName));
        return false;
    }
    if (port.kind == Kind::destination) lib_->setAlias(handle, port.name);
    if (port.kind == Kind::source || port.kind == Kind::destination) lib_->setPrettyName(handle, port.name);
    port.handle = handle;
    rtOutput_[slot].store(output, std::memory_order_relaxed);
    rtPorts_[slot].store(handle, std::memory_order_release);
    if (rtPortCount_.load() < slot + 1) rtPortCount_.store(slot + 1, std::memory_order_release);
    return true;
}

JACKMIDIService::Port* JACKMIDIService::ownPort(MIDIRef ref) {
    if ((ref & ~indexMask) != ownTag || !clientOpen_) return nullptr;
    const std::size_t slot = slotOf(ref);
    if (slot >= ports_.size()) return nullptr;
    Port& port = ports_[slot];
    return port.state == State::live && ref == refOf(slot) ? &port : nullptr;
}

std::optional<std::string> JACKMIDIService::fullName(MIDIRef ref) {
    if (const Port* own = ownPort(ref)) return clientName_ + ":" + own->jackName;
    if ((ref & ~indexMask) != foreignTag) return std::nullopt;
    const std::size_t index = ref & indexMask;
    if (index >= foreignNames_.size()) return std::nullopt;
    return foreignNames_[index];
}

MIDIRef JACKMIDIService::foreignRef(const std::string& fullName) {
    const auto found = foreignRefs_.find(fullName);
    if (found != foreignRefs_.end()) return found->second;
    const MIDIRef ref = foreignTag | static_cast<MIDIRef>(foreignNames_.size() & indexMask);
    foreignNames_.push_back(fullName);
    foreignRefs_.emplace(fullName, ref);
    return ref;
}

void JACKMIDIService::connectSource(MIDIRef inputPort, MIDIRef source) {
    std::lock_guard guard(mutex_);
    Port* port = ownPort(inputPort);
    const std::optional<std::string> from = fullName(source);
    if (port == nullptr || port->kind != Kind::input || !from) return;
    port->sources.push_back(*from);
    if (connected_ && port->handle) lib_->connect(*from, clientName_ + ":" + port->jackName);
}

void JACKMIDIService::disconnectSource(MIDIRef inputPort, MIDIRef source) {
    std::lock_guard guard(mutex_);
    Port* port = ownPort(inputPort);
    const std::optional<std::string> from = fullName(source);
    if (port == nullptr || port->kind != Kind::input || !from) return;
    const auto found = std::find(port->sources.begin(), port->sources.end(), *from);
    if (found == port->sources.end()) return;
    port->sources.erase(found);
    if (connected_ && port->handle) lib_->disconnect(*from, clientName_ + ":" + port->jackName);
}

void JACKMIDIService::disposePort(MIDIRef inputPort) {
    {
        std::lock_guard guard(mutex_);
        Port* port = ownPort(inputPort);
        if (port == nullptr || port->kind != Kind::input) return;
        const std::size_t slot = slotOf(inputPort);
        port->state = State::retiring;
        port->sources.clear();
        port->receive.reset();
        // The real-time thread may be using the handle in this very period, so JACK must not free
        // it yet: the service thread unregisters it once that period has ended.
        rtPorts_[slot].store(nullptr);
        retiring_.push_back(Retiring{slot, port->handle, rtPeriodsStarted_.load()});
        port->handle = nullptr;
    }
    wake();
    if (deliveringThread_.load() == std::this_thread::get_id()) return;
    // A delivery that took the receiver before the port retired ends before we return.
    std::lock_guard wait(deliveryMutex_);
}

std::vector<JACKMIDIService::Retiring> JACKMIDIService::unreachable() {
    std::vector<Retiring> ready;
    const std::uint64_t ended = rtPeriodsEnded_.load();
    std::erase_if(retiring_, [&](const Retiring& port) {
        // Without a server no period runs, and the handles went with the client.
        if (connected_ && ended < port.periodsStarted) return false;
        ready.push_back(port);
        return true;
    });
    return ready;
}

void JACKMIDIService::reclaim(const std::vector<Retiring>& ports) {
    if (ports.empty()) return;
    std::lock_guard guard(mutex_);
    for (const Retiring& retired : ports) {
        if (connected_ && retired.handle != nullptr) lib_->unregisterPort(retired.handle);
        if (retired.slot >= ports_.size()) continue;
        Port& port = ports_[retired.slot];
        port = Port{.state = State::vacant, .generation = port.generation};
    }
}

// --- Enumeration and properties ---------------------------------------------------------------

std::vector<MIDIRef> JACKMIDIService::sources() {
    return enumerate(true);
}

std::vector<MIDIRef> JACKMIDIService::destinations() {
    return enumerate(false);
}

std::vector<MIDIRef> JACKMIDIService::enumerate(bool outputs) {
    std::lock_guard guard(mutex_);
    if (!clientOpen_ || !connected_) return {};
    const std::string ours = clientName_ + ":";
    std::vector<MIDIRef> refs;
    for (const std::string& name : lib_->midiPorts(outputs)) {
        if (!name.starts_with(ours)) {
            refs.push_back(foreignRef(name));
            continue;
        }
        const std::string_view shortName = std::string_view(name).substr(ours.size());
        for (std::size_t slot = 0; slot < ports_.size(); ++slot) {
            const Port& port = ports_[slot];
            if (port.state != State::live || port.jackName != shortName) continue;
            // The ports that send and listen for korvel itself are not endpoints.
            if (port.kind == (outputs ? Kind::source : Kind::destination)) refs.push_back(refOf(slot));
            break;
        }
    }
    return refs;
}

std::optional<std::string> JACKMIDIService::stringProperty(MIDIRef object, MIDIProperty property) {
    const bool naming = property == MIDIProperty::name || property == MIDIProperty::displayName;
    std::lock_guard guard(mutex_);
    if (object == clientRef) {
        if (!clientOpen_ || !naming) return std::nullopt;
        return connected_ ? clientName_ : name_;
    }
    if (const Port* own = ownPort(object)) {
        if (naming) return own->name;
        if (property == MIDIProperty::model && !own->info.model.empty()) return own->info.model;
        if (property == MIDIProperty::manufacturer) return own->info.manufacturer;
        return std::nullopt;
    }
    const std::optional<std::string> name = fullName(object);
    if (!name || !naming || !connected_) return std::nullopt;
    const JACKLibrary::Port port = lib_->portByName(*name);
    if (port == nullptr) return std::nullopt;
    const std::string shortName = lib_->shortName(port);
    if (property == MIDIProperty::name) return shortName;
    return JACKPortNames::displayName(shortName, lib_->aliases(port));
}

std::vector<std::string> JACKMIDIService::visibleNames(MIDIRef object) {
    std::vector<std::string> names;
    auto add = [&names](std::string name) {
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    };
    if (auto display = stringProperty(object, MIDIProperty::displayName)) add(*display);
    std::lock_guard guard(mutex_);
    if (const Port* own = ownPort(object)) {
        add(own->name);
        add(own->jackName);
        if (own->handle && connected_)
            for (const std::string& alias : lib_->aliases(own->handle))
                add(alias);
        return names;
    }
    const std::optional<std::string> name = fullName(object);
    if (!name || !connected_) return names;
    const JACKLibrary::Port port = lib_->portByName(*name);
    if (port == nullptr) return names;
    add(lib_->shortName(port));
    add(*name);
    for (const std::string& alias : lib_->aliases(port))
        add(alias);
    return names;
}

std::optional<std::int32_t> JACKMIDIService::intProperty(MIDIRef object, MIDIProperty property) {
    if (property != MIDIProperty::uniqueID && property != MIDIProperty::offline) return std::nullopt;
    std::lock_guard guard(mutex_);
    if (const Port* own = ownPort(object)) {
        if (own->kind != Kind::source && own->kind != Kind::destination) return std::nullopt;
        if (property == MIDIProperty::uniqueID) return own->info.uniqueID;
        return connected_ && own->handle ? 0 : 1;
    }
    const std::optional<std::string> name = fullName(object);
    if (!name || property != MIDIProperty::offline) return std::nullopt;
    // A port seen before is offline while it is gone: it may come back under its name.
    return connected_ && lib_->portByName(*name) != nullptr ? 0 : 1;
}

// --- Output -----------------------------------------------------------------------------------

void JACKMIDIService::send(MIDIRef outputPort, MIDIRef destination, MIDIPacketList packets) {
    std::lock_guard guard(mutex_);
    const Port* out = ownPort(outputPort);
    if (!connected_ || out == nullptr || out->kind != Kind::output) return;
    const std::optional<std::string> to = fullName(destination);
    if (!to) return;
    const std::optional<std::size_t> slot = outputFor(outputPort, *to);
    if (!slot) return;
    const Port& port = ports_[*slot];
    if (port.handle == nullptr) return;
    // Connected on first use, and again after the destination went and came back.
    if (!lib_->connected(port.handle, *to)) lib_->connect(clientName_ + ":" + port.jackName, *to);
    queueOut(*slot, packets);
}

std::optional<std::size_t> JACKMIDIService::outputFor(MIDIRef, const std::string& destination) {
    for (std::size_t slot : outputs_)
        if (ports_[slot].sendsTo == destination) return slot;
    const std::size_t first = outputs_.front();
    if (!ports_[first].sendsTo) {
        ports_[first].sendsTo = destination;
        return first;
    }
    // A JACK port sends to everything it is connected to: each destination needs its own.
    const std::optional<std::size_t> slot = takeSlot();
    if (!slot) return std::nullopt;
    ports_[*slot] = Port{.kind = Kind::output,
                         .generation = ports_[*slot].generation,
                         .name = ports_[first].name,
                         .jackName = JACKPortNames::outputPortName(outputs_.size(), ports_[first].jackName),
                         .sendsTo = destination};
    if (!registerWithServer(*slot)) {
        ports_[*slot].state = State::vacant;
        return std::nullopt;
    }
    outputs_.push_back(*slot);
    return *slot;
}

void JACKMIDIService::emit(MIDIRef source, MIDIPacketList packets) {
    std::lock_guard guard(mutex_);
    const Port* port = ownPort(source);
    if (!connected_ || port == nullptr || port->kind != Kind::source || port->handle == nullptr) return;
    queueOut(slotOf(source), packets);
}

void JACKMIDIService::queueOut(std::size_t slot, MIDIPacketList packets) {
    gathered_.clear();
    for (const MIDIPacket& packet : packets)
        gathered_.insert(gathered_.end(), packet.begin(), packet.end());
    framed_.clear();
    frameJACKEvents(gathered_, framed_);
    std::size_t total = 0;
    for (std::size_t i = 0; i < framed_.size(); ++i)
        total += sizeof(JACKRecordHeader) + framed_[i].size();
    // All or nothing, so that a message never leaves in part; the ring only grows emptier meanwhile.
    if (total > outRing_.writeSpace()) {
        droppedOut_.fetch_add(framed_.size());
        wake();
        return;
    }
    for (std::size_t i = 0; i < framed_.size(); ++i) {
        const std::span<const std::uint8_t> event = framed_[i];
        const JACKRecordHeader header{static_cast<std::uint16_t>(slot), 0,
                                      static_cast<std::uint32_t>(event.size())};
        outRing_.write(std::span(reinterpret_cast<const std::uint8_t*>(&header), sizeof header), event);
    }
}

} // namespace korvel
