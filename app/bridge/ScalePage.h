#pragma once
// The scale page: builds its page from the note pads and edits them with the eight track
// encoders; owns nothing and touches only the pads it is given.

#include "app/bridge/NotePads.h"
#include "core/screen/ScreenModel.h"

namespace korvel {

class ScalePage {
public:
    explicit ScalePage(NotePads& pads) : pads_(pads) {}

    void build(ScreenModel& model) const;
    /// Track encoder `index` (0–7) turned by `delta`: root, scale, in key, row offset, layout,
    /// octave, repeat rate, pressure mode.
    NotePads::Effects encoder(int index, int delta);

private:
    NotePads& pads_;
};

} // namespace korvel
