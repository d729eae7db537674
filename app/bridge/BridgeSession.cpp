// The session grid's routing: Logic's Launchpad changes in, the grid's scrolling out to Logic's
// Launchpad input.
#include "app/bridge/Bridge.h"

#include "app/log/Log.h"

namespace korvel {

namespace {

void toLaunchpadInput(MIDIClient& midi, const LogicIO& logic, const std::vector<MIDIMessage>& messages) {
    if (messages.empty()) return;
    if (Log::midiTrace)
        for (const MIDIMessage& m : messages)
            Log::midi("lp→logic  " + m.hexString());
    midi.emit(messages, logic.lpSrc());
}

} // namespace

void Bridge::onLaunchpad(const std::vector<LaunchpadModel::Change>& changes) {
    sessionGrid_.onLaunchpad(changes, logic.launchpad());
}

void Bridge::lpScrollTracks(int delta) {
    toLaunchpadInput(midi, logic, sessionGrid_.lpScrollTracks(delta, logic.launchpad()));
}

void Bridge::alignLiveLoopsWithMixer() {
    toLaunchpadInput(midi, logic,
                     sessionGrid_.alignLiveLoopsWithMixer(logic.launchpad(), logic.mcu(), now()));
}

} // namespace korvel
