#include "io/midi/JACKLibrary.h"

#include "app/log/Log.h"

#include <jack/metadata.h>
#include <jack/uuid.h>
#include <mutex>

namespace korvel {

namespace {

// libjack prints its diagnostics to standard error (for example every time no server is
// running). The service reports failures itself, in the log's format; libjack's detail goes to
// the debug log instead.
void logLibraryMessage(const char* message) {
    Log::debug(std::string("JACK: ") + (message ? message : "?"));
}

int onProcess(jack_nframes_t frames, void* events) {
    static_cast<JACKLibrary::Events*>(events)->process(frames);
    return 0;
}

void onPortRegistration(jack_port_id_t, int, void* events) {
    static_cast<JACKLibrary::Events*>(events)->graphChanged();
}

void onClientRegistration(const char*, int, void* events) {
    static_cast<JACKLibrary::Events*>(events)->graphChanged();
}

void onPortRename(jack_port_id_t, const char*, const char*, void* events) {
    static_cast<JACKLibrary::Events*>(events)->graphChanged();
}

void onShutdown(jack_status_t, const char*, void* events) {
    static_cast<JACKLibrary::Events*>(events)->serverStopped();
}

std::string statusText(jack_status_t status) {
    if (status & JackServerFailed) return "no JACK server is running";
    if (status & JackServerError) return "the JACK server refused the client";
    if (status & JackVersionError) return "the JACK server speaks another protocol version";
    if (status & JackInitFailure) return "the JACK client could not be set up";
    if (status & JackShmFailure) return "JACK's shared memory is not available";
    return "the JACK client could not be opened";
}

class LibJACK : public JACKLibrary {
public:
    ~LibJACK() override { close(); }

    bool open(const std::string& name, const std::optional<std::string>& server, Events& events,
              std::string& failure) override {
        static std::once_flag quiet;
        std::call_once(quiet, [] {
            jack_set_error_function(logLibraryMessage);
            jack_set_info_function(logLibraryMessage);
        });
        close();
        jack_status_t status{};
        int options = JackNoStartServer;
        if (server) options |= JackServerName;
        client_ = server ? jack_client_open(name.c_str(), static_cast<jack_options_t>(options), &status,
                                            server->c_str())
                         : jack_client_open(name.c_str(), static_cast<jack_options_t>(options), &status);
        if (client_ == nullptr) {
            failure = statusText(status);
            return false;
        }
        jack_set_process_callback(client_, onProcess, &events);
        jack_set_port_registration_callback(client_, onPortRegistration, &events);
        jack_set_client_registration_callback(client_, onClientRegistration, &events);
        jack_set_port_rename_callback(client_, onPortRename, &events);
        jack_on_info_shutdown(client_, onShutdown, &events);
        if (jack_activate(client_) != 0) {
            close();
            failure = "the JACK server would not run the client";
            return false;
        }
        return true;
    }
    void close() override {
        if (client_ != nullptr) jack_client_close(client_);
        client_ = nullptr;
    }
    std::string clientName() override { return client_ ? jack_get_client_name(client_) : std::string(); }
    std::uint32_t sampleRate() override { return client_ ? jack_get_sample_rate(client_) : 0; }
    std::uint32_t bufferSize() override { return client_ ? jack_get_buffer_size(client_) : 0; }

    Port registerPort(const std::string& shortName, bool output) override {
        if (client_ == nullptr) return nullptr;
        return jack_port_register(client_, shortName.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                  output ? JackPortIsOutput : JackPortIsInput, 0);
    }
    void unregisterPort(Port port) override {
        if (client_ != nullptr) jack_port_unregister(client_, port);
    }
    void setAlias(Port port, const std::string& alias) override { jack_port_set_alias(port, alias.c_str()); }
    void setPrettyName(Port port, const std::string& name) override {
        const jack_uuid_t uuid = jack_port_uuid(port);
        if (client_ != nullptr && !jack_uuid_empty(uuid))
            jack_set_property(client_, uuid, JACK_METADATA_PRETTY_NAME, name.c_str(), "text/plain");
    }

    std::vector<std::string> midiPorts(bool outputs) override {
        std::vector<std::string> names;
        if (client_ == nullptr) return names;
        const char** found = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE,
                                            outputs ? JackPortIsOutput : JackPortIsInput);
        if (found == nullptr) return names;
        for (const char** name = found; *name != nullptr; ++name)
            names.emplace_back(*name);
        jack_free(found);
        return names;
    }
    Port portByName(const std::string& fullName) override {
        return client_ ? jack_port_by_name(client_, fullName.c_str()) : nullptr;
    }
    std::string shortName(Port port) override { return jack_port_short_name(port); }
    std::vector<std::string> aliases(Port port) override {
        std::vector<std::string> storage(2,
                                         std::string(static_cast<std::size_t>(jack_port_name_size()), '\0'));
        char* pointers[2] = {storage[0].data(), storage[1].data()};
        const int count = jack_port_get_aliases(port, pointers);
        std::vector<std::string> out;
        for (int i = 0; i < count && i < 2; ++i)
            out.emplace_back(pointers[i]);
        return out;
    }
    int connect(const std::string& from, const std::string& to) override {
        return client_ ? jack_connect(client_, from.c_str(), to.c_str()) : -1;
    }
    int disconnect(const std::string& from, const std::string& to) override {
        return client_ ? jack_disconnect(client_, from.c_str(), to.c_str()) : -1;
    }
    bool connected(Port port, const std::string& other) override {
        return jack_port_connected_to(port, other.c_str()) != 0;
    }

    void* buffer(Port port, std::uint32_t frames) override { return jack_port_get_buffer(port, frames); }
    std::uint32_t eventCount(void* buffer) override { return jack_midi_get_event_count(buffer); }
    bool event(void* buffer, std::uint32_t index, jack_midi_event_t& event) override {
        return jack_midi_event_get(&event, buffer, index) == 0;
    }
    void clear(void* buffer) override { jack_midi_clear_buffer(buffer); }
    std::size_t maxEventSize(void* buffer) override { return jack_midi_max_event_size(buffer); }
    std::uint8_t* reserve(void* buffer, std::uint32_t time, std::size_t size) override {
        return jack_midi_event_reserve(buffer, time, size);
    }

private:
    jack_client_t* client_ = nullptr;
};

} // namespace

std::unique_ptr<JACKLibrary> makeJACKLibrary() {
    return std::make_unique<LibJACK>();
}

} // namespace korvel
