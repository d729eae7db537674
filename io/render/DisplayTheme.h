#pragma once
// The renderer's palette: one face and twelve named colours. Every colour on the display comes
// from here, from the screen model, or from the few fixed values the drawing code names.

#include "core/color/RGB.h"
#include "core/screen/ScreenModel.h"
#include "io/render/DisplayFace.h"

namespace korvel {

struct DisplayTheme {
    DisplayFace face;
    RGB background{0, 0, 0};        // canvas, notification veil, cut-out behind black keys
    RGB surface{21, 23, 27};        // grid cells whose colour is black
    RGB raised{34, 37, 43};         // notification panel
    RGB hairline{42, 45, 51};       // column separators, neutral group rules
    RGB track{30, 33, 38};          // unlit part of every bar, meter, segment row and ring
    RGB textPrimary{242, 242, 239}; // titles, values, centre text, knobs and markers
    RGB textSecondary{154, 158, 166};
    RGB textTertiary{92, 96, 104};  // dimmed columns, `off` status
    RGB textOnLight{11, 12, 14};    // text on light chips, badges and selected choices
    RGB ok{61, 220, 132};
    RGB warn{255, 181, 71};
    RGB error{255, 90, 90};

    /// The theme with `face` and the colours above.
    explicit DisplayTheme(DisplayFace face = defaultFace());

    /// The face the display uses: Inter.
    static const DisplayFace& defaultFace();

    /// The dot colour of a status: ok, warn, or textTertiary for off.
    RGB color(ScreenModel::StatusState state) const;
};

} // namespace korvel
