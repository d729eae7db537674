#pragma once
// The Live Loops overview: Logic's Launchpad grid pictured as the pads show it, under the track
// names. Owns nothing and takes no encoder or button: it reads the Launchpad mirror it is given.

#include "core/logic/GridOrientation.h"
#include "core/logic/LaunchpadModel.h"
#include "core/screen/ScreenModel.h"

#include <vector>

namespace korvel::OverviewPage {

/// The page, with the grid turned as the pads turn it, and `trackLabels` under it.
void build(ScreenModel& model, const LaunchpadModel& launchpad, GridOrientation orientation,
           std::vector<ScreenModel::Label> trackLabels);

} // namespace korvel::OverviewPage
