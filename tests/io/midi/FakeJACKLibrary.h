#pragma once
// A JACK server in memory for the JACK service's tests: clients' ports with names and aliases,
// connections, and periods that the test runs itself. Each port has a MIDI buffer of a fixed
// size, as JACK's have; a period delivers what other clients put into the buffers of the ports
// connected to ours, runs the service's process callback, and collects what it wrote.

#include "io/midi/JACKLibrary.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvel::testing {

struct FakeJACKServer {
    struct Event {
        std::vector<std::uint8_t> bytes;
    };
    struct Port {
        std::string fullName;
        bool output = false;
        bool mine = false;
        std::vector<std::string> aliases;
        std::string prettyName;
        // The period's MIDI buffer: events and the bytes they take (each costs its size plus
        // `eventOverhead`, as JACK's buffer keeps a header per event).
        std::vector<jack_midi_event_t> events;
        std::vector<std::uint8_t> data;
        std::size_t used = 0;
    };

    static constexpr std::size_t eventOverhead = 8;

    bool running = true;
    std::string refuse;                // open fails with this reason while not empty
    std::string clientName = "korvel"; // the name the server gives our client
    std::size_t bufferBytes = 256;     // each port's MIDI buffer
    std::string refusePortNamed;
    std::vector<std::unique_ptr<Port>> ports;
    std::set<std::pair<std::string, std::string>> connections; // (output, input)
    JACKLibrary::Events* events = nullptr;                     // while our client is open
    bool* processFlag = nullptr;                               // set while the process callback runs
    int opens = 0;
    int unregisteredWhileProcessing = 0;
    // Runs once, inside the process callback, when it takes the buffer of the port with this full
    // name: what another thread may do while a period is using the port.
    std::string duringProcessAt;
    std::function<void()> duringProcess;
    bool closed = false;
    // What our client's output ports sent, per port, in the order it left, and per period.
    std::map<std::string, std::vector<std::vector<std::uint8_t>>> sent;
    std::vector<std::size_t> sentPerPeriod;

    Port* find(const std::string& fullName) {
        for (auto& port : ports)
            if (port->fullName == fullName) return port.get();
        return nullptr;
    }
    Port& addPort(const std::string& fullName, bool output, std::vector<std::string> aliases = {}) {
        ports.push_back(std::make_unique<Port>());
        Port& port = *ports.back();
        port.fullName = fullName;
        port.output = output;
        port.aliases = std::move(aliases);
        port.data.resize(bufferBytes);
        port.events.reserve(bufferBytes);
        return port;
    }
    void removePort(const std::string& fullName) {
        std::erase_if(connections,
                      [&](const auto& c) { return c.first == fullName || c.second == fullName; });
        std::erase_if(ports, [&](const auto& port) { return port->fullName == fullName; });
        if (events) events->graphChanged();
    }
    /// Another client writes an event into its output port for the next period.
    bool put(const std::string& fullName, std::vector<std::uint8_t> bytes) {
        pending.emplace_back(fullName, std::move(bytes));
        return true;
    }
    /// The server goes away, as a killed jackd does.
    void stop() {
        running = false;
        if (events) events->serverStopped();
    }

    /// One period: delivery into our input ports, the process callback, collection.
    void period(std::uint32_t frames = 256) {
        for (auto& port : ports)
            resetBuffer(*port);
        for (auto& [from, bytes] : pending)
            for (const auto& [out, in] : connections)
                if (out == from)
                    if (Port* target = find(in); target && target->mine)
                        write(*target, bytes.data(), bytes.size());
        pending.clear();
        if (events && running) {
            if (processFlag) *processFlag = true;
            events->process(frames);
            if (processFlag) *processFlag = false;
        }
        std::size_t count = 0;
        for (auto& port : ports) {
            if (!port->mine || !port->output) continue;
            for (const jack_midi_event_t& event : port->events) {
                sent[port->fullName].emplace_back(event.buffer, event.buffer + event.size);
                ++count;
            }
        }
        sentPerPeriod.push_back(count);
    }

    static void resetBuffer(Port& port) {
        port.events.clear();
        port.used = 0;
    }
    static std::uint8_t* reserveIn(Port& port, std::size_t size) {
        if (port.used + size + eventOverhead > port.data.size()) return nullptr;
        std::uint8_t* at = port.data.data() + port.used;
        port.used += size + eventOverhead;
        port.events.push_back(jack_midi_event_t{0, size, at});
        return at;
    }
    static void write(Port& port, const std::uint8_t* bytes, std::size_t size) {
        if (std::uint8_t* at = reserveIn(port, size)) std::memcpy(at, bytes, size);
    }

    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> pending;
};

class FakeJACKLibrary : public JACKLibrary {
public:
    explicit FakeJACKLibrary(std::shared_ptr<FakeJACKServer> server) : server_(std::move(server)) {}
    ~FakeJACKLibrary() override { close(); }

