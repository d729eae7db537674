// The mix page: one column per strip with the value of the chosen mix page, and the track
// labels that the mix and overview pages share.
#include "app/bridge/MixPagePresenter.h"

#include <algorithm>

namespace korvel::MixPagePresenter {

namespace {

constexpr RGB neutralColumn{110, 110, 110};
constexpr RGB plainLabel{220, 220, 220};
constexpr int labelBrightest = 235;
constexpr std::array<const char*, 4> pageNames{"Volume", "Pan", "Sends", "Track"};
// More than a full meter or ring is full; a boost/cut ring fills from the top.
constexpr int meterFull = MCUModel::meterFull;
constexpr int ringFull = MCUModel::ringFull;

ScreenModel::Column::Bar ringBar(std::uint8_t ring, bool asPan) {
    // The position is capped before the division, so a ring reading past full still gives 1.0 and
    // the bar stays inside its column.
    const double position = std::min(MCUModel::ringPosition(ring), ringFull) / double(ringFull);
    if (asPan) return ScreenModel::Column::Bar::pan(position);
    return ScreenModel::Column::Bar::ring(position, MCUModel::ringMode(ring) == MCUModel::RingMode::boostCut);
}

// The host's Track view: the strips are the selected track's parameters, each named by the host
// above its value, whatever tracks the strips held before.
void buildOneStrip(ScreenModel& model, const Input& in) {
    // An empty upper cell means the host names no parameter there: the column is still added,
    // dimmed and without value or bar, so that column i keeps matching encoder i.
    for (std::size_t i = 0; i < 8; ++i) {
        ScreenModel::Column column;
        column.title = in.mixer.upperCells()[i];
        column.color = neutralColumn;
        column.dim = column.title.empty();
        if (!column.dim) {
            column.value = in.mixer.lowerCells()[i];
            column.bar = ringBar(in.mcu.vpotRings()[i], false);
        }
        model.columns.push_back(std::move(column));
    }
}

} // namespace

// Labels and columns are appended to the model, never cleared first, so it must arrive without
// any. The top and bottom labels are set before the one-strip view branches off, so both layouts
// share them.
void build(ScreenModel& model, const Input& in) {
    const MCUModel& mcu = in.mcu;
    const MixerMirror::Cells& names = in.mixer.trackNames();
    model.mode = "MIX";
    model.accent = ScreenAccent::mix;
    // The page's raw value indexes `pageNames` and is compared with the label position below, so
    // the enum's order and the array's must stay the same.
    const int page = rawValue(in.page);
    model.header = pageNames[static_cast<std::size_t>(page)];
    model.topLabels.reserve(8);
    // Eight labels are made for four pages; the last four are blank and cannot be active, because
    // the page number stays below 4.
    for (int i = 0; i < 8; ++i)
        model.topLabels.emplace_back(i < 4 ? pageNames[static_cast<std::size_t>(i)] : "", ScreenAccent::mix,
                                     i == page);
    model.bottomLabels = trackLabels(names, in.looks);
    // A hint already in the model wins over this one.
    if (in.selectHeld && model.headerHint.empty())
        model.headerHint = "Turn an encoder to colour its track \u00B7 lower button: automatic colour";

    // In this view the upper cells hold parameter names, so the columns below, which pair track
    // names, colours and badges with strips, would mislabel the values.
    if (in.page == MixPage::track && in.mixer.showsOneStrip(mcu)) {
        buildOneStrip(model, in);
        return;
    }
    model.columns.reserve(8);
    for (int i = 0; i < 8; ++i) {
        const auto si = static_cast<std::size_t>(i);
        const StripStates::Look& look = in.looks[si];
        ScreenModel::Column column;
        column.title = names[si];
        column.color = look.color.value_or(neutralColumn);
        column.highlighted = look.selected;
        // The column is pushed here and the loop moves on, so an unnamed strip gets no value, bar
        // or badges but still fills its place among the eight.
        if (names[si].empty()) {
            // Logic leaves values in unused strips' cells; they belong to no track.
            column.dim = true;
            model.columns.push_back(std::move(column));
            continue;
        }
        const std::uint8_t ring = mcu.vpotRings()[si];
        switch (in.page) {
        case MixPage::volume: {
            // Meter and fader are both scaled to 0–1 for the two-part bar. The fader comes from
            // `displayFader`, so the bar follows the user's own move before Logic reports it, and
            // `volumeText` uses the same position.
            const double meter = std::min(mcu.meters()[si], meterFull) / double(meterFull);
            column.value = in.mixer.volumeText(i, mcu, in.now);
            column.bar =
                ScreenModel::Column::Bar::dualLevel(in.mixer.displayFader(i, mcu, in.now) / double(MCUModel::faderMax), meter);
            break;
        }
        case MixPage::pan:
            column.value = in.mixer.lowerCells()[si];
            column.bar = ringBar(ring, true);
            break;
        case MixPage::send:
        case MixPage::track:
            column.value = in.mixer.lowerCells()[si];
            column.bar = ringBar(ring, false);
            break;
        }
        if (look.armed) column.badges.emplace_back("REC", ScreenAccent::rec);
        if (mcu.led(MCUModel::mute(i))) column.badges.emplace_back("M", ScreenAccent::mute);
        if (mcu.led(MCUModel::solo(i))) column.badges.emplace_back("S", ScreenAccent::solo);
        model.columns.push_back(std::move(column));
    }
}

std::vector<ScreenModel::Label> trackLabels(const MixerMirror::Cells& names,
                                            const std::array<StripStates::Look, 8>& looks) {
    std::vector<ScreenModel::Label> labels;
    labels.reserve(8);
    for (std::size_t i = 0; i < 8; ++i) {
        const std::string& name = names[i];
        const auto& color = looks[i].color;
        // A strip without a name is not shown active even when it is selected, since there would
        // be no text to mark.
        labels.emplace_back(name, color ? labelTint(*color) : plainLabel, looks[i].selected && !name.empty());
    }
    return labels;
}

RGB labelTint(RGB rgb) {
    const int m = std::max({rgb.r, rgb.g, rgb.b});
    // Black has no hue to scale and would divide by zero below, so it takes the plain label
    // colour.
    if (m == 0) return plainLabel;
    auto tint = [m](std::uint8_t v) {
        // Scaling all channels by the same factor keeps the hue and brings the largest to 235:
        // {100, 50, 0} becomes {235, 117, 0}. Colours brighter than that are lowered, so 255 also
        // ends at 235.
        return static_cast<std::uint8_t>(std::min(255, v * labelBrightest / m));
    };
    return {tint(rgb.r), tint(rgb.g), tint(rgb.b)};
}

} // namespace korvel::MixPagePresenter
