#include "core/logic/MackieHost.h"

#include <array>
#include <cmath>
#include <limits>

namespace korvel {

namespace {

constexpr double silence = -std::numeric_limits<double>::infinity();

// Ardour's measured positions (tests/ardour/measure_fader_law.sh): for each whole dB from -80 to
// +6, and +2.86, the fader position Ardour sends for that gain. Points a dB apart keep the
// interpolation well inside a tenth of a dB. Ardour reaches its +6 dB top a little below the end
// of the travel.
constexpr std::array<MackieHost::LawPoint, 89> ardourLaw{{
    {0, silence},
    {175, -80.0},
    {188, -79.0},
    {202, -78.0},
    {216, -77.0},
    {231, -76.0},
    {248, -75.0},
    {265, -74.0},
    {284, -73.0},
    {303, -72.0},
    {324, -71.0},
    {346, -70.0},
    {369, -69.0},
    {394, -68.0},
    {419, -67.0},
    {447, -66.0},
    {476, -65.0},
    {507, -64.0},
    {539, -63.0},
    {573, -62.0},
    {609, -61.0},
    {647, -60.0},
    {687, -59.0},
    {730, -58.0},
    {774, -57.0},
    {821, -56.0},
    {870, -55.0},
    {922, -54.0},
    {977, -53.0},
    {1034, -52.0},
    {1094, -51.0},
    {1158, -50.0},
    {1224, -49.0},
    {1294, -48.0},
    {1367, -47.0},
    {1444, -46.0},
    {1525, -45.0},
    {1610, -44.0},
    {1698, -43.0},
    {1791, -42.0},
    {1888, -41.0},
    {1990, -40.0},
    {2097, -39.0},
    {2209, -38.0},
    {2326, -37.0},
    {2448, -36.0},
    {2576, -35.0},
    {2709, -34.0},
    {2849, -33.0},
    {2995, -32.0},
    {3148, -31.0},
    {3307, -30.0},
    {3473, -29.0},
    {3646, -28.0},
    {3827, -27.0},
    {4016, -26.0},
    {4213, -25.0},
    {4418, -24.0},
    {4632, -23.0},
    {4855, -22.0},
    {5087, -21.0},
    {5329, -20.0},
    {5581, -19.0},
    {5844, -18.0},
    {6117, -17.0},
    {6401, -16.0},
    {6697, -15.0},
    {7004, -14.0},
    {7324, -13.0},
    {7657, -12.0},
    {8002, -11.0},
    {8362, -10.0},
    {8735, -9.0},
    {9123, -8.0},
    {9526, -7.0},
    {9944, -6.0},
    {10378, -5.0},
    {10829, -4.0},
    {11297, -3.0},
    {11782, -2.0},
    {12286, -1.0},
    {12808, 0.0},
    {13350, 1.0},
    {13911, 2.0},
    {14410, 2.86},
    {14493, 3.0},
    {15097, 4.0},
    {15722, 5.0},
    {16369, 6.0},
}};

constexpr std::array<MackieHost, 3> hosts{{
    {MackieHostKind::logic, "logic", "Logic", 7, true, MackieHost::Readout::withUnit, false, true, {}},
    // Ardour reads the whole 6-bit step of a V-Pot message.
    {MackieHostKind::ardour, "ardour", "the DAW", 63, true, MackieHost::Readout::bareNumber, true, false,
     ardourLaw},
    // A host whose assignment display is unknown: pressing its buttons until the display agrees
    // could press for ever.
    {MackieHostKind::generic, "generic", "the DAW", 7, false, MackieHost::Readout::withUnit, false, true, {}},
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
