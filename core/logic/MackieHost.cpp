#include "core/logic/MackieHost.h"

#include <array>
#include <cmath>
#include <limits>

namespace korvel {

namespace {

constexpr double silence = -std::numeric_limits<double>::infinity();

// Ardour's measured positions: each point a fader position sent to Ardour and the gain Ardour
// read back for it. Ardour reaches its +6 dB top a little below the end of the travel.
constexpr std::array<MackieHost::LawPoint, 11> ardourLaw{{
    {0, silence},
    {647, -60.0},
    {1990, -40.0},
    {3307, -30.0},
    {5329, -20.0},
    {8362, -10.0},
    {9944, -6.0},
    {11297, -3.0},
    {12808, 0.0},
    {14410, 2.86},
    {16369, 6.0},
}};

constexpr std::array<MackieHost, 3> hosts{{
    {MackieHostKind::logic, "logic", "Logic", 7, true, MackieHost::Readout::withUnit, {}},
    // Ardour reads the whole 6-bit step of a V-Pot message.
    {MackieHostKind::ardour, "ardour", "the DAW", 63, true, MackieHost::Readout::bareNumber, ardourLaw},
    // A host whose assignment display is unknown: pressing its buttons until the display agrees
    // could press for ever.
    {MackieHostKind::generic, "generic", "the DAW", 7, false, MackieHost::Readout::withUnit, {}},
}};

} // namespace

const MackieHost& mackieHost(MackieHostKind kind) {
    return hosts[static_cast<std::size_t>(kind)];
}

std::optional<MackieHostKind> mackieHostNamed(std::string_view name) {
    for (const MackieHost& host : hosts)
        if (host.name == name) return host.kind;
    return std::nullopt;
}

std::optional<double> faderLawDB(std::span<const MackieHost::LawPoint> law, int position) {
    if (law.empty()) return std::nullopt;
    if (position <= law.front().position) return law.front().dB;
    for (std::size_t i = 1; i < law.size(); ++i) {
        const MackieHost::LawPoint& low = law[i - 1];
        const MackieHost::LawPoint& high = law[i];
        if (position > high.position) continue;
        const double x = double(position - low.position) / double(high.position - low.position);
        // Towards silence the gain factor runs linearly, since no dB line reaches -infinity.
        if (std::isinf(low.dB) || std::isinf(high.dB)) {
            const double a = std::isinf(low.dB) ? 0.0 : std::pow(10.0, low.dB / 20);
            const double b = std::isinf(high.dB) ? 0.0 : std::pow(10.0, high.dB / 20);
            const double gain = a + (b - a) * x;
            return gain <= 0 ? silence : 20 * std::log10(gain);
        }
        return low.dB + (high.dB - low.dB) * x;
    }
    return law.back().dB;
}

} // namespace korvel
