// The session grid: Logic's Live Loops through the Launchpad emulation.
#include "app/bridge/Bridge.h"

namespace korvel {

// Not yet: comes with the session grid.
void Bridge::onLaunchpad(const std::vector<LaunchpadModel::Change>&) {}

} // namespace korvel
