// The device page: the selected track's inserts or the open plug-in's parameters, or, in the
// instrument view, Logic's instrument assignment.
#include "app/bridge/Bridge.h"

#include <algorithm>

#include <fmt/format.h>

namespace korvel {

namespace {

constexpr RGB insertLabel{180, 210, 255};
constexpr RGB instrumentLabel{180, 209, 255};
constexpr int slotCount = 8;

// Logic's V-Pot ring byte: position in the low four bits (11 is full), mode in bits 4–5, where
// 01 is boost/cut and fills from the top.
ScreenModel::Column::Bar ringBar(std::uint8_t ring) {
    const int position = std::min(ring & 0x0F, 11);
    return ScreenModel::Column::Bar::ring(position / 11.0, ((ring >> 4) & 0x03) == 1);
}

} // namespace

void Bridge::buildDevice(ScreenModel& model) {
    model.mode = "DEVICE";
    model.accent = ScreenAccent::device;
    const auto& rings = logic.mcu().vpotRings();

    if (deviceInstrumentView) {
        model.header = "Instrument";
        model.headerDetail = deviceTrackName;
        for (std::size_t i = 0; i < 8; ++i) {
            model.topLabels.emplace_back(mixer_.lowerCells()[i], instrumentLabel, false);
            model.bottomLabels.emplace_back("", ScreenAccent::device,
                                            strips_.shownSelected(static_cast<int>(i), logic.mcu(), now()));
            ScreenModel::Column column;
            column.title = mixer_.upperCells()[i];
            column.value = mixer_.lowerCells()[i];
            column.bar = ringBar(rings[i]);
            column.color = ScreenAccent::device;
            column.dim = mixer_.upperCells()[i].empty() && mixer_.lowerCells()[i].empty();
            model.columns.push_back(std::move(column));
        }
        return;
    }

    const PluginView view = pluginView();
    const auto* edit = std::get_if<PluginView::Edit>(&view.value);
    // Logic may show an insert the eight-slot tables do not hold; it is named by number only.
    const bool editedInTable = edit && edit->slot >= 1 && edit->slot <= slotCount;
    const std::size_t editedIndex =
        editedInTable ? static_cast<std::size_t>(edit->slot - 1) : insertNames.size();
    for (std::size_t i = 0; i < insertNames.size(); ++i)
        model.topLabels.emplace_back(insertNames[i], insertLabel, i == editedIndex);

    const bool noInserts = std::all_of(insertNames.begin(), insertNames.end(),
                                       [](const std::string& s) { return s.empty(); });
    if (std::holds_alternative<PluginView::Chain>(view.value) && insertNamesFresh && noInserts) {
        model.header = deviceTrackName;
        model.centerText = "No plug-ins on this track";
        model.centerDetail = "Add an insert in Logic to edit it here";
        return;
    }
    if (!edit) {
        model.header = deviceTrackName;
        model.centerText = "Opening plug-in\u2026";
        return;
    }

    model.header = editedInTable && !insertNames[editedIndex].empty() ? insertNames[editedIndex]
                                                                      : fmt::format("Plug-in {}", edit->slot);
    model.headerDetail = shift ? "Shift: upper buttons reset parameters" : deviceTrackName;
    for (std::size_t i = 0; i < 8; ++i) {
        ScreenModel::Column column;
        // Logic writes "-" over a parameter slot the plug-in does not use.
        const std::string title = mixer_.upperCells()[i] == "-" ? std::string() : mixer_.upperCells()[i];
        column.title = title;
        column.color = ScreenAccent::device;
        if (title.empty()) {
            column.dim = true;
        } else {
            column.value = mixer_.lowerCells()[i];
            column.bar = ringBar(rings[i]);
        }
        model.columns.push_back(std::move(column));
    }
}

} // namespace korvel
