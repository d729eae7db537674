#pragma once
// The plug-in navigator: owns nothing but the value it is given; reads Logic's Mackie state and
// the LCD cells, and says which one of Logic's buttons to press next. Logic's surface mode has no
// "open insert n", so the device page gets there one press at a time, reading back the assignment
// display, the Plug-in LED and the LCD after each; the other pages keep Logic on their assignment
// the same way. The caller sends the press and keeps the new state.

#include "core/logic/MCUModel.h"
#include "core/time/Clock.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace korvel {

/// The plug-in page, derived from Logic's assignment state; slots count from 1.
struct PluginView {
    struct Overview {
        int slot;
        bool operator==(const Overview&) const = default;
    };
    struct Edit {
        int slot;
        bool operator==(const Edit&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Chain {
        bool operator==(const Chain&) const = default;
    };
    using Value = std::variant<Overview, Edit, None, Chain>;
    Value value = None{};
    bool operator==(const PluginView&) const = default;
};

/// Logic's plug-in view, from its assignment display, Plug-in LED and channel view.
PluginView pluginView(const MCUModel& mcu);

/// One LCD row as the eight strips' cells, trimmed.
using LCDCells = std::array<std::string, 8>;

/// What the navigator wants and has learnt.
struct PluginNavigation {
    /// The insert the device page wants open, 1–8.
    int wantedSlot = 1;
    /// The insert chain must be read again before an insert is opened (the page or the track changed).
    bool refreshNeeded = false;
    /// The user chose `wantedSlot`: an insert open in Logic is left for it instead of being taken as the
    /// page's.
    bool slotRequested = false;
    /// The selected track's inserts as Logic's chain view named them; empty for an empty slot.
    LCDCells insertNames{};
    /// `insertNames` were read since the navigator last left the chain.
    bool namesFresh = false;
    /// The last press of the navigator's own (or the moment a selection asked it to wait for Logic's redraw).
    TimePoint lastPress = distantPast;
    /// The host's assignment display does not tell its plug-in view: it is read from the
    /// Plug-in LED and the LCD, and the insert open is the one the navigator opened.
    bool viewFromCells = false;
    /// The insert the navigator opened last, 1–8, while the host shows a plug-in's parameters;
    /// 0 for none. Kept only with `viewFromCells`.
    int openedSlot = 0;
    /// With `viewFromCells`: the Plug-in presses since the host last showed a plug-in view. A
    /// host that shows none after a few has no plug-ins on the track (Ardour then only prints
    /// a message), and the navigator stops pressing until the page asks again.
    int unansweredPresses = 0;
    bool operator==(const PluginNavigation&) const = default;
};

/// The device page's press: one of Logic's buttons by note, held for `hold`.
struct PluginPress {
    std::uint8_t note;
    Duration hold;
    /// What the press is for, for the log, e.g. "device: opening insert 3".
    std::string reason;
};

struct PluginStep {
    PluginNavigation state;
    std::optional<PluginPress> press;
};

/// The other pages' press: an assignment button, clicked.
struct AssignmentPress {
    MCUModel::Button button;
    /// For the log, e.g. "assignment: pressing pan (lit: true, channel view: true)".
    std::string reason;
};

struct AssignmentStep {
    PluginNavigation state;
    std::optional<AssignmentPress> press;
};

/// The host's plug-in view: Logic's as above, or with `state.viewFromCells` the insert chain
/// while the Plug-in LED is lit and the upper row names the slots, else the insert the navigator
/// opened.
PluginView pluginView(const MCUModel& mcu, const PluginNavigation& state, const LCDCells& upper);

/// Whether the host has shown no plug-in view for the navigator's presses: the track has none.
bool hostShowsNoPlugins(const PluginNavigation& state);

/// The state with the insert names taken from the cells while they show Logic's insert chain;
/// unchanged otherwise.
PluginNavigation readInsertNames(PluginNavigation state, const LCDCells& upper, const LCDCells& lower);

/// The device page's next step towards the wanted insert: at most one press, none within 0.3 s
/// of the last unless `force`, none before Logic has shown its assignment.
PluginStep navigatePlugins(PluginNavigation state, const MCUModel& mcu, const LCDCells& upper,
                           const LCDCells& lower, TimePoint now, bool force);

/// Presses `wanted` when Logic is not on it, or, with `leaveChannelView`, when Logic shows a single
/// strip's parameters under it; none within 1.5 s of the last press unless `force`, none before
/// Logic has shown its assignment.
AssignmentStep keepAssignment(PluginNavigation state, const MCUModel& mcu, MCUModel::Button wanted,
                              bool leaveChannelView, TimePoint now, bool force);

} // namespace korvel
