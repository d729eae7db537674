#pragma once
// The Push 3's system-exclusive commands on its User Port: framing, command bytes, the payload of
// each command korvel builds, and the parsers for the replies it reads (identity, palette entry).

#include "core/midi/MIDIMessage.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace korvel {

/// Which of its MIDI personalities the Push plays; korvel runs it in `user`.
enum class PushMIDIMode : std::uint8_t { live = 0, user = 1, dual = 2 };
inline constexpr std::array<PushMIDIMode, 3> allPushMIDIModes = {PushMIDIMode::live, PushMIDIMode::user,
                                                                 PushMIDIMode::dual};
constexpr std::uint8_t rawValue(PushMIDIMode m) {
    return static_cast<std::uint8_t>(m);
}
std::optional<PushMIDIMode> pushMIDIModeFromRaw(std::uint8_t raw);

/// How the pads report pressure.
enum class PushAftertouchMode : std::uint8_t { channel = 0, poly = 1, mpe = 2 };
inline constexpr std::array<PushAftertouchMode, 3> allPushAftertouchModes = {
    PushAftertouchMode::channel, PushAftertouchMode::poly, PushAftertouchMode::mpe};
constexpr std::uint8_t rawValue(PushAftertouchMode m) {
    return static_cast<std::uint8_t>(m);
}
std::optional<PushAftertouchMode> pushAftertouchModeFromRaw(std::uint8_t raw);

namespace PushSysex {

/// Start of every command: F0, Ableton's manufacturer id 00 21 1D, then 01 01.
inline constexpr std::array<std::uint8_t, 6> header = {0xF0, 0x00, 0x21, 0x1D, 0x01, 0x01};
/// The MIDI universal identity request, addressed to every device.
inline constexpr std::array<std::uint8_t, 6> universalDeviceInquiry = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};

/// An 8-bit value as [low seven bits, top bit].
constexpr std::array<std::uint8_t, 2> split7L1M(std::uint8_t v) {
    return {static_cast<std::uint8_t>(v & 0x7F), static_cast<std::uint8_t>((v >> 7) & 0x01)};
}
/// A 14-bit value as [low seven bits, high seven bits]; bits above 14 are dropped.
constexpr std::array<std::uint8_t, 2> split7L7M(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v & 0x7F), static_cast<std::uint8_t>((v >> 7) & 0x7F)};
}

/// The command byte that follows `header`.
enum class Command : std::uint8_t {
    setPaletteEntry = 0x03,
    getPaletteEntry = 0x04,
    reapplyPalette = 0x05,
    setLEDBrightness = 0x06,
    getLEDBrightness = 0x07,
    setDisplayBrightness = 0x08,
    getDisplayBrightness = 0x09,
    setMIDIMode = 0x0A,
    setTouchStripConfig = 0x17,
    getTouchStripConfig = 0x18,
    setTouchStripLEDs = 0x19,
    statistics = 0x1A,
    setPadThresholds = 0x1B,
    setAftertouchMode = 0x1E,
    getAftertouchMode = 0x1F,
    setPadVelocityCurve = 0x20,
    setPadParameter = 0x26,
    setPadSetting = 0x28,
    setPadExpression = 0x33,
    setAudioControls = 0x37,
    getAudioControls = 0x38,
    powerCommand = 0x39,
    getPowerState = 0x3A,
    setArbitraryRGB = 0x3B,
    setHostMode = 0x3D,
    getHostMode = 0x3E,
    getFirmwareUpdateResults = 0x42,
    getPadVelocityCurve = 0x43,
};
/// Every command in declaration order.
inline constexpr std::array<Command, 28> allCommands = {
    Command::setPaletteEntry,      Command::getPaletteEntry,   Command::reapplyPalette,
    Command::setLEDBrightness,     Command::getLEDBrightness,  Command::setDisplayBrightness,
    Command::getDisplayBrightness, Command::setMIDIMode,       Command::setTouchStripConfig,
    Command::getTouchStripConfig,  Command::setTouchStripLEDs, Command::statistics,
    Command::setPadThresholds,     Command::setAftertouchMode, Command::getAftertouchMode,
    Command::setPadVelocityCurve,  Command::setPadParameter,   Command::setPadSetting,
    Command::setPadExpression,     Command::setAudioControls,  Command::getAudioControls,
    Command::powerCommand,         Command::getPowerState,     Command::setArbitraryRGB,
    Command::setHostMode,          Command::getHostMode,       Command::getFirmwareUpdateResults,
    Command::getPadVelocityCurve,
};
constexpr std::uint8_t rawValue(Command c) {
    return static_cast<std::uint8_t>(c);
}
std::optional<Command> commandFromRaw(std::uint8_t raw);

