// The scale page that opens over the mix or device page, and the short texts the header shows
// everywhere.
#include "app/bridge/Bridge.h"
#include "core/music/NoteRepeat.h"

#include <algorithm>

namespace korvel {

namespace {

using Bar = ScreenModel::Column::Bar;

const char* const noNote = "\u2014";

std::string rootName(const NoteLayout& layout) {
    return std::string(noteNames[static_cast<std::size_t>(((layout.rootNote % 12) + 12) % 12)]);
}

std::string repeatLabel(int rate) {
    return std::string(
        NoteRepeat::labels[static_cast<std::size_t>(std::clamp(rate, 0, int(NoteRepeat::count) - 1))]);
}

std::string layoutName(NoteLayout::Kind kind) {
    switch (kind) {
    case NoteLayout::Kind::drum16: return "Drum 16";
    case NoteLayout::Kind::drum64: return "Drum 64";
    case NoteLayout::Kind::melodic: break;
    }
    return "Melodic";
}

std::string padNoteName(const NoteLayout& layout, int column, int row) {
    const PadNoteInfo info = layout.info(column, row);
    return info.note ? noteName(*info.note) : noNote;
}

std::string rowOffsetText(const NoteLayout& layout) {
    if (layout.layout != NoteLayout::Kind::melodic) return noNote;
    if (layout.interval == 2) return "3rds";
    if (layout.interval == 3) return "4ths";
    return "+" + std::to_string(layout.interval) + " deg";
}

ScreenModel::Column column(std::string title, std::string value, Bar bar, RGB color, bool bigValue = false) {
    ScreenModel::Column c;
    c.title = std::move(title);
    c.value = std::move(value);
    c.bar = std::move(bar);
    c.color = color;
    c.bigValue = bigValue;
    return c;
}

} // namespace

std::string Bridge::padSummary() const {
    if (padMode == PadMode::session) return "Pads: Session";
    std::string text = "Pads: ";
    if (noteLayout.layout == NoteLayout::Kind::melodic)
        text += rootName(noteLayout) + " " + std::string(noteLayout.scale().name);
    else
        text += layoutName(noteLayout.layout);
    if (repeatEnabled) text += " \u00B7 Repeat " + repeatLabel(repeatRate);
    return text;
}

Bridge::PressureOptions Bridge::pressureOptions() const {
    return {{"Channel", "Poly", "MPE"}, rawValue(aftertouchMode)};
}

void Bridge::buildScale(ScreenModel& model) {
    const RGB accentColor = ScreenAccent::scale;
    const std::string root = rootName(noteLayout);
    const Scale& scale = noteLayout.scale();
    model.mode = "SCALE";
    model.accent = accentColor;
    model.header = root + " " + std::string(scale.name);
    model.headerDetail = "Pads " + padNoteName(noteLayout, 0, 0) + " \u2013 " + padNoteName(noteLayout, 7, 7);
    model.groups = {{0, 3, "Key"}, {3, 3, "Layout"}, {6, 2, "Playing"}};

    std::vector<int> pitchClasses;
    for (int interval : scale.intervals)
        pitchClasses.push_back(noteLayout.rootNote + interval);
    const PressureOptions pressure = pressureOptions();

    auto& c = model.columns;
    c.push_back(column("Root", root, Bar::none(), accentColor, true));
    c.push_back(
        column("Scale", std::string(scale.name), Bar::keys(noteLayout.rootNote, pitchClasses), accentColor));
    c.push_back(
        column("Notes", "", Bar::choice({"In Key", "Chromatic"}, noteLayout.inKey ? 0 : 1), accentColor));
    c.push_back(column("Row offset", rowOffsetText(noteLayout), Bar::none(), accentColor, true));
    c.push_back(column("Pads", layoutName(noteLayout.layout), Bar::none(), accentColor));
    c.push_back(column("Octave", std::to_string(noteLayout.octave - 2), Bar::none(), accentColor, true));
    ScreenModel::Column repeat = column("Repeat", repeatLabel(repeatRate), Bar::none(), accentColor, true);
    if (repeatEnabled) {
        repeat.badges.emplace_back("ON", ScreenAccent::loops);
    } else {
        repeat.subtitle = "off";
        repeat.dim = true;
    }
    c.push_back(std::move(repeat));
    ScreenModel::Column pressureColumn =
        column("Pressure", "", Bar::choice(pressure.options, pressure.selected), accentColor);
    if (accent) pressureColumn.badges.emplace_back("ACCENT", ScreenAccent::setup);
    c.push_back(std::move(pressureColumn));
}

} // namespace korvel
