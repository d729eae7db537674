#include "core/push/PushAudio.h"

#include "core/push/PushSysex.h"

#include <algorithm>
#include <cmath>

namespace korvel::PushAudio {

namespace {

// Both audio commands carry exactly five slots, filled from the front and padded with zeros.
constexpr std::size_t slotCount = 5;

// Gain is counted in half-decibel steps downwards from this value (0 dB).
constexpr int gainValueAtZeroDB = 40;

} // namespace

std::optional<Param> paramFromRaw(std::uint8_t raw) {
    for (Param p : allParams)
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

Bytes set(std::span<const Setting> settings) {
    std::array<std::uint8_t, 3 * slotCount> payload{};
    for (std::size_t i = 0; i < std::min(settings.size(), slotCount); ++i) {
        const auto [lo, hi] = PushSysex::split7L7M(settings[i].value);
        payload[3 * i] = rawValue(settings[i].param);
        payload[3 * i + 1] = lo;
        payload[3 * i + 2] = hi;
    }
    return PushSysex::message(PushSysex::Command::setAudioControls, payload);
}

Bytes set(std::initializer_list<Setting> settings) {
    return set(std::span<const Setting>(settings.begin(), settings.size()));
}

Bytes get(std::span<const Param> params) {
    std::array<std::uint8_t, slotCount> payload{};
    for (std::size_t i = 0; i < std::min(params.size(), slotCount); ++i)
        payload[i] = rawValue(params[i]);
    return PushSysex::message(PushSysex::Command::getAudioControls, payload);
}

Bytes get(std::initializer_list<Param> params) {
    return get(std::span<const Param>(params.begin(), params.size()));
}

std::optional<std::vector<Reading>> parseReply(std::span<const std::uint8_t> bytes) {
    const auto reply = PushSysex::parse(bytes);
    if (!reply || reply->command != rawValue(PushSysex::Command::getAudioControls)) return std::nullopt;
    std::vector<Reading> readings;
    const Bytes& p = reply->payload;
    for (std::size_t i = 0; i + 3 <= p.size(); i += 3) {
        if (p[i] == 0) continue; // an unused slot
        readings.push_back({p[i], p[i + 1] + 128 * p[i + 2]});
    }
    return readings;
}

std::uint16_t gainValue(double dB) {
    if (!(dB > 0)) return gainValueAtZeroDB;                      // NaN too
    const double steps = std::round(std::min(dB, maxGainDB) * 2); // std::round: half away from zero
    return static_cast<std::uint16_t>(gainValueAtZeroDB - static_cast<int>(steps));
}

double gainDB(int value) {
    const int v = std::max(value, 0);
    if (v > gainValueAtZeroDB) return 0;
    return (gainValueAtZeroDB - v) * 0.5;
}

std::optional<int> routingIndex(int value) {
    for (std::size_t i = 0; i < routingFirmwareValues.size(); ++i)
        if (routingFirmwareValues[i] == value) return static_cast<int>(i);
    return std::nullopt;
}

std::uint16_t volumeValue(int level) {
    return static_cast<std::uint16_t>(255 - std::clamp(level, 0, 255));
}

int level(int volumeValue) {
    return 255 - std::clamp(volumeValue, 0, 255);
}

double dB(int level) {
    return level / 255.0 * 96 - 90;
}

} // namespace korvel::PushAudio
