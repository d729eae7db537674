#pragma once
// Which note each of the 64 pads plays in note mode, and how it is classed for lighting.

#include "core/music/Scale.h"

#include <array>
#include <cstdint>
#include <optional>

namespace korvel {

enum class PadNoteKind : std::uint8_t { root, inScale, outOfScale, invalid };

struct PadNoteInfo {
    /// 0–127; absent exactly when `kind` is `invalid`.
    std::optional<int> note;
    PadNoteKind kind = PadNoteKind::invalid;

    bool operator==(const PadNoteInfo&) const = default;
};

/// Pads are addressed as column 0–7 from the left and row 0–7 from the bottom (the row of notes 36–43).
struct NoteLayout {
    /// Raw values are what the settings file stores.
    enum class Kind : std::uint8_t { melodic = 0, drum16 = 1, drum64 = 2 };
    static constexpr std::array<Kind, 3> allKinds = {Kind::melodic, Kind::drum16, Kind::drum64};

    int scaleIndex = 0; ///< into `Scale::all`, 0–34
    int rootNote = 0;   ///< pitch class of the root, 0–11
    bool inKey = true;  ///< true: pads carry only scale notes; false: every semitone
    int interval = 3;   ///< row step, 1–7 (scale degrees in key, a table of semitones chromatically)
    int octave = 3;     ///< octave of the bottom-left pad: −2…8 melodic, 0…6 for the drum layouts
    Kind layout = Kind::melodic;

    /// `Scale::all[scaleIndex]`; an index outside the table reads its nearest end.
    const Scale& scale() const;
    /// The note and class of one pad. Total: a pad outside the grid, or a note outside 0–127
    /// (whatever the fields hold), is `invalid` with no note, never clipped or wrapped.
    PadNoteInfo info(int column, int row) const;
    /// Every pad: the outer index is the row, the inner the column.
    std::array<std::array<PadNoteInfo, 8>, 8> allNotes() const;

    bool operator==(const NoteLayout&) const = default;
};

inline constexpr std::uint8_t rawValue(NoteLayout::Kind kind) {
    return static_cast<std::uint8_t>(kind);
}
/// The layout kind stored as `raw`, or absent for a number that names none.
std::optional<NoteLayout::Kind> noteLayoutKindFromRaw(int raw);

} // namespace korvel
