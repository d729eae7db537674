// korvel's MIDI client on the real ALSA sequencer, driven line by line by a peer that shares no
// code with it (tests/io/midi/vm/alsa_peer.py). It creates a few of the DAW-facing endpoints,
// reports what arrives and what changes, and carries out the peer's commands.
//
// Output lines:  ready <client number> | setup-changed | received <endpoint>|<hex> |
//                found <ref> | absent | done | threads <name>,<name>,...
// Commands:      emit <source>|<hex>  send <destination>|<hex>  connect <source>
//                find-source <name>   find-destination <name>   threads   quit
// <hex> is the form of MIDIMessage::hexString: "90 3C 7F".

#include "io/midi/ALSAMIDIService.h"
#include "io/midi/MIDIClient.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>

namespace {

using namespace korvel;

std::mutex outputLock;

void say(const std::string& line) {
    std::lock_guard guard(outputLock);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

Bytes parseHex(const std::string& text) {
    Bytes bytes;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16)));
        at += 2;
    }
    return bytes;
}

// The names of this process's threads, as the kernel knows them.
std::string threadNames() {
    std::string names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names += (names.empty() ? "" : ",") + name;
    }
    return names;
}

MIDIClient::Handler reporter(const std::string& endpoint) {
    return [endpoint](std::vector<MIDIMessage> messages) {
        for (const MIDIMessage& message : messages)
            say("received " + endpoint + "|" + message.hexString());
    };
}

} // namespace

int main() {
    MIDIClient client(std::make_shared<ALSAMIDIService>(), "korvel");
    if (client.client() == 0) return 1;
    client.setOnSetupChanged([] { say("setup-changed"); });

    std::map<std::string, MIDIRef> sources{
        {"Push3 MCU", client.createVirtualSource("Push3 MCU", 905001, "Mackie Control", "Mackie")},
        {"Push 3 Keys", client.createVirtualSource("Push 3 Keys", 905005, "Push 3 Keys", "korvel")},
    };
    client.createVirtualDestination("Push3 MCU", 905002, "Mackie Control", reporter("Push3 MCU"));
    client.createVirtualDestination("Push 3 Clock", 905007, "Push 3 Clock", reporter("Push 3 Clock"));
    say("ready " + std::to_string(client.client() & 0xFF));

    // The port each source was last connected through, so that a re-plug can retire it.
    std::map<std::string, MIDIRef> listening;
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        const std::size_t bar = rest.find('|');
        const std::string name = rest.substr(0, bar);
        const Bytes bytes = bar == std::string::npos ? Bytes{} : parseHex(rest.substr(bar + 1));
        if (command == "quit") break;
        if (command == "threads") {
            say("threads " + threadNames());
            continue;
        }
        if (command == "replug") { // replug COUNT NAME
            const std::size_t gap = rest.find(' ');
            const int count = std::stoi(rest.substr(0, gap));
            const std::string source = gap == std::string::npos ? "" : rest.substr(gap + 1);
            const std::optional<MIDIRef> found = client.source(source);
            if (!found) {
                say("absent");
                continue;
            }
            for (int i = 0; i < count; ++i) {
                if (const auto old = listening.find(source); old != listening.end()) client.disconnect(old->second);
                listening[source] = client.connect(*found, reporter(source));
            }
            say("done");
            continue;
        }
        if (command == "emit") {
            client.emit(bytes, sources[name]);
            say("done");
        } else if (command == "send" || command == "find-destination") {
            const std::optional<MIDIRef> destination = client.destination(name);
            if (!destination) {
                say("absent");
            } else if (command == "send") {
                client.send(bytes, *destination);
                say("done");
            } else {
                say("found " + std::to_string(*destination));
            }
        } else if (command == "connect" || command == "find-source") {
            const std::optional<MIDIRef> source = client.source(name);
            if (!source) {
                say("absent");
            } else if (command == "connect") {
                listening[name] = client.connect(*source, reporter(name));
                say("done");
            } else {
                say("found " + std::to_string(*source));
            }
        } else {
            say("unknown command: " + line);
        }
    }
    return 0;
}
