#pragma once
// The libjack calls the JACK MIDI service makes, behind one small interface so that a test can
// stand in for the server: refuse a port, stop the server, or run periods with MIDI of its
// choosing. The calls marked real-time are the only ones the process callback makes.

#include <cstddef>
#include <cstdint>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class JACKLibrary {
public:
    using Port = jack_port_t*;

    /// What the server tells the client, each on the thread the server uses for it.
    class Events {
    public:
        /// One period, on the server's real-time thread: no allocation, no lock, no log.
        virtual void process(std::uint32_t frames) = 0;
        /// A port or client appeared, vanished or was renamed; on the notification thread.
        virtual void graphChanged() = 0;
        /// The server went away; to be treated like a signal handler (set a flag, wake a thread).
        virtual void serverStopped() = 0;

    protected:
        ~Events() = default;
    };

    virtual ~JACKLibrary() = default;

    /// Opens a client on a server that is already running (never starts one: JackNoStartServer),
    /// the default server or `server`, sends it `events` and activates it. False with the
    /// reason when there is no server or it refuses the client.
    virtual bool open(const std::string& name, const std::optional<std::string>& server, Events& events,
                      std::string& failure) = 0;
    /// Deactivates and closes the client, also one whose server has gone; no event after this.
    virtual void close() = 0;
    /// The name the server gave the client (it appends "-01" and so on when the name is taken).
    virtual std::string clientName() = 0;
    virtual std::uint32_t sampleRate() = 0;
    virtual std::uint32_t bufferSize() = 0;

    /// A MIDI port of this client; null when refused (a name taken, too many ports).
    virtual Port registerPort(const std::string& shortName, bool output) = 0;
    /// jack_port_unregister: the port goes, with its connections. Never while a period may use it.
    virtual void unregisterPort(Port port) = 0;
    virtual void setAlias(Port port, const std::string& alias) = 0;
    /// The port's pretty-name metadata, which DAWs show in their port lists.
    virtual void setPrettyName(Port port, const std::string& name) = 0;

    /// Full names ("client:port") of every MIDI port, outputs or inputs, in the server's order.
    virtual std::vector<std::string> midiPorts(bool outputs) = 0;
    /// Null when no port has that full name.
    virtual Port portByName(const std::string& fullName) = 0;
    virtual std::string shortName(Port port) = 0;
    virtual std::vector<std::string> aliases(Port port) = 0;
    /// jack_connect / jack_disconnect by full names, output first: 0 or an error code.
    virtual int connect(const std::string& from, const std::string& to) = 0;
    virtual int disconnect(const std::string& from, const std::string& to) = 0;
    /// Whether `port` is connected to the port with the full name `other`.
    virtual bool connected(Port port, const std::string& other) = 0;

    // Real-time: the port's MIDI buffer for this period and what can be done with it.
    virtual void* buffer(Port port, std::uint32_t frames) = 0;
    virtual std::uint32_t eventCount(void* buffer) = 0;
    virtual bool event(void* buffer, std::uint32_t index, jack_midi_event_t& event) = 0;
    virtual void clear(void* buffer) = 0;
    /// The largest event that still fits into the buffer.
    virtual std::size_t maxEventSize(void* buffer) = 0;
    /// Room for one event of `size` bytes at `time`; null when it does not fit.
    virtual std::uint8_t* reserve(void* buffer, std::uint32_t time, std::size_t size) = 0;
};

/// The real calls into libjack.
std::unique_ptr<JACKLibrary> makeJACKLibrary();

} // namespace korvel
