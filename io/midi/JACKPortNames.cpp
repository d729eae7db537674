#include "io/midi/JACKPortNames.h"

#include <array>
#include <cctype>

namespace korvel::JACKPortNames {

namespace {

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Skips a run of at least one digit at `at`; npos when there is none.
std::size_t skipDigits(std::string_view text, std::size_t at) {
    const std::size_t start = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return at > start ? at : std::string_view::npos;
}

bool allDigits(std::string_view text) {
    return !text.empty() && skipDigits(text, 0) == text.size();
}

std::string dashesToSpaces(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '-') c = ' ';
    return out;
}

std::optional<std::string> numbered(std::string_view device, std::string_view number) {
    if (device.empty() || !allDigits(number)) return std::nullopt;
    return dashesToSpaces(device) + " MIDI " + std::string(number);
}

// a2jmidid: "<client> [<id>] (capture): <port>", or without the id.
std::optional<std::string> a2jmidid(std::string_view name) {
    for (std::string_view marker : {std::string_view(" (capture): "), std::string_view(" (playback): ")}) {
        const std::size_t at = name.find(marker);
        if (at != std::string_view::npos && at + marker.size() < name.size())
            return std::string(name.substr(at + marker.size()));
    }
    return std::nullopt;
}

// PipeWire's sequencer bridge: "<client>:(capture_<n>) <port>".
std::optional<std::string> pipeWire(std::string_view name) {
    for (std::string_view marker : {std::string_view("(capture_"), std::string_view("(playback_")}) {
        for (std::size_t at = name.find(marker); at != std::string_view::npos;
             at = name.find(marker, at + 1)) {
            const std::size_t end = skipDigits(name, at + marker.size());
            if (end == std::string_view::npos || name.substr(end).substr(0, 2) != ") ") continue;
            if (end + 2 < name.size()) return std::string(name.substr(end + 2));
        }
    }
    return std::nullopt;
}

// jackd's sequencer driver: "alsa_pcm:<client>/midi_capture_<n>" or "<client>:midi/capture_<n>".
std::optional<std::string> jackdSequencer(std::string_view alias) {
    constexpr std::array<std::string_view, 4> markers = {"/midi_capture_", "/midi_playback_",
                                                         ":midi/capture_", ":midi/playback_"};
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const std::size_t at = alias.rfind(markers[i]);
        if (at == std::string_view::npos) continue;
        std::string_view device = alias.substr(0, at);
        if (i < 2) {
            if (!device.starts_with("alsa_pcm:")) continue;
            device.remove_prefix(std::string_view("alsa_pcm:").size());
        }
        return numbered(device, alias.substr(at + markers[i].size()));
    }
    return std::nullopt;
}

// jackd's raw MIDI driver: "system:<card>-<device> <name> <subdevice> in" (or "out").
std::optional<std::string> jackdRawMIDI(std::string_view alias) {
    if (!alias.starts_with("system:")) return std::nullopt;
    std::string_view rest = alias.substr(std::string_view("system:").size());
    std::size_t at = skipDigits(rest, 0);
    if (at == std::string_view::npos || at >= rest.size() || rest[at] != '-') return std::nullopt;
    at = skipDigits(rest, at + 1);
    if (at == std::string_view::npos || at >= rest.size() || rest[at] != ' ') return std::nullopt;
    rest.remove_prefix(at + 1);
    for (std::string_view direction : {std::string_view(" in"), std::string_view(" out")}) {
        if (!rest.ends_with(direction)) continue;
        std::string_view front = rest.substr(0, rest.size() - direction.size());
        const std::size_t space = front.rfind(' ');
        if (space == std::string_view::npos) return std::nullopt;
        return numbered(front.substr(0, space), front.substr(space + 1));
    }
    return std::nullopt;
}

// The raw MIDI driver of jackd's ALSA backend: "in-hw-<card>-<device>-<subdevice>-<name>".
std::optional<std::string> jackdALSARaw(std::string_view alias) {
    std::size_t at;
    if (alias.starts_with("in-hw-")) {
        at = 6;
    } else if (alias.starts_with("out-hw-")) {
        at = 7;
    } else {
        return std::nullopt;
    }
    for (int field = 0; field < 3; ++field) {
        at = skipDigits(alias, at);
        if (at == std::string_view::npos || at >= alias.size() || alias[at] != '-') return std::nullopt;
        ++at;
    }
    if (at >= alias.size()) return std::nullopt;
    return dashesToSpaces(alias.substr(at));
}

} // namespace

std::string sourcePortName(std::string_view name) {
    return std::string(name);
}

std::string destinationPortName(std::string_view name) {
    return std::string(name) + std::string(destinationSuffix);
}

std::string outputPortName(std::size_t index, std::string_view first) {
    if (index == 0) return std::string(first);
    return std::string(first) + " " + std::to_string(index + 1);
}

std::optional<std::string> bridgedALSAName(std::string_view shortName, std::span<const std::string> aliases) {
    // Bridges that name the port itself say the most; the numbered forms come last.
    for (auto rule : {a2jmidid, pipeWire}) {
        if (auto name = rule(shortName)) return name;
        for (const std::string& alias : aliases)
            if (auto name = rule(alias)) return name;
    }
    for (auto rule : {jackdSequencer, jackdRawMIDI, jackdALSARaw})
        for (const std::string& alias : aliases)
            if (auto name = rule(alias)) return name;
    return std::nullopt;
}

std::string displayName(std::string_view shortName, std::span<const std::string> aliases) {
    if (auto bridged = bridgedALSAName(shortName, aliases)) return *bridged;
    return std::string(shortName);
}

} // namespace korvel::JACKPortNames
