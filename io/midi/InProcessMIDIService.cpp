#include "io/midi/InProcessMIDIService.h"

#include "core/midi/MIDIParser.h"

#include <algorithm>

namespace korvel {

// --- Other applications' endpoints ------------------------------------------------------------

MIDIRef InProcessMIDIService::createSource(const std::string& name, MIDIEndpointInfo info) {
    return addNotifying(Object{.kind = Kind::source, .name = name, .info = std::move(info)});
}

MIDIRef InProcessMIDIService::createDestination(const std::string& name, MIDIEndpointInfo info) {
    return addNotifying(Object{.kind = Kind::destination, .name = name, .info = std::move(info)});
}

InProcessMIDIService::SimulatedPush InProcessMIDIService::createPush(PushPortNaming naming) {
    const bool jacks = naming == PushPortNaming::jackNames;
    const std::string live = jacks ? "Ableton Push 3 Live Port" : "Ableton Push 3 MIDI 1";
    const std::string user = jacks ? "Ableton Push 3 User Port" : "Ableton Push 3 MIDI 2";
    const MIDIEndpointInfo info{0, "Ableton Push 3", "Ableton"};
    SimulatedPush push;
    push.liveSource = createSource(live, info);
    push.liveDestination = createDestination(live, info);
    push.userSource = createSource(user, info);
    push.userDestination = createDestination(user, info);
    return push;
}

void InProcessMIDIService::setOffline(MIDIRef endpoint, bool offline) {
    {
        std::lock_guard guard(mutex_);
        auto it = objects_.find(endpoint);
        if (it == objects_.end()) return;
        it->second.offline = offline;
    }
    fire(MIDINotification::setupChanged);
}

void InProcessMIDIService::remove(MIDIRef endpoint) {
    {
        std::lock_guard guard(mutex_);
        auto it = objects_.find(endpoint);
        if (it == objects_.end() || (it->second.kind != Kind::source && it->second.kind != Kind::destination))
            return;
        objects_.erase(it);
    }
    fire(MIDINotification::objectRemoved);
}

void InProcessMIDIService::notify(MIDINotification notification) {
    fire(notification);
}

void InProcessMIDIService::refuseCreation(bool refuse) {
    std::lock_guard guard(mutex_);
    refusing_ = refuse;
}

// --- Traffic ----------------------------------------------------------------------------------

void InProcessMIDIService::emitFrom(MIDIRef source, const Bytes& bytes) {
    const MIDIPacket packet(bytes);
    run(take(source, Kind::source, MIDIPacketList(&packet, 1)), MIDISender::endpoint(source),
        MIDIPacketList(&packet, 1));
}

void InProcessMIDIService::emitFrom(MIDIRef source, const std::vector<Bytes>& packets) {
    const std::vector<MIDIPacket> list = views(packets);
    run(take(source, Kind::source, list), MIDISender::endpoint(source), list);
}

void InProcessMIDIService::sendTo(MIDIRef destination, const Bytes& bytes, MIDISender from) {
    const MIDIPacket packet(bytes);
    run(take(destination, Kind::destination, MIDIPacketList(&packet, 1)), from, MIDIPacketList(&packet, 1));
}

void InProcessMIDIService::sendTo(MIDIRef destination, const std::vector<Bytes>& packets, MIDISender from) {
    const std::vector<MIDIPacket> list = views(packets);
    run(take(destination, Kind::destination, list), from, list);
}

std::vector<Bytes> InProcessMIDIService::receivedPackets(MIDIRef endpoint) const {
    std::lock_guard guard(mutex_);
    auto it = objects_.find(endpoint);
    return it == objects_.end() ? std::vector<Bytes>{} : it->second.received;
}

std::vector<Bytes> InProcessMIDIService::receivedPacketsAfter(MIDIRef endpoint, std::size_t& seen) const {
    std::lock_guard guard(mutex_);
    auto it = objects_.find(endpoint);
    if (it == objects_.end()) return {};
    const Object& object = it->second;
    const std::size_t from = std::max(seen, object.forgotten) - object.forgotten;
    seen = object.forgotten + object.received.size();
    if (from >= object.received.size()) return {};
    return {object.received.begin() + static_cast<std::ptrdiff_t>(from), object.received.end()};
}

Bytes InProcessMIDIService::received(MIDIRef endpoint) const {
    Bytes all;
    for (const Bytes& packet : receivedPackets(endpoint))
        all.insert(all.end(), packet.begin(), packet.end());
    return all;
}

std::vector<MIDIMessage> InProcessMIDIService::receivedMessages(MIDIRef endpoint) const {
    MIDIParser parser;
    return parser.feed(received(endpoint));
}

void InProcessMIDIService::clearReceived(MIDIRef endpoint) {
    std::lock_guard guard(mutex_);
    auto it = objects_.find(endpoint);
    if (it == objects_.end()) return;
    it->second.forgotten += it->second.received.size();
    it->second.received.clear();
}

std::size_t InProcessMIDIService::packetsKept() const {
    std::lock_guard guard(mutex_);
    return packetsKept_;
}

// --- Inspection -------------------------------------------------------------------------------

std::optional<MIDIRef> InProcessMIDIService::findSource(const std::string& name) const {
    return find(Kind::source, name);
}

std::optional<MIDIRef> InProcessMIDIService::findDestination(const std::string& name) const {
    return find(Kind::destination, name);
}

std::vector<MIDIRef> InProcessMIDIService::connectedPorts(MIDIRef source) const {
    std::lock_guard guard(mutex_);
    auto it = objects_.find(source);
    return it == objects_.end() ? std::vector<MIDIRef>{} : it->second.connections;
}

// --- MIDIService ------------------------------------------------------------------------------

MIDIRef InProcessMIDIService::createClient(const std::string& name, NotifyCallback notify) {
    return add(Object{
        .kind = Kind::client, .name = name, .notify = std::make_shared<NotifyCallback>(std::move(notify))});
}

void InProcessMIDIService::disposeClient(MIDIRef client) {
    bool endpointsGone = false;
    {
        std::lock_guard guard(mutex_);
        std::erase_if(objects_, [&](const auto& entry) {
            const Object& object = entry.second;
            const bool owned = entry.first == client || object.owner == client;
            if (owned && (object.kind == Kind::source || object.kind == Kind::destination))
                endpointsGone = true;
            return owned;
        });
        for (auto& [ref, object] : objects_) {
            std::erase_if(object.connections, [&](MIDIRef port) { return !objects_.contains(port); });
        }
    }
    if (endpointsGone) fire(MIDINotification::objectRemoved);
}

MIDIRef InProcessMIDIService::createOutputPort(MIDIRef client, const std::string& name) {
    return add(Object{.kind = Kind::outputPort, .name = name, .owner = client});
}

MIDIRef InProcessMIDIService::createInputPort(MIDIRef client, const std::string& name,
                                              ReceiveCallback receive) {
    return add(Object{.kind = Kind::inputPort,
                      .name = name,
                      .owner = client,
                      .receive = std::make_shared<ReceiveCallback>(std::move(receive))});
}

void InProcessMIDIService::connectSource(MIDIRef inputPort, MIDIRef source) {
    std::lock_guard guard(mutex_);
    auto port = objects_.find(inputPort);
    auto from = objects_.find(source);
    if (port == objects_.end() || port->second.kind != Kind::inputPort) return;
    if (from == objects_.end() || from->second.kind != Kind::source) return;
    std::vector<MIDIRef>& connections = from->second.connections;
    if (std::find(connections.begin(), connections.end(), inputPort) == connections.end()) {
        connections.push_back(inputPort);
    }
}

void InProcessMIDIService::disconnectSource(MIDIRef inputPort, MIDIRef source) {
    std::lock_guard guard(mutex_);
    auto from = objects_.find(source);
    if (from == objects_.end() || from->second.kind != Kind::source) return;
    std::vector<MIDIRef>& connections = from->second.connections;
    connections.erase(std::remove(connections.begin(), connections.end(), inputPort), connections.end());
}

void InProcessMIDIService::disposePort(MIDIRef inputPort) {
    std::lock_guard guard(mutex_);
    auto port = objects_.find(inputPort);
    if (port == objects_.end() || port->second.kind != Kind::inputPort) return;
    objects_.erase(port);
    for (auto& [ref, object] : objects_)
        std::erase(object.connections, inputPort);
}

std::size_t InProcessMIDIService::portCount(MIDIRef client) const {
    std::lock_guard guard(mutex_);
    return static_cast<std::size_t>(std::count_if(objects_.begin(), objects_.end(), [client](const auto& entry) {
        const Object& object = entry.second;
        return object.owner == client && (object.kind == Kind::inputPort || object.kind == Kind::outputPort);
    }));
}

std::vector<MIDIRef> InProcessMIDIService::sources() {
    return endpoints(Kind::source);
}

std::vector<MIDIRef> InProcessMIDIService::destinations() {
    return endpoints(Kind::destination);
}

std::optional<std::string> InProcessMIDIService::stringProperty(MIDIRef object, MIDIProperty property) {
    std::lock_guard guard(mutex_);
    auto it = objects_.find(object);
    if (it == objects_.end()) return std::nullopt;
    const Object& o = it->second;
    switch (property) {
    case MIDIProperty::name:
    case MIDIProperty::displayName: return o.name;
    case MIDIProperty::model:
        if (o.info.model.empty()) return std::nullopt;
        return o.info.model;
    case MIDIProperty::manufacturer: return o.info.manufacturer;
    case MIDIProperty::uniqueID:
    case MIDIProperty::offline: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::int32_t> InProcessMIDIService::intProperty(MIDIRef object, MIDIProperty property) {
    std::lock_guard guard(mutex_);
    auto it = objects_.find(object);
    if (it == objects_.end()) return std::nullopt;
    const Object& o = it->second;
    if (o.kind != Kind::source && o.kind != Kind::destination) return std::nullopt;
    switch (property) {
    case MIDIProperty::uniqueID: return o.info.uniqueID;
    case MIDIProperty::offline: return o.offline ? 1 : 0;
    default: return std::nullopt;
    }
}

MIDIRef InProcessMIDIService::createVirtualSource(MIDIRef client, const std::string& name,
                                                  const MIDIEndpointInfo& info) {
    if (client == 0) return 0;
    return addNotifying(Object{.kind = Kind::source, .name = name, .owner = client, .info = info});
}

MIDIRef InProcessMIDIService::createVirtualDestination(MIDIRef client, const std::string& name,
                                                       const MIDIEndpointInfo& info,
                                                       ReceiveCallback receive) {
    if (client == 0) return 0;
    return addNotifying(Object{.kind = Kind::destination,
                               .name = name,
                               .owner = client,
                               .info = info,
                               .receive = std::make_shared<ReceiveCallback>(std::move(receive))});
}

void InProcessMIDIService::send(MIDIRef outputPort, MIDIRef destination, MIDIPacketList packets) {
    {
        std::lock_guard guard(mutex_);
        auto port = objects_.find(outputPort);
        if (port == objects_.end() || port->second.kind != Kind::outputPort) return;
    }
    run(take(destination, Kind::destination, packets), MIDISender::endpoint(outputPort), packets);
}

void InProcessMIDIService::emit(MIDIRef source, MIDIPacketList packets) {
    {
        // Only a client's own virtual sources can be made to emit.
        std::lock_guard guard(mutex_);
        auto it = objects_.find(source);
        if (it == objects_.end() || it->second.owner == 0) return;
    }
    run(take(source, Kind::source, packets), MIDISender::endpoint(source), packets);
}

// --- Inner workings ---------------------------------------------------------------------------

MIDIRef InProcessMIDIService::add(Object object) {
    std::lock_guard guard(mutex_);
    if (refusing_) return 0;
    // Ports and korvel's endpoints belong to a live client; other applications' endpoints to none.
    const bool port = object.kind == Kind::outputPort || object.kind == Kind::inputPort;
    if (port || object.owner != 0) {
        auto owner = objects_.find(object.owner);
        if (owner == objects_.end() || owner->second.kind != Kind::client) return 0;
    }
    const MIDIRef ref = next_++;
    objects_.emplace(ref, std::move(object));
    return ref;
}

MIDIRef InProcessMIDIService::addNotifying(Object object) {
    const MIDIRef ref = add(std::move(object));
    if (ref != 0) fire(MIDINotification::objectAdded);
    return ref;
}

void InProcessMIDIService::fire(MIDINotification notification) {
    std::vector<std::shared_ptr<NotifyCallback>> callbacks;
    {
        std::lock_guard guard(mutex_);
        for (const auto& [ref, object] : objects_) {
            if (object.notify) callbacks.push_back(object.notify);
        }
    }
    for (const auto& callback : callbacks) {
        if (*callback) (*callback)(notification);
    }
}

std::vector<MIDIRef> InProcessMIDIService::endpoints(Kind kind) const {
    std::lock_guard guard(mutex_);
    std::vector<MIDIRef> refs;
    for (const auto& [ref, object] : objects_) {
        if (object.kind == kind) refs.push_back(ref);
    }
    return refs;
}

std::optional<MIDIRef> InProcessMIDIService::find(Kind kind, const std::string& name) const {
    std::lock_guard guard(mutex_);
    for (const auto& [ref, object] : objects_) {
        if (object.kind == kind && object.name == name) return ref;
    }
    return std::nullopt;
}

InProcessMIDIService::Callbacks InProcessMIDIService::take(MIDIRef endpoint, Kind kind,
                                                           MIDIPacketList packets) {
    std::lock_guard guard(mutex_);
    auto it = objects_.find(endpoint);
    if (it == objects_.end() || it->second.kind != kind || it->second.offline) return {};
    Object& object = it->second;
    for (const MIDIPacket& packet : packets)
        object.received.emplace_back(packet.begin(), packet.end());
    packetsKept_ += packets.size();
    Callbacks callbacks;
    if (kind == Kind::destination) {
        if (object.receive) callbacks.push_back(object.receive);
        return callbacks;
    }
    for (MIDIRef port : object.connections) {
        auto listener = objects_.find(port);
        if (listener != objects_.end() && listener->second.receive)
            callbacks.push_back(listener->second.receive);
    }
    return callbacks;
}

void InProcessMIDIService::run(const Callbacks& callbacks, MIDISender from, MIDIPacketList packets) {
    for (const auto& callback : callbacks) {
        if (*callback) (*callback)(from, packets);
    }
}

std::vector<MIDIPacket> InProcessMIDIService::views(const std::vector<Bytes>& packets) {
    std::vector<MIDIPacket> list;
    list.reserve(packets.size());
    for (const Bytes& packet : packets)
        list.emplace_back(packet);
    return list;
}

} // namespace korvel
