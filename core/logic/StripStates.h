#pragma once
// Owns record arm, selection and track colour of Logic's eight strips as the Push shows them:
// the user's arm toggles and selection until Logic agrees, Logic's arm-LED history, the user's
// own track colours. Reads only the Mackie and Launchpad models and the names it is given.

#include "core/color/RGB.h"
#include "core/logic/GridOrientation.h"
#include "core/logic/LaunchpadModel.h"
#include "core/logic/MCUModel.h"
#include "core/logic/OutputStrip.h"
#include "core/time/Clock.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class StripStates {
public:
    /// Where a strip's colour may come from.
    struct ColorSources {
        const std::array<std::string, 8>& names; ///< Logic's track names
        const LaunchpadModel::Pads& grid;        ///< the Live Loops grid as Logic lights it
        GridOrientation orientation;             ///< the grid's orientation
        RGB (*lift)(RGB);                        ///< how a clip colour shows on the Push
    };
    /// A strip as the pages draw it.
    struct Look {
        std::optional<RGB> color;
        bool selected = false;
        bool armed = false;
    };
    struct ArmWatch {
        int strip;
        std::string name;
        TimePoint pressed;
        bool wasArmed;
    };
    struct PendingSelect {
        int strip;
        TimePoint until;
    };

    // --- Events -------------------------------------------------------------------------------
    /// Logic's select and arm LEDs as they change.
    void noteMCU(const std::vector<MCUModel::Change>& changes, TimePoint t);
    /// The user toggled the strip's arm (its track `name` for the notice should Logic refuse):
    /// the new state shows at once.
    void armToggled(int strip, std::string name, const MCUModel& mcu, TimePoint t);
    /// The user selected the strip: shown as selected until Logic agrees or 3 s pass.
    void expectSelection(int strip, TimePoint t);
    /// Ends arm toggles Logic ignored and expired arm overrides; the notice to show when Logic
    /// refused one.
    std::optional<std::string> checkArm(const MCUModel& mcu, TimePoint t);
    /// Three detents in one direction step the colour of the track `name`; the hint to show
    /// when it changed.
    std::optional<std::string> turnColor(int strip, const std::string& name, int delta);
    /// Back to Logic's own colour for the track; the hint to show when there was a colour.
    std::optional<std::string> clearColor(int strip, const std::string& name);
    /// The user's colours as the settings file holds them.
    void setCustomColors(std::map<std::string, int> colors) { customColors_ = std::move(colors); }

    // --- Readings -----------------------------------------------------------------------------
    /// Whether the strip is shown as armed: the user's toggle at once, then Logic's LEDs.
    bool armLit(int strip, const MCUModel& mcu, TimePoint t) const;
    bool armLightBlinking(int strip, TimePoint t) const;
    /// Whether the strip is shown as selected; a pending selection wins until Logic agrees
    /// (which ends it).
    bool shownSelected(int strip, const MCUModel& mcu, TimePoint t);
    /// The strip's track colour when one is known; right after a selection the last one holds.
    std::optional<RGB> trackColor(int strip, const ColorSources& sources, TimePoint t);
    /// The colour the sources give now: the user's, an output strip's, or the track's clips'.
    std::optional<RGB> resolvedTrackColor(int strip, const ColorSources& sources) const;
    /// Colour, selection and arm of every strip, in that order for each.
    std::array<Look, 8> looks(const MCUModel& mcu, const ColorSources& sources, TimePoint t);
    /// The user's last arm press.
    TimePoint lastArmPress() const { return lastArmPress_; }
    /// The user's last select press or Logic's last selection change, whichever is later.
    TimePoint lastSelectionActivity() const { return std::max(lastSelectPress_, lastSelectionChange_); }
    const std::map<std::string, int>& customColors() const { return customColors_; }
    const std::optional<PendingSelect>& pendingSelect() const { return pendingSelect_; }
    /// Detents counted towards each strip's next colour.
    const std::array<int, 8>& colorDetents() const { return colorDetents_; }

private:
    std::optional<OutputStrip> outputStrip(int strip, const std::string& name) const;

    struct ArmOverride {
        bool armed;
        TimePoint until;
    };

    std::optional<ArmWatch> armWatch_;
    std::map<int, ArmOverride> armOverride_;
    std::map<int, std::vector<TimePoint>> armLightChanges_;
    TimePoint lastArmPress_ = distantPast;
    std::optional<PendingSelect> pendingSelect_;
    TimePoint lastSelectPress_ = distantPast;
    TimePoint lastSelectionChange_ = distantPast;
    std::map<std::string, int> customColors_;
    std::map<int, RGB> colorMemo_;
    /// Each strip's name as last read for an output, and what it named: reading a name costs
    /// more than the rest of a strip's colour, and names seldom change.
    struct OutputRead {
        std::string name;
        std::optional<OutputStrip> output;
    };
    mutable std::array<std::optional<OutputRead>, 8> outputReads_;
    std::array<int, 8> colorDetents_{};
};

} // namespace korvel
