// The Launchpad Pro MK3's system-exclusive commands as Logic uses them on the DAW port.

#include "core/logic/LaunchpadModel.h"

#include <algorithm>

namespace korvel {

namespace {

using LED = LaunchpadModel::LED;

// Command bytes after the header, as the device's programmer's reference numbers them.
enum class Command : std::uint8_t {
    layout = 0x00,
    faderSetup = 0x01,
    ledLighting = 0x03,
    dawMode = 0x10,
};

// A layout selection is layout, page and a spare byte; a shorter one leaves the rest at 0.
constexpr std::size_t layoutBytes = 3;
// A fader bank holds up to eight faders of four bytes (index, type, controller, colour) each.
constexpr std::size_t maxFaders = 8;
constexpr std::size_t faderDefBytes = 4;

// Size of one lighting entry by its type byte: type, LED index, then one palette index (static),
// two (flashing), one (pulsing) or red, green and blue.
constexpr std::array<std::size_t, 4> lightingEntryBytes{3, 4, 3, 5};

// The universal device inquiry, F0 7E <device> 06 01 F7; any device number is answered.
bool isIdentityInquiry(const Bytes& bytes) {
    return bytes.size() == 6 && bytes[1] == 0x7E && bytes[3] == 0x06 && bytes[4] == 0x01;
}

// RGB components are 7-bit on the wire; doubling spreads them over the 8-bit range (127 → 254).
constexpr std::uint8_t component(std::uint8_t sent) {
    return static_cast<std::uint8_t>(sent * 2);
}

} // namespace

void LaunchpadModel::handleSysex(const Bytes& bytes, Result& result) {
    if (bytes.size() < 2 || bytes.front() != 0xF0 || bytes.back() != 0xF7) return;
    if (!std::all_of(bytes.begin() + 1, bytes.end() - 1, [](std::uint8_t b) { return b < 0x80; })) return;
    if (isIdentityInquiry(bytes)) {
        result.replies.emplace_back(identityReply.begin(), identityReply.end());
        return;
    }
    if (bytes.size() <= sysexHeader.size() + 1 ||
        !std::equal(sysexHeader.begin(), sysexHeader.end(), bytes.begin()))
        return;
    const std::span<const std::uint8_t> payload(bytes.data() + sysexHeader.size() + 1,
                                                bytes.size() - sysexHeader.size() - 2);
    switch (static_cast<Command>(bytes[sysexHeader.size()])) {
    case Command::layout: selectLayout(payload, result); break;
    case Command::faderSetup: setUpFaders(payload, result); break;
    case Command::ledLighting: lightLEDs(payload, result); break;
    case Command::dawMode: setDAWMode(payload, result); break;
    default: break;
    }
}

void LaunchpadModel::selectLayout(std::span<const std::uint8_t> payload, Result& result) {
    if (payload.empty()) {
        Bytes reply(sysexHeader.begin(), sysexHeader.end());
        reply.push_back(static_cast<std::uint8_t>(Command::layout));
        reply.insert(reply.end(), layout_.begin(), layout_.end());
        reply.push_back(0xF7);
        result.replies.push_back(std::move(reply));
        return;
    }
    if (payload.size() > layoutBytes) return;
    layout_.assign(payload.begin(), payload.end());
    layout_.resize(layoutBytes, 0x00);
    result.changes.push_back({Change::Layout{}});
}

void LaunchpadModel::setUpFaders(std::span<const std::uint8_t> payload, Result& result) {
    if (payload.size() < 2) return;
    // A trailing incomplete fader is dropped; more faders than a bank holds is not a set-up.
    const std::size_t count = (payload.size() - 2) / faderDefBytes;
    if (count > maxFaders) return;
    FaderBank bank{payload[1] == 1, {}};
    for (std::size_t i = 0; i < count; ++i) {
        const auto def = payload.subspan(2 + i * faderDefBytes, faderDefBytes);
        bank.faders.push_back({def[0], def[1] == 1, def[2], def[3]});
    }
    faderBanks_[payload[0]] = std::move(bank);
    result.changes.push_back({Change::FaderSetup{payload[0]}});
}

void LaunchpadModel::lightLEDs(std::span<const std::uint8_t> payload, Result& result) {
    // Entries are applied as they parse; an unknown type or an entry cut short ends the run, since
    // nothing after it can be framed.
    std::size_t at = 0;
    while (at < payload.size()) {
        const std::uint8_t type = payload[at];
        if (type >= lightingEntryBytes.size() || payload.size() - at < lightingEntryBytes[type]) break;
        const auto entry = payload.subspan(at, lightingEntryBytes[type]);
        LED::Mode mode;
        switch (type) {
        // Palette entry 0 is blank: the same off that a note with velocity 0 gives.
        case 0: mode = entry[2] == 0 ? LED::Mode{LED::Off{}} : LED::Mode{LED::Static{entry[2]}}; break;
        case 1: mode = LED::Flashing{entry[2], entry[3]}; break;
        case 2: mode = LED::Pulsing{entry[2]}; break;
        default: mode = LED::RGB{{component(entry[2]), component(entry[3]), component(entry[4])}}; break;
        }
        setLED(entry[1], mode, result);
        at += entry.size();
    }
}

void LaunchpadModel::setDAWMode(std::span<const std::uint8_t> payload, Result& result) {
    // The device takes one byte, 1 for on; Logic also switches off with no byte at all.
    if (payload.size() > 1) return;
    dawMode_ = !payload.empty() && payload[0] == 1;
    result.changes.push_back({Change::DAWMode{}});
}

} // namespace korvel