    bool open(const std::string& name, const std::optional<std::string>&, Events& events,
              std::string& failure) override {
        ++server_->opens;
        if (!server_->running || !server_->refuse.empty()) {
            failure = server_->refuse.empty() ? "no JACK server is running" : server_->refuse;
            return false;
        }
        (void)name;
        server_->events = &events;
        server_->closed = false;
        open_ = true;
        return true;
    }
    void close() override {
        if (!open_) return;
        open_ = false;
        server_->events = nullptr;
        server_->closed = true;
        const std::string prefix = server_->clientName + ":";
        std::erase_if(server_->connections, [&](const auto& c) {
            return c.first.starts_with(prefix) || c.second.starts_with(prefix);
        });
        std::erase_if(server_->ports, [&](const auto& port) { return port->mine; });
    }
    std::string clientName() override { return server_->clientName; }
    std::uint32_t sampleRate() override { return 48000; }
    std::uint32_t bufferSize() override { return 256; }

    Port registerPort(const std::string& shortName, bool output) override {
        const std::string fullName = server_->clientName + ":" + shortName;
        if (!open_ || shortName == server_->refusePortNamed || server_->find(fullName)) return nullptr;
        FakeJACKServer::Port& port = server_->addPort(fullName, output);
        port.mine = true;
        if (server_->events) server_->events->graphChanged();
        return handle(&port);
    }
    void unregisterPort(Port port) override {
        // A port the process callback still holds would be used after this: the test sees it.
        if (server_->processFlag && *server_->processFlag) ++server_->unregisteredWhileProcessing;
        server_->removePort(fake(port)->fullName);
    }
    void setAlias(Port port, const std::string& alias) override { fake(port)->aliases.push_back(alias); }
    void setPrettyName(Port port, const std::string& name) override { fake(port)->prettyName = name; }

    std::vector<std::string> midiPorts(bool outputs) override {
        std::vector<std::string> names;
        for (auto& port : server_->ports)
            if (port->output == outputs) names.push_back(port->fullName);
        return names;
    }
    Port portByName(const std::string& fullName) override {
        FakeJACKServer::Port* port = server_->find(fullName);
        return port ? handle(port) : nullptr;
    }
    std::string shortName(Port port) override {
        const std::string& name = fake(port)->fullName;
        return name.substr(name.find(':') + 1);
    }
    std::vector<std::string> aliases(Port port) override { return fake(port)->aliases; }
    int connect(const std::string& from, const std::string& to) override {
        FakeJACKServer::Port* out = server_->find(from);
        FakeJACKServer::Port* in = server_->find(to);
        if (!out || !in || !out->output || in->output) return -1;
        return server_->connections.emplace(from, to).second ? 0 : EEXIST;
    }
    int disconnect(const std::string& from, const std::string& to) override {
        return server_->connections.erase({from, to}) ? 0 : -1;
    }
    bool connected(Port port, const std::string& other) override {
        const std::string& name = fake(port)->fullName;
        return server_->connections.contains({name, other}) || server_->connections.contains({other, name});
    }

    void* buffer(Port port, std::uint32_t) override {
        if (server_->duringProcess && fake(port)->fullName == server_->duringProcessAt)
            std::exchange(server_->duringProcess, nullptr)();
        return fake(port);
    }
    std::uint32_t eventCount(void* buffer) override {
        return static_cast<std::uint32_t>(static_cast<FakeJACKServer::Port*>(buffer)->events.size());
    }
    bool event(void* buffer, std::uint32_t index, jack_midi_event_t& event) override {
        auto* port = static_cast<FakeJACKServer::Port*>(buffer);
        if (index >= port->events.size()) return false;
        event = port->events[index];
        return true;
    }
    void clear(void* buffer) override {
        FakeJACKServer::resetBuffer(*static_cast<FakeJACKServer::Port*>(buffer));
    }
    std::size_t maxEventSize(void* buffer) override {
        auto* port = static_cast<FakeJACKServer::Port*>(buffer);
        const std::size_t left = port->data.size() - port->used;
        return left > FakeJACKServer::eventOverhead ? left - FakeJACKServer::eventOverhead : 0;
    }
    std::uint8_t* reserve(void* buffer, std::uint32_t, std::size_t size) override {
        return FakeJACKServer::reserveIn(*static_cast<FakeJACKServer::Port*>(buffer), size);
    }

private:
    static Port handle(FakeJACKServer::Port* port) { return reinterpret_cast<Port>(port); }
    static FakeJACKServer::Port* fake(Port port) { return reinterpret_cast<FakeJACKServer::Port*>(port); }

    std::shared_ptr<FakeJACKServer> server_;
    bool open_ = false;
};

} // namespace korvel::testing
