// The mix page: one column per strip with the value of the chosen mix page, and the track
// labels that the mix and overview pages share.
#include "app/bridge/Bridge.h"

#include <algorithm>

namespace korvel {

namespace {

// Column colour for a track whose own colour is not known yet.
constexpr RGB neutralColumn{110, 110, 110};
constexpr RGB plainLabel{220, 220, 220};
// Indexed by the raw value of MixPage, so the order must match that enum.
constexpr std::array<const char*, 4> pageNames{"Volume", "Pan", "Sends", "Track"};
// More than a full meter or ring is full; a boost/cut ring fills from the top.
constexpr int meterFull = MCUModel::meterFull;
constexpr int ringFull = MCUModel::ringFull;

// Turns a raw V-Pot ring value into a bar. Pan is drawn as such; other values are drawn as a ring,
// which also needs to know whether the ring is in boost/cut mode.
ScreenModel::Column::Bar ringBar(std::uint8_t ring, bool asPan) {
    // The cap comes before the division, so the position never exceeds 1. The cast avoids integer
    // division, which would leave only 0 or 1.
    const double position = std::min(MCUModel::ringPosition(ring), ringFull) / double(ringFull);
    if (asPan) return ScreenModel::Column::Bar::pan(position);
    return ScreenModel::Column::Bar::ring(position, MCUModel::ringMode(ring) == MCUModel::RingMode::boostCut);
}

} // namespace

// Adds eight labels above and eight columns to the model, one per strip, so the model is expected
// to arrive with those lists empty.
void Bridge::buildMix(ScreenModel& model) {
    const MCUModel& mcu = logic.mcu();
    model.mode = "MIX";
    model.accent = ScreenAccent::mix;
    const int page = rawValue(mixPage);
    model.header = pageNames[static_cast<std::size_t>(page)];
    for (int i = 0; i < 8; ++i)
        model.topLabels.emplace_back(i < 4 ? pageNames[static_cast<std::size_t>(i)] : "", ScreenAccent::mix,
                                     i == page);
    model.bottomLabels = trackLabels();
    // Fills the hint only if nothing else has claimed it.
    if (selectHeld && model.headerHint.empty())
        model.headerHint = "Turn an encoder to colour its track \u00B7 lower button: automatic colour";

    for (int i = 0; i < 8; ++i) {
        const auto si = static_cast<std::size_t>(i);
        ScreenModel::Column column;
        column.title = trackNames[si];
        column.color = trackColorIfKnown(i).value_or(neutralColumn);
        column.highlighted = shownSelected(i);
        if (trackNames[si].empty()) {
            // Logic leaves values in unused strips' cells; they belong to no track.
            column.dim = true;
            // The blank column is still added: skipping it would shift later columns away from
            // their encoders and buttons.
            model.columns.push_back(std::move(column));
            continue;
        }
        const std::uint8_t ring = mcu.vpotRings()[si];
        switch (mixPage) {
        case MixPage::volume: {
            // Capped like the ring, so an overfull meter draws as 1.
            const double meter = std::min(mcu.meters()[si], meterFull) / double(meterFull);
            column.value = volumeText(i);
            column.bar =
                ScreenModel::Column::Bar::dualLevel(displayFader(i) / double(MCUModel::faderMax), meter);
            break;
        }
        case MixPage::pan:
            // The text is Logic's own, taken from the lower display row; only the bar is computed
            // here.
            column.value = lowerCells[si];
            column.bar = ringBar(ring, true);
            break;
        case MixPage::send:
        case MixPage::track:
            column.value = lowerCells[si];
            column.bar = ringBar(ring, false);
            break;
        }
        // The three tests are independent, so one strip can carry REC, M and S together, in that
        // order.
        if (armLit(i)) column.badges.emplace_back("REC", ScreenAccent::rec);
        if (mcu.led(MCUModel::mute(i))) column.badges.emplace_back("M", ScreenAccent::mute);
        if (mcu.led(MCUModel::solo(i))) column.badges.emplace_back("S", ScreenAccent::solo);
        model.columns.push_back(std::move(column));
    }
}

// Always returns eight labels, in strip order. An unused strip gives an empty label that is never
// highlighted, even if Logic has it selected.
std::vector<ScreenModel::Label> Bridge::trackLabels() {
    std::vector<ScreenModel::Label> labels;
    for (int i = 0; i < 8; ++i) {
        const std::string& name = trackNames[static_cast<std::size_t>(i)];
        const auto color = trackColorIfKnown(i);
        labels.emplace_back(name, color ? labelTint(*color) : plainLabel, shownSelected(i) && !name.empty());
    }
    return labels;
}

} // namespace korvel
