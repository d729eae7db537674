/*
 * Stores the theme's face and looks up status colours in the theme's current fields.
 */
#include "io/render/DisplayTheme.h"

namespace korvel {

DisplayTheme::DisplayTheme(DisplayFace face) : face(std::move(face)) {}

const DisplayFace& DisplayTheme::defaultFace() { return DisplayFace::inter(); }

RGB DisplayTheme::color(ScreenModel::StatusState state) const {
    switch (state) {
    case ScreenModel::StatusState::ok: return ok;
    case ScreenModel::StatusState::warn: return warn;
    // Shares the final return, which also gives values outside the enumeration a colour.
    case ScreenModel::StatusState::off: break;
    }
    return textTertiary;
}

} // namespace korvel
