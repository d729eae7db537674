#include "core/music/NoteLayout.h"

#include <algorithm>
#include <cstdint>

namespace korvel {

namespace {

// Chromatic row step in semitones for each interval setting, chosen so that the default
// interval 3 gives rows a fourth apart, as it does in key for a seven-note scale.
constexpr std::array<int, 8> chromaticRowSemitones = {0, 2, 4, 5, 7, 9, 10, 11};

constexpr std::array<int, 12> chromaticSteps = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Everything is computed in 64 bits so that no field value, however wild, can overflow
// before the final range check.
PadNoteInfo classified(std::int64_t note, PadNoteKind kind) {
    if (note < 0 || note > 127) return {std::nullopt, PadNoteKind::invalid};
    return {static_cast<int>(note), kind};
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

PadNoteInfo melodic(const NoteLayout& layout, int column, int row) {
    const std::span<const int> scaleSteps = layout.scale().intervals;
    const std::span<const int> steps = layout.inKey ? scaleSteps : std::span<const int>(chromaticSteps);
    const std::int64_t rowStep =
        layout.inKey ? layout.interval
                     : chromaticRowSemitones[static_cast<std::size_t>(std::clamp(layout.interval, 0, 7))];

    // A negative degree (only from a negative interval) counts down through the scale
    // rather than indexing before its start.
    const std::int64_t size = static_cast<std::int64_t>(steps.size());
    const std::int64_t degree = column + std::int64_t{row} * rowStep;
    const std::int64_t octaves = floorDiv(degree, size);
    const int step = steps[static_cast<std::size_t>(degree - octaves * size)];
    const std::int64_t note = (std::int64_t{layout.octave} + octaves) * 12 + layout.rootNote + step;

    if (step == 0) return classified(note, PadNoteKind::root);
    const bool inScale = std::find(scaleSteps.begin(), scaleSteps.end(), step) != scaleSteps.end();
    return classified(note, inScale ? PadNoteKind::inScale : PadNoteKind::outOfScale);
}

// Drum notes start at 16 × octave − 12, so octave 3 puts the bottom-left pad on 36, the
// General MIDI kick.
std::int64_t drumBase(const NoteLayout& layout) {
    return 16 * std::int64_t{layout.octave} - 12;
}

} // namespace

const Scale& NoteLayout::scale() const {
    const int last = static_cast<int>(Scale::all.size()) - 1;
    return Scale::all[static_cast<std::size_t>(std::clamp(scaleIndex, 0, last))];
}

PadNoteInfo NoteLayout::info(int column, int row) const {
    const PadNoteInfo none{std::nullopt, PadNoteKind::invalid};
    if (column < 0 || column > 7 || row < 0 || row > 7) return none;
    switch (layout) {
    case Kind::melodic: return melodic(*this, column, row);
    case Kind::drum16:
        if (column > 3 || row > 3) return none;
        return classified(drumBase(*this) + 4 * row + column, PadNoteKind::inScale);
    case Kind::drum64: {
        const int quadrant = column / 4 + 2 * (row / 4);
        return classified(drumBase(*this) + 16 * quadrant + 4 * (row % 4) + column % 4, PadNoteKind::inScale);
    }
    }
    return none;
}

std::array<std::array<PadNoteInfo, 8>, 8> NoteLayout::allNotes() const {
    std::array<std::array<PadNoteInfo, 8>, 8> grid;
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column)
            grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = info(column, row);
    return grid;
}

std::optional<NoteLayout::Kind> noteLayoutKindFromRaw(int raw) {
    for (NoteLayout::Kind kind : NoteLayout::allKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

} // namespace korvel
