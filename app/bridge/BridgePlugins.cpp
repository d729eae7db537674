// Keeping Logic's assignment where the page wants it: the device page's navigator and the other
// pages' assignment button decide the press, which goes out from here.
#include "app/bridge/Bridge.h"
#include "app/log/Log.h"
#include "core/logic/MCUButton.h"

namespace korvel {

namespace {

using MB = MCUModel::Button;

} // namespace

void Bridge::reconcileAssignment(bool force) {
    const MCUModel& mcu = logic.mcu();
    if (overlay == Overlay::scale || overlay == Overlay::setup) return;
    const bool device = screenMode == ScreenMode::device;
    if (device && !devicePage_.instrumentView()) {
        const auto press = devicePage_.navigate(mcu, mixer_.upperCells(), mixer_.lowerCells(), now(), force);
        if (!press) return;
        if (Log::verbose) Log::debug(press->reason);
        pressStripButton(press->note, press->hold);
        return;
    }

    // A host whose Track view is one strip's parameters keeps the track names on the strips
    // only in its Pan view, and the Volume page needs the names, not the V-Pots.
    const bool volumeOnPan = mixPage == MixPage::volume && mackieHost().trackViewIsOneStrip;
    const MB wanted = device                                   ? MB::instrument
                      : mixPage == MixPage::pan || volumeOnPan ? MB::pan
                      : mixPage == MixPage::send               ? MB::send
                                                               : MB::track;
    if (!mackieHost().pressesAssignment) return;
    // In channel view the mix page's button leaves a single strip's parameters for the strips.
    const auto press = devicePage_.keepAssignment(mcu, wanted, !device, now(), force);
    if (!press) return;
    if (Log::verbose) Log::debug(press->reason);
    logic.mcuPress(press->button);
}

void Bridge::buildDevice(ScreenModel& model) {
    devicePage_.build(model, logic.mcu(), mixer_.upperCells(), mixer_.lowerCells(), shift,
                      [this](int strip) { return strips_.shownSelected(strip, logic.mcu(), now()); });
}

} // namespace korvel
