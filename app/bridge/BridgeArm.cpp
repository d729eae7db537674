// Record arm as shown: the strip's arm toggled in Logic, the user told when Logic ignored it.
#include "app/bridge/Bridge.h"

namespace korvel {

namespace {
constexpr Duration armPressHold = std::chrono::milliseconds(120);
constexpr Duration armRefusedNotice = std::chrono::milliseconds(1100);
} // namespace

void Bridge::toggleArm(int strip) {
    pressStripButton(MCUModel::recArm(strip), armPressHold);
    strips_.armToggled(strip, mixer_.stripName(strip), logic.mcu(), now());
}

void Bridge::checkArmState() {
    if (const auto notice = strips_.checkArm(logic.mcu(), now())) notify(*notice, armRefusedNotice);
}

} // namespace korvel