/// Pad-parameter numbers of `setPadParameter`.
enum class PadParameter : std::uint8_t {
    threshold = 1,
    sensitivityRange = 2,
    compand = 5,
    drive = 6,
    padGrouping = 8,
    padGroup = 9,
    xyParameterBank = 10,
    xAxisOutputType = 12,
    xAxisCC = 13,
    xAxisRelativeDownPosition = 14,
    xSmoothTransformToAbsolute = 19,
    xFlatZoneSize = 20,
    yAxisOutputType = 26,
    yAxisCC = 27,
    yAxisRelativeDownPosition = 28,
    yMargin = 36,
};
inline constexpr std::array<PadParameter, 16> allPadParameters = {
    PadParameter::threshold,
    PadParameter::sensitivityRange,
    PadParameter::compand,
    PadParameter::drive,
    PadParameter::padGrouping,
    PadParameter::padGroup,
    PadParameter::xyParameterBank,
    PadParameter::xAxisOutputType,
    PadParameter::xAxisCC,
    PadParameter::xAxisRelativeDownPosition,
    PadParameter::xSmoothTransformToAbsolute,
    PadParameter::xFlatZoneSize,
    PadParameter::yAxisOutputType,
    PadParameter::yAxisCC,
    PadParameter::yAxisRelativeDownPosition,
    PadParameter::yMargin,
};
constexpr std::uint8_t rawValue(PadParameter p) {
    return static_cast<std::uint8_t>(p);
}
std::optional<PadParameter> padParameterFromRaw(std::uint8_t raw);

/// What a pad's x or y axis sends; the value of the `…AxisOutputType` pad parameters.
enum class AxisOutputType : std::uint16_t { none = 0, cc = 1, pitchBend = 2 };
inline constexpr std::array<AxisOutputType, 3> allAxisOutputTypes = {AxisOutputType::none, AxisOutputType::cc,
                                                                     AxisOutputType::pitchBend};
constexpr std::uint16_t rawValue(AxisOutputType t) {
    return static_cast<std::uint16_t>(t);
}
std::optional<AxisOutputType> axisOutputTypeFromRaw(std::uint16_t raw);

/// What the Push reports in its universal identity reply.
struct Identity {
    std::uint16_t family = 0;
    std::uint16_t member = 0;
    int major = 0;
    int minor = 0;
    int build = 0;
    std::int64_t serial = 0; // up to 35 bits
    int boardRevision = 0;

    /// The Push 3 reports family 0x1969 (its USB product id).
    bool isPush3() const { return family == 0x1969; }
    /// "major.minor.build" in decimal, e.g. "1.2.345".
    std::string firmwareString() const;

    bool operator==(const Identity&) const = default;
};

/// A command message and what `parse` finds in one.
struct Parsed {
    std::uint8_t command = 0; // raw, whether or not it is a known `Command`
    Bytes payload;
    bool operator==(const Parsed&) const = default;
};

/// A palette entry as the Push reports it; each channel 0–255.
struct PaletteEntry {
    std::uint8_t index = 0, r = 0, g = 0, b = 0, white = 0;
    bool operator==(const PaletteEntry&) const = default;
};

/// `header`, the command byte, the payload, F7. Payload bytes are masked to 7 bits so that no
/// byte can end or break the message.
Bytes message(Command command, std::span<const std::uint8_t> payload = {});
/// The command byte and payload of a Push command message: more than 7 bytes, starting with
/// `header`, ending with F7. Absent for anything else.
std::optional<Parsed> parse(std::span<const std::uint8_t> bytes);

// Builders: each returns the complete message, F0 through F7. Palette index, scene, track and
// setting bytes are the caller's to keep in 0–127; like every payload byte they are masked to 7 bits.

/// Palette slot `index` gets colour r, g, b and white level `white`.
Bytes setPaletteEntry(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t white);
/// Asks for palette slot `index`; the reply is read by `parsePaletteEntry`.
Bytes getPaletteEntry(std::uint8_t index);
/// Makes lit LEDs pick up palette changes.
Bytes reapplyPalette();
/// LED brightness, clamped to 0–127.
Bytes setLEDBrightness(int level);
Bytes getLEDBrightness();
/// Display backlight, clamped to 0–255.
Bytes setDisplayBrightness(int level);
Bytes getDisplayBrightness();
Bytes setMIDIMode(PushMIDIMode mode);
/// Touch-strip behaviour flags (7 bits), e.g. 0x68 pitch bend, 0x6C modulation wheel.
Bytes setTouchStripConfig(std::uint8_t flags);
/// Up to 31 touch-strip LED levels 0–7, bottom first; extra entries are ignored, missing ones are 0.
Bytes setTouchStripLEDs(std::span<const std::uint8_t> levels);
Bytes statisticsRequest();
Bytes setAftertouchMode(PushAftertouchMode mode);
Bytes getAftertouchMode();
/// `value` is carried in 14 bits.
Bytes setPadParameter(PadParameter parameter, std::uint16_t value);
Bytes setPadSetting(std::uint8_t scene, std::uint8_t track, std::uint8_t setting);
Bytes setPadExpression(std::uint8_t scene, std::uint8_t track, bool enabled);

/// The Push's answer to `universalDeviceInquiry`, absent for any other message.
std::optional<Identity> parseIdentity(std::span<const std::uint8_t> bytes);
/// The Push's answer to `getPaletteEntry`, absent for any other message.
std::optional<PaletteEntry> parsePaletteEntry(std::span<const std::uint8_t> bytes);

} // namespace PushSysex

} // namespace korvel
