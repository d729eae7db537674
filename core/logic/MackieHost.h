#pragma once
// What differs between the DAWs that drive "Push3 MCU" as a Mackie Control surface: one row per
// host, chosen from what the host does in the handshake or fixed by the settings.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvel {

enum class MackieHostKind : std::uint8_t { logic, ardour, generic };

struct MackieHost {
    /// How a host prints a fader's level on the LCD while the fader moves.
    enum class Readout : std::uint8_t {
        withUnit,   ///< "-6.3dB", "+1.0 dB", "-inf dB", "-∞dB", anywhere from the strip's lower cell on
        bareNumber, ///< "   2.9" alone in the strip's lower cell
    };
    /// One point of a host's fader law: the 14-bit position and the level it reads as.
    struct LawPoint {
        int position;
        double dB; ///< -infinity for silence
    };

    MackieHostKind kind;
    /// The settings value, and the name the log gives the profile.
    std::string_view name;
    /// How texts name the host: "Logic", or "the DAW" for a host they cannot be sure of.
    std::string_view called;
    /// The largest V-Pot step one relative message carries.
    int vpotStepMax;
    /// Whether the pages press the host's assignment buttons to keep its V-Pots where they want.
    bool pressesAssignment;
    Readout readout;
    /// Whether the host's Track assignment puts one track's parameters across the strips, their
    /// names in the upper LCD row (Ardour), rather than a value of each track (Logic).
    bool trackViewIsOneStrip;
    /// Whether the host's assignment display tells its plug-in view ("PL", "P3", Logic); else
    /// the view is read from the Plug-in LED and the LCD (Ardour).
    bool assignmentShowsPluginView;
    /// The host's fader law, by position; empty for korvel's own law.
    std::span<const LawPoint> faderLaw;
};

/// The profile of `kind`.
const MackieHost& mackieHost(MackieHostKind kind);
/// The kind a settings value names ("logic", "ardour", "generic"); absent for any other text.
std::optional<MackieHostKind> mackieHostNamed(std::string_view name);
/// The level at `position` by the points of `law`, linear between neighbours; absent when the
/// law is empty.
std::optional<double> faderLawDB(std::span<const MackieHost::LawPoint> law, int position);

} // namespace korvel
