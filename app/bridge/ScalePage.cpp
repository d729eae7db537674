/*
 * Draws the note pads' settings as eight columns and turns encoder steps into edits of the same
 * pads. Column order in `build` and case numbers in `encoder` have to agree, since each column
 * shows what the encoder of its index edits. Layout edits change a copy and share one
 * `changeLayout` at the end; octave, repeat rate and pressure return early with effects of their
 * own.
 */
#include "app/bridge/ScalePage.h"

#include "app/bridge/PageColumn.h"
#include "core/music/Scale.h"

#include <algorithm>

namespace korvel {

namespace {

using Bar = ScreenModel::Column::Bar;

const char* const noNote = "\u2014";

std::string padNoteName(const NoteLayout& layout, int column, int row) {
    const PadNoteInfo info = layout.info(column, row);
    return info.note ? noteName(*info.note) : noNote;
}

std::string rowOffsetText(const NoteLayout& layout) {
    if (layout.layout != NoteLayout::Kind::melodic) return noNote;
    // The interval counts scale degrees, so 2 degrees up is a third and 3 a fourth; 5 reads "+5
    // deg". Drum layouts show a dash.
    if (layout.interval == 2) return "3rds";
    if (layout.interval == 3) return "4ths";
    return "+" + std::to_string(layout.interval) + " deg";
}

} // namespace

void ScalePage::build(ScreenModel& model) const {
    const RGB accentColor = ScreenAccent::scale;
    const NoteLayout& layout = pads_.noteLayout();
    const std::string root = pads_.rootName();
    const Scale& scale = layout.scale();
    model.mode = "SCALE";
    model.accent = accentColor;
    model.header = root + " " + std::string(scale.name);
    model.headerDetail = "Pads " + padNoteName(layout, 0, 0) + " \u2013 " + padNoteName(layout, 7, 7);
    // Each group gives its first column and its width: 0 to 2, 3 to 5, and 6 to 7.
    model.groups = {{0, 3, "Key"}, {3, 3, "Layout"}, {6, 2, "Playing"}};

    std::vector<int> pitchClasses;
    // The sums are not wrapped at 12: root 9 with interval 4 gives 13.
    for (int interval : scale.intervals)
        pitchClasses.push_back(layout.rootNote + interval);
    const NotePads::PressureOptions pressure = pads_.pressureOptions();

    auto& c = model.columns;
    c.push_back(pageColumn("Root", root, Bar::none(), accentColor, true));
    c.push_back(
        pageColumn("Scale", std::string(scale.name), Bar::keys(layout.rootNote, pitchClasses), accentColor));
    c.push_back(pageColumn("Notes", "", Bar::choice({"In Key", "Chromatic"}, layout.inKey ? 0 : 1), accentColor));
    c.push_back(pageColumn("Row offset", rowOffsetText(layout), Bar::none(), accentColor, true));
    c.push_back(pageColumn("Pads", pads_.layoutName(), Bar::none(), accentColor));
    // Less 2, as in the hint of `changeOctave`, so that both show the same number.
    c.push_back(pageColumn("Octave", std::to_string(layout.octave - 2), Bar::none(), accentColor, true));
    ScreenModel::Column repeat = pageColumn("Repeat", pads_.repeatLabel(), Bar::none(), accentColor, true);
    if (pads_.repeatEnabled()) {
        repeat.badges.emplace_back("ON", ScreenAccent::loops);
    } else {
        // The rate stays readable while repeat is off, since its encoder still changes it.
        repeat.subtitle = "off";
        repeat.dim = true;
    }
    c.push_back(std::move(repeat));
    ScreenModel::Column pressureColumn =
        pageColumn("Pressure", "", Bar::choice(pressure.options, pressure.selected), accentColor);
    if (pads_.accent()) pressureColumn.badges.emplace_back("ACCENT", ScreenAccent::setup);
    c.push_back(std::move(pressureColumn));
}

NotePads::Effects ScalePage::encoder(int index, int delta) {
    // Only the direction counts: a delta of 5 moves one step, and 0 counts as a step down.
    const int s = delta > 0 ? 1 : -1;
    NoteLayout layout = pads_.noteLayout();
    switch (index) {
    // Adding 12 keeps the sum from going negative: from 0 down gives 11, and from 11 up gives 24,
    // so 0.
    case 0: layout.rootNote = (layout.rootNote + s + 12) % 12; break;
    case 1:
        layout.scaleIndex = std::clamp(layout.scaleIndex + s, 0, static_cast<int>(Scale::all.size()) - 1);
        break;
    // The direction sets the value and does not toggle it: up is chromatic, down is in key, in the
    // order the column lists them.
    case 2: layout.inKey = delta <= 0; break;
    case 3: layout.interval = std::clamp(layout.interval + s, 1, 7); break;
    case 4: {
        // Stops at the first and last kind, where `nextLayoutKind` goes round.
        const int kind = std::clamp(static_cast<int>(rawValue(layout.layout)) + s, 0, 2);
        layout.layout = NoteLayout::allKinds[static_cast<std::size_t>(kind)];
        break;
    }
    case 5: return pads_.changeOctave(s);
    case 6:
        // A turn restarts the repeat's phase even at the end of the rates.
        pads_.setRepeatRate(pads_.repeatRate() + s);
        return {.restartRepeat = true};
    // The step comes first, so the message carries the new mode; at either end it repeats the
    // current one.
    case 7: pads_.stepAftertouchMode(s); return {.pushSysex = pads_.aftertouchSysex()};
    default: return {};
    }
    // Every edit of the layout ends the held notes, even one that changed nothing.
    return {.keys = pads_.changeLayout(layout)};
}

} // namespace korvel
