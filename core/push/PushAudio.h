#pragma once
// The Push 3's built-in audio interface: reading and writing its parameters with the audio-control
// commands, and converting the device's raw values to the units people read.

#include "core/midi/MIDIMessage.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace korvel::PushAudio {

/// Parameter numbers; values travel as 14 bits (two 7-bit bytes).
enum class Param : std::uint8_t {
    input1Gain = 2,
    input2Gain = 3,
    mainVolumeL = 4,
    mainVolumeR = 5,
    sampleRate = 13,
    outputRouting = 17,
    adcOverflow1 = 24, // non-zero while input 1 clips
    adcOverflow2 = 25,
    input1Type = 26,
    input2Type = 27,
    phonesVolumeL = 28,
    phonesVolumeR = 29,
    dacMasterVolume = 30,
    cvIO = 38,
    externalSampleRate = 58,
    externalClockValid = 59,
    externalClockSelect = 60,
};
/// Every parameter in declaration order.
inline constexpr std::array<Param, 17> allParams = {
    Param::input1Gain,          Param::input2Gain,    Param::mainVolumeL,        Param::mainVolumeR,
    Param::sampleRate,          Param::outputRouting, Param::adcOverflow1,       Param::adcOverflow2,
    Param::input1Type,          Param::input2Type,    Param::phonesVolumeL,      Param::phonesVolumeR,
    Param::dacMasterVolume,     Param::cvIO,          Param::externalSampleRate, Param::externalClockValid,
    Param::externalClockSelect,
};
constexpr std::uint8_t rawValue(Param p) {
    return static_cast<std::uint8_t>(p);
}
std::optional<Param> paramFromRaw(std::uint8_t raw);

/// Preamp type names, indexed by the `input…Type` value.
inline constexpr std::array<std::string_view, 3> preampTypes = {"Line", "Inst.", "High"};
/// The top of the input gain range, in dB (the bottom is 0 dB).
inline constexpr double maxGainDB = 20.0;

/// Which output pair the headphones and the main outputs play.
struct RoutingOption {
    std::string_view phones, main;
};
inline constexpr std::array<RoutingOption, 3> routingOptions = {
    {{"1/2", "1/2"}, {"3/4", "1/2"}, {"1/2", "3/4"}}};
/// The `outputRouting` value of each routing option, in the same order.
inline constexpr std::array<std::uint16_t, 3> routingFirmwareValues = {0, 2, 3};
/// The rate of each `sampleRate` value 0–3, in hertz.
inline constexpr std::array<int, 4> sampleRates = {44100, 48000, 88200, 96000};

/// One parameter to write.
struct Setting {
    Param param;
    std::uint16_t value; // carried in 14 bits
    bool operator==(const Setting&) const = default;
};

/// One value the Push reported; the parameter stays a raw byte, known or not.
struct Reading {
    std::uint8_t param;
    int value;
    bool operator==(const Reading&) const = default;
};

/// The message that writes up to five settings. A message has exactly five slots: settings past
/// the fifth are left out, so callers with more send them in groups of five.
Bytes set(std::span<const Setting> settings);
Bytes set(std::initializer_list<Setting> settings);
/// The message that asks for up to five parameters; parameters past the fifth are left out.
Bytes get(std::span<const Param> params);
Bytes get(std::initializer_list<Param> params);
/// The values of an audio-control reply, in message order; absent when `bytes` is no such reply.
std::optional<std::vector<Reading>> parseReply(std::span<const std::uint8_t> bytes);

/// The device's gain value for `dB` (limited to 0–20 dB): 40 at 0 dB down to 0 at +20 dB.
std::uint16_t gainValue(double dB);
/// The gain in dB of a device gain value; values outside 0–40 give the nearest end.
double gainDB(int value);
/// The position of `value` in `routingFirmwareValues`, absent for values of no option.
std::optional<int> routingIndex(int value);
/// The device's output attenuation value for an output level 0–255 (limited to that range).
std::uint16_t volumeValue(int level);
/// The output level 0–255 of a device attenuation value (limited to 0–255).
int level(int volumeValue);
/// An output level in dB: 0 is −90 dB, 255 is +6 dB.
double dB(int level);

} // namespace korvel::PushAudio
