/*
 * Builds the Push's command messages as byte vectors and reads its replies back into structs.
 * Every builder reduces its arguments to 7-bit payload bytes and ends in `message`, which alone
 * adds the framing. In the other direction `parse` strips the same framing, and the palette reader
 * works on its result; the identity reply has a different header and is picked apart by fixed
 * offsets. Nothing is sent and no state is kept here: callers pass the bytes on, and readers
 * answer malformed input with an empty optional.
 */
#include "core/push/PushSysex.h"

#include <algorithm>
#include <fmt/format.h>
#include <initializer_list>

namespace korvel {

namespace {

// Searches the table of listed values instead of casting, so a number without an enumerator comes
// back absent. An enumerator left out of its `all…` array would be absent too, so the two must
// grow together.
template <class T, std::size_t N, class Raw> std::optional<T> fromRaw(const std::array<T, N>& all, Raw raw) {
    for (T value : all)
        if (rawValue(value) == raw) return value;
    return std::nullopt;
}

// The span only views the braced list, which lives until the call is over; `message` copies the
// bytes before that.
Bytes build(PushSysex::Command command, std::initializer_list<std::uint8_t> payload) {
    return PushSysex::message(command, std::span<const std::uint8_t>(payload.begin(), payload.size()));
}

} // namespace

std::optional<PushMIDIMode> pushMIDIModeFromRaw(std::uint8_t raw) {
    return fromRaw(allPushMIDIModes, raw);
}

std::optional<PushAftertouchMode> pushAftertouchModeFromRaw(std::uint8_t raw) {
    return fromRaw(allPushAftertouchModes, raw);
}

namespace PushSysex {

// Gaps in the numbering are absent: 0x0A gives setMIDIMode, 0x0B gives nothing.
std::optional<Command> commandFromRaw(std::uint8_t raw) {
    return fromRaw(allCommands, raw);
}
std::optional<PadParameter> padParameterFromRaw(std::uint8_t raw) {
    return fromRaw(allPadParameters, raw);
}
// Takes the full 16 bits, so 256 is absent rather than cut down to 0, which would read as `none`.
std::optional<AxisOutputType> axisOutputTypeFromRaw(std::uint16_t raw) {
    return fromRaw(allAxisOutputTypes, raw);
}

std::string Identity::firmwareString() const {
    return fmt::format("{}.{}.{}", major, minor, build);
}

Bytes message(Command command, std::span<const std::uint8_t> payload) {
    // Sized up front and filled by index: GCC 12 misreports an overflow for insert after reserve.
    Bytes bytes(header.size() + 1 + payload.size() + 1);
    std::copy(header.begin(), header.end(), bytes.begin());
    // With the six header bytes at 0 to 5, the command sits at 6 and the payload starts at 7. The
    // command goes in unmasked, which holds as long as every enumerator stays below 0x80.
    bytes[header.size()] = rawValue(command);
    for (std::size_t i = 0; i < payload.size(); ++i)
        bytes[header.size() + 1 + i] = payload[i] & 0x7F;
    bytes.back() = 0xF7;
    return bytes;
}

std::optional<Parsed> parse(std::span<const std::uint8_t> bytes) {
    // The length test has to come first: it keeps `back()` off an empty span and guarantees the
    // six bytes compared below. The shortest message accepted is 8 bytes: header, command and F7.
    if (bytes.size() <= header.size() + 1 || bytes.back() != 0xF7) return std::nullopt;
    if (!std::equal(header.begin(), header.end(), bytes.begin())) return std::nullopt;
    // An 8-byte message gives an empty payload. The command is handed on raw, so callers compare
    // it themselves.
    return Parsed{bytes[header.size()], Bytes(bytes.begin() + header.size() + 1, bytes.end() - 1)};
}

// Each channel needs two bytes because a payload byte holds only 7 bits: 200 goes out as 72, 1.
// `parsePaletteEntry` expects the same nine-byte layout.
Bytes setPaletteEntry(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                      std::uint8_t white) {
    const auto [r0, r1] = split7L1M(r);
    const auto [g0, g1] = split7L1M(g);
    const auto [b0, b1] = split7L1M(b);
    const auto [w0, w1] = split7L1M(white);
    return build(Command::setPaletteEntry, {index, r0, r1, g0, g1, b0, b1, w0, w1});
}

Bytes getPaletteEntry(std::uint8_t index) {
    return build(Command::getPaletteEntry, {index});
}
Bytes reapplyPalette() {
    return build(Command::reapplyPalette, {});
}

Bytes setLEDBrightness(int level) {
    // Clamped before the narrowing cast: 300 becomes 127, whereas casting first would give 44.
    return build(Command::setLEDBrightness, {static_cast<std::uint8_t>(std::clamp(level, 0, 127))});
}
Bytes getLEDBrightness() {
    return build(Command::getLEDBrightness, {});
}

Bytes setDisplayBrightness(int level) {
    // The range goes past 7 bits, so the level is split in two: 255 is sent as 127, 1.
    const auto [lo, hi] = split7L1M(static_cast<std::uint8_t>(std::clamp(level, 0, 255)));
    return build(Command::setDisplayBrightness, {lo, hi});
}
Bytes getDisplayBrightness() {
    return build(Command::getDisplayBrightness, {});
}

Bytes setMIDIMode(PushMIDIMode mode) {
    return build(Command::setMIDIMode, {rawValue(mode)});
}

Bytes setTouchStripConfig(std::uint8_t flags) {
    return build(Command::setTouchStripConfig, {static_cast<std::uint8_t>(flags & 0x7F)});
}

Bytes setTouchStripLEDs(std::span<const std::uint8_t> levels) {
    // 31 LEDs at 3 bits each, two to a byte; the last byte carries LED 30 alone.
    constexpr std::size_t ledCount = 31;
    // Gives 0 past the end of the input and for index 31, which the packing below asks for. Levels
    // are masked, not clamped, so 9 becomes 1.
    auto level = [&](std::size_t i) -> std::uint8_t {
        return i < levels.size() && i < ledCount ? levels[i] & 7 : 0;
    };
    std::array<std::uint8_t, 16> payload{};
    // The even LED takes bits 0–2 and the odd one bits 3–5: levels 5 and 3 give 5 + 24 = 29. The
    // largest byte is 63, so the 7-bit mask in `message` changes nothing.
    for (std::size_t k = 0; k < payload.size(); ++k)
        payload[k] = static_cast<std::uint8_t>(level(2 * k) | (level(2 * k + 1) << 3));
    return message(Command::setTouchStripLEDs, payload);
}

Bytes statisticsRequest() {
    return build(Command::statistics, {0x00});
}

Bytes setAftertouchMode(PushAftertouchMode mode) {
    return build(Command::setAftertouchMode, {rawValue(mode)});
}
Bytes getAftertouchMode() {
    return build(Command::getAftertouchMode, {});
}

Bytes setPadParameter(PadParameter parameter, std::uint16_t value) {
    // Low part first: 300 is sent as 44, 2, since 2 × 128 + 44 = 300.
    const auto [lo, hi] = split7L7M(value);
    return build(Command::setPadParameter, {0x07, rawValue(parameter), lo, hi});
}

Bytes setPadSetting(std::uint8_t scene, std::uint8_t track, std::uint8_t setting) {
    return build(Command::setPadSetting, {scene, track, setting});
}

Bytes setPadExpression(std::uint8_t scene, std::uint8_t track, bool enabled) {
    return build(Command::setPadExpression, {scene, track, static_cast<std::uint8_t>(enabled ? 1 : 0)});
}

std::optional<Identity> parseIdentity(std::span<const std::uint8_t> bytes) {
    // F0 7E <device> 06 02 <manufacturer 00 21 1D> <family 2> <member 2> <version 4> <serial 5>
    // [<board revision>] F7. The device number is whatever the Push was set to: not checked.
    if (bytes.size() < 22) return std::nullopt;
    if (bytes[0] != 0xF0 || bytes[1] != 0x7E || bytes[3] != 0x06 || bytes[4] != 0x02) return std::nullopt;
    if (bytes[5] != 0x00 || bytes[6] != 0x21 || bytes[7] != 0x1D) return std::nullopt;
    // Joins two 7-bit bytes, low one first: 0x69, 0x32 give 105 + 128 × 50 = 6505, which is the
    // 0x1969 that `isPush3` looks for.
    auto pair = [&](std::size_t i) { return bytes[i] + 128 * bytes[i + 1]; };
    Identity id;
    id.family = static_cast<std::uint16_t>(pair(8));
    id.member = static_cast<std::uint16_t>(pair(10));
    id.major = bytes[12];
    id.minor = bytes[13];
    id.build = pair(14);
    // Five 7-bit groups, lowest first. Each is widened to 64 bits before the shift, because the
    // last moves up by 28 and can reach bit 34, beyond a 32-bit int.
    for (std::size_t i = 0; i < 5; ++i)
        id.serial += std::int64_t{bytes[16 + i]} << (7 * i);
    // In a 22-byte reply byte 21 is the closing F7, not a revision.
    id.boardRevision = bytes.size() > 22 ? bytes[21] : 0;
    return id;
}

std::optional<PaletteEntry> parsePaletteEntry(std::span<const std::uint8_t> bytes) {
    const auto reply = parse(bytes);
    // The request carries the same command byte as the reply, so the length tells them apart: a
    // request has one payload byte, a reply at least nine. Bytes after the ninth are ignored.
    if (!reply || reply->command != rawValue(Command::getPaletteEntry) || reply->payload.size() < 9)
        return std::nullopt;
    const Bytes& p = reply->payload;
    // Undoes `split7L1M`: 72, 1 becomes 72 | 128 = 200. Only the lowest bit of the second byte is
    // used.
    auto join = [&](std::size_t i) { return static_cast<std::uint8_t>(p[i] | (p[i + 1] & 1) << 7); };
    return PaletteEntry{p[0], join(1), join(3), join(5), join(7)};
}

} // namespace PushSysex

} // namespace korvel
