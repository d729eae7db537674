// The session grid's routing: Logic's Launchpad changes in, the grid's scrolling out to Logic's
// Launchpad input.
#include "app/bridge/Bridge.h"

#include "app/log/Log.h"

namespace korvel {

void Bridge::onLaunchpad(const std::vector<LaunchpadModel::Change>& changes) {
    sessionGrid_.onLaunchpad(changes, logic.launchpad());
}

void Bridge::lpScrollTracks(int delta) {
    logic.sendLaunchpad(sessionGrid_.lpScrollTracks(delta, logic.launchpad()));
}

void Bridge::alignLiveLoopsWithMixer() {
    logic.sendLaunchpad(
                     sessionGrid_.alignLiveLoopsWithMixer(logic.launchpad(), logic.mcu(), now()));
}

} // namespace korvel
