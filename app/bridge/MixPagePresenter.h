#pragma once
// Builds the mix page and owns nothing: it reads the mixer mirror, the Mackie model and the
// strips' looks it is given, and writes only the page. One column per strip with the value of
// the chosen mix page, and the track labels the mix and overview pages share.

#include "app/bridge/BridgeModes.h"
#include "app/bridge/MixerMirror.h"
#include "core/logic/MCUModel.h"
#include "core/logic/StripStates.h"
#include "core/screen/ScreenModel.h"

#include <array>
#include <vector>

namespace korvel::MixPagePresenter {

struct Input {
    const MixerMirror& mixer;
    const MCUModel& mcu;
    TimePoint now;
    MixPage page;
    bool selectHeld;
    const std::array<StripStates::Look, 8>& looks;
};

void build(ScreenModel& model, const Input& input);
/// The lower labels: track names in their tints, active where the strip shows selected.
std::vector<ScreenModel::Label> trackLabels(const MixerMirror::Cells& names,
                                            const std::array<StripStates::Look, 8>& looks);
/// A track colour made light enough to read as label text.
RGB labelTint(RGB rgb);

} // namespace korvel::MixPagePresenter
