#pragma once
// A MIDI service that lives in memory, for tests of korvel's clients and of the whole bridge.
// Test code plays the other applications: it creates their sources and destinations (a Push, a
// DAW), takes them offline or removes them, plays bytes from them or into korvel's virtual
// destinations, and reads what korvel sent or emitted.
//
// Delivery is synchronous: every receive callback and every setup notification runs on the
// thread that caused it, before that call returns, with no lock of the service held. A test
// therefore sees the effect of `emitFrom` or `sendTo` as soon as it returns. Offline and
// removed endpoints deliver nothing and record nothing.

#include "core/midi/MIDIMessage.h"
#include "io/midi/MIDIService.h"

#include <map>
#include <memory>
#include <mutex>

namespace korvel {

class InProcessMIDIService : public MIDIService {
public:
    /// The Push's two MIDI ports as systems name them: after its jacks, or numbered after its card.
    enum class PushPortNaming { jackNames, numbered };
    struct SimulatedPush {
        MIDIRef liveSource = 0, liveDestination = 0; // "Ableton Push 3 Live Port" / "... MIDI 1"
        MIDIRef userSource = 0, userDestination = 0; // "Ableton Push 3 User Port" / "... MIDI 2"
    };

    // --- Other applications' endpoints -----------------------------------------------------
    /// A source of another application; fires objectAdded.
    MIDIRef createSource(const std::string& name, MIDIEndpointInfo info = {});
    /// A destination of another application; what reaches it is kept for `received`.
    MIDIRef createDestination(const std::string& name, MIDIEndpointInfo info = {});
    /// A source and a destination for each of the Push's two ports, Live Port first.
    SimulatedPush createPush(PushPortNaming naming = PushPortNaming::jackNames);
    /// Sets the offline property; fires setupChanged.
    void setOffline(MIDIRef endpoint, bool offline);
    /// Removes the endpoint and its connections; fires objectRemoved.
    void remove(MIDIRef endpoint);
    /// Sends `notification` to every client, as the platform would.
    void notify(MIDINotification notification);
    /// From now on client, port and endpoint creation is refused (gives 0) while `refuse` holds.
    void refuseCreation(bool refuse);

    // --- Traffic ----------------------------------------------------------------------------
    /// Plays bytes from another application's source, as one packet (or the given packets),
    /// to every input port connected to it.
    void emitFrom(MIDIRef source, const Bytes& bytes);
    void emitFrom(MIDIRef source, const std::vector<Bytes>& packets);
    /// Sends bytes into a destination (korvel's virtual ones run their handler) as one packet
    /// (or the given packets), from `from`: by default one application with no endpoint here.
    void sendTo(MIDIRef destination, const Bytes& bytes, MIDISender from = MIDISender::endpoint(0));
    void sendTo(MIDIRef destination, const std::vector<Bytes>& packets, MIDISender from = MIDISender::endpoint(0));
    /// Every packet that reached a destination or was emitted from a source, in order.
    std::vector<Bytes> receivedPackets(MIDIRef endpoint) const;
    /// Those after the first `seen` ever received, for a reader that keeps its place (a clear
    /// does not move it); `seen` becomes the count so far.
    std::vector<Bytes> receivedPacketsAfter(MIDIRef endpoint, std::size_t& seen) const;
    /// The same, as one run of bytes.
    Bytes received(MIDIRef endpoint) const;
    /// The same, parsed afresh into messages.
    std::vector<MIDIMessage> receivedMessages(MIDIRef endpoint) const;
    /// Forgets what reached the endpoint so far.
    void clearReceived(MIDIRef endpoint);
    /// Packets kept so far on all endpoints, clears not subtracted: while it stands still, no
    /// reader of `receivedPacketsAfter` has anything new.
    std::size_t packetsKept() const;

    // --- Inspection -------------------------------------------------------------------------
    /// The first source or destination of any owner with that name, online or not; absent if none.
    std::optional<MIDIRef> findSource(const std::string& name) const;
    std::optional<MIDIRef> findDestination(const std::string& name) const;
    /// Input ports currently connected to `source`, in connection order.
    std::vector<MIDIRef> connectedPorts(MIDIRef source) const;
    /// How many output and input ports `client` has now.
    std::size_t portCount(MIDIRef client) const;

    // --- MIDIService ------------------------------------------------------------------------
    MIDIRef createClient(const std::string& name, NotifyCallback notify) override;
    void disposeClient(MIDIRef client) override;
    MIDIRef createOutputPort(MIDIRef client, const std::string& name) override;
    MIDIRef createInputPort(MIDIRef client, const std::string& name, ReceiveCallback receive) override;
    void connectSource(MIDIRef inputPort, MIDIRef source) override;
    void disconnectSource(MIDIRef inputPort, MIDIRef source) override;
    void disposePort(MIDIRef inputPort) override;
    std::vector<MIDIRef> sources() override;
    std::vector<MIDIRef> destinations() override;
    std::optional<std::string> stringProperty(MIDIRef object, MIDIProperty property) override;
    std::optional<std::int32_t> intProperty(MIDIRef object, MIDIProperty property) override;
    MIDIRef createVirtualSource(MIDIRef client, const std::string& name,
                                const MIDIEndpointInfo& info) override;
    MIDIRef createVirtualDestination(MIDIRef client, const std::string& name, const MIDIEndpointInfo& info,
                                     ReceiveCallback receive) override;
    void send(MIDIRef outputPort, MIDIRef destination, MIDIPacketList packets) override;
    void emit(MIDIRef source, MIDIPacketList packets) override;

private:
    enum class Kind { client, outputPort, inputPort, source, destination };
    struct Object {
        Kind kind = Kind::source;
        std::string name{};
        MIDIRef owner = 0; // the client; 0 for other applications' endpoints
        MIDIEndpointInfo info{};
        bool offline = false;
        std::shared_ptr<ReceiveCallback> receive{}; // input ports and korvel's destinations
        std::shared_ptr<NotifyCallback> notify{};   // clients
        std::vector<MIDIRef> connections{};         // sources: the input ports listening
        std::vector<Bytes> received{};              // what reached or left the endpoint
        std::size_t forgotten = 0;                  // packets dropped from `received` by clearing
    };
    using Callbacks = std::vector<std::shared_ptr<ReceiveCallback>>;

    MIDIRef add(Object object);
    MIDIRef addNotifying(Object object);
    void fire(MIDINotification notification);
    std::vector<MIDIRef> endpoints(Kind kind) const;
    std::optional<MIDIRef> find(Kind kind, const std::string& name) const;
    /// Records the packets at `endpoint` and collects the callbacks to run, all under the lock.
    Callbacks take(MIDIRef endpoint, Kind kind, MIDIPacketList packets);
    static void run(const Callbacks& callbacks, MIDISender from, MIDIPacketList packets);
    static std::vector<MIDIPacket> views(const std::vector<Bytes>& packets);

    mutable std::mutex mutex_;
    std::map<MIDIRef, Object> objects_; // ordered by reference, which is creation order
    std::size_t packetsKept_ = 0;
    MIDIRef next_ = 1;
    bool refusing_ = false;
};

} // namespace korvel
