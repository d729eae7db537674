#pragma once
// Shared by the Launchpad model tests: readable failure output and a comparable copy of the state.

#include "core/logic/LaunchpadModel.h"

#include <ostream>
#include <tuple>

namespace korvel {

inline void PrintTo(const LaunchpadModel::LED& led, std::ostream* os) {
    using LED = LaunchpadModel::LED;
    if (const auto* m = led.as<LED::Static>())
        *os << "static(" << int{m->color} << ")";
    else if (const auto* m = led.as<LED::Flashing>())
        *os << "flashing(" << int{m->color1} << ", " << int{m->color2} << ")";
    else if (const auto* m = led.as<LED::Pulsing>())
        *os << "pulsing(" << int{m->color} << ")";
    else if (const auto* m = led.as<LED::RGB>())
        *os << "rgb(" << int{m->color.r} << ", " << int{m->color.g} << ", " << int{m->color.b} << ")";
    else
        *os << "off";
}

inline void PrintTo(const LaunchpadModel::Change& change, std::ostream* os) {
    using Change = LaunchpadModel::Change;
    if (const auto* c = change.as<Change::Pad>())
        *os << "pad(" << int{c->column} << ", " << int{c->row} << ")";
    else if (const auto* c = change.as<Change::Button>())
        *os << "button(" << int{c->index} << ")";
    else if (const auto* c = change.as<Change::Fader>())
        *os << "fader(" << int{c->cc} << ")";
    else if (const auto* c = change.as<Change::FaderSetup>())
        *os << "faderSetup(" << int{c->bank} << ")";
    else if (change.as<Change::DAWMode>())
        *os << "dawMode";
    else
        *os << "layout";
}

namespace launchpadtest {

using LED = LaunchpadModel::LED;
using Change = LaunchpadModel::Change;

/// A point on a virtual timeline, `seconds` after the epoch.
inline LaunchpadModel::TimePoint at(int seconds) {
    return LaunchpadModel::TimePoint{std::chrono::seconds{seconds}};
}

/// The LED at a Launchpad index, pad or button.
inline LED ledAt(const LaunchpadModel& model, std::uint8_t index) {
    if (const auto pad = LaunchpadModel::padCoordinate(index)) return model.pads()[pad->row][pad->column];
    return model.button(index);
}

/// Everything Logic can change, apart from the activity time.
inline auto state(const LaunchpadModel& m) {
    return std::make_tuple(m.dawMode(), m.layout(), m.pads(), m.buttons(), m.faderValues(), m.faderColors(),
                           m.faderBanks());
}

/// A Launchpad system-exclusive message: header, command, payload, F7.
inline Bytes sysex(std::uint8_t command, std::initializer_list<std::uint8_t> payload) {
    Bytes bytes(LaunchpadModel::sysexHeader.begin(), LaunchpadModel::sysexHeader.end());
    bytes.push_back(command);
    bytes.insert(bytes.end(), payload);
    bytes.push_back(0xF7);
    return bytes;
}

} // namespace launchpadtest
} // namespace korvel
