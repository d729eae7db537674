// The device page: the selected track's inserts or the open plug-in's parameters, or, in the
// instrument view, Logic's instrument assignment.
#include "app/bridge/DevicePage.h"

#include <algorithm>
#include <fmt/format.h>

namespace korvel {

namespace {

constexpr RGB insertLabel{180, 210, 255};
constexpr RGB instrumentLabel{180, 209, 255};
constexpr int slotCount = 8;

// A boost/cut ring fills from the top.
ScreenModel::Column::Bar ringBar(std::uint8_t ring) {
    const int position = std::min(MCUModel::ringPosition(ring), MCUModel::ringFull);
    return ScreenModel::Column::Bar::ring(position / double(MCUModel::ringFull),
                                          MCUModel::ringMode(ring) == MCUModel::RingMode::boostCut);
}

} // namespace

void DevicePage::opened(const std::optional<std::string>& selectedTrack) {
    if (selectedTrack) trackName_ = *selectedTrack;
    navigation_.refreshNeeded = true;
}

bool DevicePage::devicePressedAgain(bool shift) {
    if (shift) instrumentView_ = !instrumentView_;
    navigation_.refreshNeeded = true;
    return shift && instrumentView_;
}

DevicePage::UpperButton DevicePage::upperButton(int index, bool pressed, bool shift) {
    if (shift || instrumentView_) return UpperButton::vpotPush;
    if (!pressed || navigation_.insertNames[static_cast<std::size_t>(index)].empty())
        return UpperButton::ignored;
    navigation_.wantedSlot = index + 1;
    navigation_.slotRequested = true;
    return UpperButton::navigate;
}

void DevicePage::trackSelected(const std::string& name, TimePoint now) {
    if (instrumentView_) return; // the instrument view stays on whatever track is selected
    navigation_.wantedSlot = 1;
    navigation_.refreshNeeded = true;
    trackName_ = name;
    navigation_.lastPress = now;
}

void DevicePage::cellsChanged(const LCDCells& upper, const LCDCells& lower) {
    navigation_ = readInsertNames(std::move(navigation_), upper, lower);
}

std::optional<PluginPress> DevicePage::navigate(const MCUModel& mcu, const LCDCells& upper,
                                                const LCDCells& lower, TimePoint now, bool force) {
    PluginStep step = navigatePlugins(std::move(navigation_), mcu, upper, lower, now, force);
    navigation_ = std::move(step.state);
    return std::move(step.press);
}

std::optional<AssignmentPress> DevicePage::keepAssignment(const MCUModel& mcu, MCUModel::Button wanted,
                                                          bool leaveChannelView, TimePoint now, bool force) {
    AssignmentStep step =
        korvel::keepAssignment(std::move(navigation_), mcu, wanted, leaveChannelView, now, force);
    navigation_ = std::move(step.state);
    return std::move(step.press);
}

void DevicePage::build(ScreenModel& model, const MCUModel& mcu, const LCDCells& upper, const LCDCells& lower,
                       bool shift, const std::function<bool(int strip)>& shownSelected) const {
    model.mode = "DEVICE";
    model.accent = ScreenAccent::device;
    if (instrumentView_) {
        buildInstrument(model, mcu, upper, lower, shownSelected);
        return;
    }

    const auto& rings = mcu.vpotRings();
    const auto& insertNames = navigation_.insertNames;
    const PluginView view = this->view(mcu, upper);
    const auto* edit = std::get_if<PluginView::Edit>(&view.value);
    // Logic may show an insert the eight-slot tables do not hold; it is named by number only.
    const bool editedInTable = edit && edit->slot >= 1 && edit->slot <= slotCount;
    const std::size_t editedIndex =
        editedInTable ? static_cast<std::size_t>(edit->slot - 1) : insertNames.size();
    for (std::size_t i = 0; i < insertNames.size(); ++i)
        model.topLabels.emplace_back(insertNames[i], insertLabel, i == editedIndex);

    const bool noInserts =
        std::all_of(insertNames.begin(), insertNames.end(), [](const std::string& s) { return s.empty(); });
    if ((std::holds_alternative<PluginView::Chain>(view.value) && navigation_.namesFresh && noInserts) ||
        hostShowsNoPlugins(navigation_)) {
        model.header = trackName_;
        model.centerText = "No plug-ins on this track";
        model.centerDetail = fmt::format("Add an insert in {} to edit it here", hostCalled_);
        return;
    }
    if (!edit) {
        model.header = trackName_;
        model.centerText = "Opening plug-in\u2026";
        return;
    }

    model.header = editedInTable && !insertNames[editedIndex].empty() ? insertNames[editedIndex]
                                                                      : fmt::format("Plug-in {}", edit->slot);
    model.headerDetail = shift ? "Shift: upper buttons reset parameters" : trackName_;
    for (std::size_t i = 0; i < 8; ++i) {
        ScreenModel::Column column;
        // Logic writes "-" over a parameter slot the plug-in does not use.
        const std::string title = upper[i] == "-" ? std::string() : upper[i];
        column.title = title;
        column.color = ScreenAccent::device;
        if (title.empty()) {
            column.dim = true;
        } else {
            column.value = lower[i];
            column.bar = ringBar(rings[i]);
        }
        model.columns.push_back(std::move(column));
    }
}

void DevicePage::buildInstrument(ScreenModel& model, const MCUModel& mcu, const LCDCells& upper,
                                 const LCDCells& lower,
                                 const std::function<bool(int strip)>& shownSelected) const {
    const auto& rings = mcu.vpotRings();
    model.header = "Instrument";
    model.headerDetail = trackName_;
    for (std::size_t i = 0; i < 8; ++i) {
        model.topLabels.emplace_back(lower[i], instrumentLabel, false);
        model.bottomLabels.emplace_back("", ScreenAccent::device, shownSelected(static_cast<int>(i)));
        ScreenModel::Column column;
        column.title = upper[i];
        column.value = lower[i];
        column.bar = ringBar(rings[i]);
        column.color = ScreenAccent::device;
        column.dim = upper[i].empty() && lower[i].empty();
        model.columns.push_back(std::move(column));
    }
}

} // namespace korvel
