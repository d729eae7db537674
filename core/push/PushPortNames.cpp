#include "core/push/PushPortNames.h"

#include <array>

namespace korvel {

namespace {

constexpr std::string_view cardName = "Ableton Push 3";

struct Suffix {
    std::string_view text;
    PushPort port;
};
// The numbered form counts from 1 in the order the device lists its ports: Live first.
constexpr std::array<Suffix, 4> suffixes{{
    {" User Port", PushPort::user},
    {" Live Port", PushPort::live},
    {" MIDI 2", PushPort::user},
    {" MIDI 1", PushPort::live},
}};

} // namespace

std::optional<PushPort> classifyPushPortName(std::string_view name) {
    if (!name.starts_with(cardName)) return std::nullopt;
    const std::string_view rest = name.substr(cardName.size());
    for (const Suffix& suffix : suffixes)
        if (rest == suffix.text) return suffix.port;
    return std::nullopt;
}

} // namespace korvel
