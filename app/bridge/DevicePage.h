#pragma once
// The device page: owns the page's choices (the instrument view, the track it names) and the
// plug-in navigator's state, which the other pages' assignment presses share; reads the Mackie
// state and the mixer's LCD cells it is given. It builds the page and says what to press; the
// Bridge sends the presses.

#include "core/logic/MackieHost.h"
#include "core/logic/PluginNavigator.h"
#include "core/screen/ScreenModel.h"
#include "core/time/Clock.h"

#include <functional>
#include <optional>
#include <string>

namespace korvel {

class DevicePage {
public:
    /// Whether the page shows Logic's instrument assignment in place of the inserts.
    bool instrumentView() const { return instrumentView_; }
    /// The track the page names in its header.
    const std::string& trackName() const { return trackName_; }
    const PluginNavigation& navigation() const { return navigation_; }
    /// The host the page reads (its plug-in view from the LCD or from its assignment display)
    /// and names.
    void setHost(const MackieHost& host) {
        navigation_.viewFromCells = !host.assignmentShowsPluginView;
        hostCalled_ = host.called;
    }
    /// The host's plug-in view now (see `pluginView`).
    PluginView view(const MCUModel& mcu, const LCDCells& upper) const {
        return pluginView(mcu, navigation_, upper);
    }
    /// When Logic was last pressed to redraw its assignment; its messages right after are noise.
    TimePoint lastAssignmentPress() const { return navigation_.lastPress; }

    /// The page opens on the track Logic has selected (absent: the name stays); the inserts
    /// are read again.
    void opened(const std::optional<std::string>& selectedTrack);
    /// Device pressed again on the page: the inserts are read again; with Shift the page turns
    /// to or from the instrument view. True when Logic's Instrument button is to be pressed.
    bool devicePressedAgain(bool shift);

    enum class UpperButton {
        ignored,
        /// Logic's V-Pot push of the strip, on both edges.
        vpotPush,
        /// An insert was chosen: the navigator takes a step at once.
        navigate,
    };
    /// What an upper button does on the page.
    UpperButton upperButton(int index, bool pressed, bool shift);
    /// The user selected the track `name` with a lower button: outside the instrument view the page
    /// follows it from its first insert, after Logic has redrawn.
    void trackSelected(const std::string& name, TimePoint now);
    /// The mixer's cells changed while the page is shown.
    void cellsChanged(const LCDCells& upper, const LCDCells& lower);

    /// The navigator's next press towards the wanted insert (see `navigatePlugins`).
    std::optional<PluginPress> navigate(const MCUModel& mcu, const LCDCells& upper, const LCDCells& lower,
                                        TimePoint now, bool force);
    /// The assignment press of another page, or of the instrument view (see `keepAssignment`).
    std::optional<AssignmentPress> keepAssignment(const MCUModel& mcu, MCUModel::Button wanted,
                                                  bool leaveChannelView, TimePoint now, bool force);

    /// The page: the inserts or the open plug-in's parameters, or the instrument's.
    void build(ScreenModel& model, const MCUModel& mcu, const LCDCells& upper, const LCDCells& lower,
               bool shift, const std::function<bool(int strip)>& shownSelected) const;

private:
    void buildInstrument(ScreenModel& model, const MCUModel& mcu, const LCDCells& upper,
                         const LCDCells& lower, const std::function<bool(int strip)>& shownSelected) const;

    bool instrumentView_ = false;
    std::string trackName_;
    PluginNavigation navigation_;
    std::string hostCalled_ = "Logic";
};

} // namespace korvel
