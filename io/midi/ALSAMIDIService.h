#pragma once
// The MIDI service on the ALSA sequencer. One sequencer client, named after the MIDIClient; each
// virtual endpoint is a port of it that other applications can subscribe to; "out" sends to other
// clients' ports directly (unqueued); input arrives on one thread, "korvel-midi-in", that sleeps
// in poll() on the sequencer's descriptors. Setup notifications come from the System Announce port
// (0:1): a client or port starting, exiting or changing.
//
// Endpoints, as the other applications see them (references and port numbers: ALSAAddress.h):
// - sources are the ports others can read from and subscribe to (READ and SUBS_READ), destinations
//   the ports others can write to and subscribe to (WRITE and SUBS_WRITE); the system client,
//   ports marked not for export, and korvel's own "out" and "inN" ports are left out. Order:
//   by client number, then port number.
// - the display name is the port name (a USB device's ports are named after its jacks, e.g.
//   "Ableton Push 3 User Port", or after its card, "Ableton Push 3 MIDI 2").
// - the sequencer has no "offline": a port exists or it does not, so every listed endpoint is
//   online. Model, manufacturer and unique id are known only for korvel's own endpoints.
//
// Without a sequencer (no /dev/snd/seq, or the module not loaded) the client logs one WARN line
// and every reference stays 0; nothing is sent and nothing arrives.

#include "io/midi/ALSAAddress.h"
#include "io/midi/ALSAEventCodec.h"
#include "io/midi/ALSASequencer.h"
#include "io/midi/MIDIService.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace korvel {

class ALSAMIDIService : public MIDIService {
public:
    struct Options {
        /// Whether a thread reads input. Tests that stand in for the sequencer turn it off and
        /// call `readInput` themselves.
        bool inputThread = true;
    };

    explicit ALSAMIDIService(std::unique_ptr<ALSASequencer> sequencer = makeALSASequencer());
    ALSAMIDIService(std::unique_ptr<ALSASequencer> sequencer, Options options);
    ~ALSAMIDIService() override;

    /// Reads every event waiting and delivers it: what the input thread does each time it wakes.
    void readInput();

    /// One client per service: a second registration is refused (0).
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
    enum class Kind { output, input, source, destination };
    struct Port {
        Kind kind = Kind::output;
        std::string name{};
        MIDIEndpointInfo info{};
        std::shared_ptr<const ReceiveCallback> receive{};
        std::vector<ALSAAddress::Port> sources{}; // input ports: the sources connected to them
    };
    // Consecutive events for one of our ports from one sender, handed over as one packet list.
    struct Batch {
        int port = -1;
        ALSAAddress::Port sender;
        std::shared_ptr<const ReceiveCallback> receive;
        Bytes bytes;
        std::vector<std::size_t> ends; // packet i is bytes[ends[i-1], ends[i])
        std::vector<MIDIPacket> packets;
    };

    bool owns(MIDIRef client) const;
    /// Creates a port of our client, at `number` when given and free; its number, or the
    /// sequencer's negative error code.
    int createPort(const std::string& name, unsigned int capabilities, std::optional<int> number);
    MIDIRef addEndpoint(MIDIRef client, const std::string& name, const MIDIEndpointInfo& info, Kind kind,
                        std::shared_ptr<const ReceiveCallback> receive);
    std::vector<MIDIRef> enumerate(unsigned int capabilities);
    /// A copy of our own port's entry; absent for other clients' ports.
    std::optional<Port> ownPort(MIDIRef ref) const;
    /// Any port's name as the sequencer reports it; absent when there is no such port.
    std::optional<std::string> foreignPortName(MIDIRef ref);
    /// Writes one event out, waiting briefly while the sequencer's pool is full.
    void output(snd_seq_event_t& event);
    void deliver(const snd_seq_event_t& event);
    void flush();
    void inputLoop();
    void stopInput();

    /// Subscribes `out` to a destination the first time something is sent there: a kernel client's
    /// port (a USB device's) opens its device only while it has a subscriber, and drops events
    /// sent to it otherwise. Under seqMutex_.
    void openDestination(int out, const ALSAAddress::Port& to);
    /// One of korvel's input ports, or null. Under tableMutex_.
    Port* ownInputPort(const ALSAAddress::Port& port);
    /// Forgets the destinations of a port or client that has gone, so that one coming back under
    /// the same address is subscribed afresh.
    void forgetDestinations(const snd_seq_addr_t& gone, bool wholeClient);

    std::unique_ptr<ALSASequencer> seq_;
    const Options options_;
    std::mutex seqMutex_;           // calls into the sequencer other than input; never held while calling out
    mutable std::mutex tableMutex_; // ports_, notify_, name_; never held while calling out
    bool open_ = false;
    int clientID_ = -1;
    std::string name_;
    std::shared_ptr<const NotifyCallback> notify_;
    std::map<int, Port> ports_;
    std::set<std::pair<int, int>> openedDestinations_; // (client, port), under seqMutex_
    std::size_t inputPortCount_ = 0;

    // Held while a receiver runs, so that disposing of its port can wait for it to finish; the
    // thread holding it is recorded, so that a receiver disposing of a port does not wait on itself.
    std::mutex deliveryMutex_;
    std::atomic<std::thread::id> deliveringThread_{};

    // The input side: touched only by the thread that reads (or by readInput's caller).
    ALSAEventDecoder decoder_;
    Batch batch_;
    std::thread inputThread_;
    std::atomic<bool> stopping_{false};
    int wakeFD_ = -1;
};

} // namespace korvel
