// What Logic sends to the Mackie Control surface, routed to the mixer mirror and the strips, the
// mix page built from them, and Logic's time display kept in Bars/Beats.
#include "app/bridge/Bridge.h"

#include "app/bridge/MixPagePresenter.h"
#include "app/log/Log.h"

namespace korvel {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr Duration quietAfterAssignment = milliseconds(1500);
constexpr Duration hintTime = seconds(2);

} // namespace

void Bridge::onMCU(const std::vector<MCUModel::Change>& changes) {
    const TimePoint t = now();
    bool lcdChanged = false;
    for (const MCUModel::Change& c : changes) {
        if (c.as<MCUModel::Change::Handshake>()) {
            // A handshake is when the host shows what it is.
            applyMackieHost();
            if (logicProbe_.firstHandshake())
                startupProbe_.replace(later(LogicProbe::startupDelay, &Bridge::startupProbe));
        }
        if (c.as<MCUModel::Change::LCD>()) lcdChanged = true;
        const auto* led = c.as<MCUModel::Change::LED>();
        if (!led) continue;
        logicProbe_.ledChanged(led->note);
    }
    strips_.noteMCU(changes, t);
    if (lcdChanged) updateLCDCells();
}

const MackieHost& Bridge::mackieHost() const {
    return korvel::mackieHost(fixedHost_.value_or(logic.mcu().detectedHost()));
}

void Bridge::applyMackieHost() {
    const MackieHost& host = mackieHost();
    mixer_.setHost(host);
    logicProbe_.setHost(host);
    devicePage_.setHost(host);
}

void Bridge::updateLCDCells() {
    const TimePoint t = now();
    const MixerMirror::LCDRead read = mixer_.readLCD(
        logic.mcu(), t, {screenMode, mixPage, strips_.lastArmPress(), strips_.lastSelectionActivity()});
    if (read.cellsRead && screenMode == ScreenMode::device)
        devicePage_.cellsChanged(mixer_.upperCells(), mixer_.lowerCells());
    // Logic's answers to assignment presses, and its words on the device page outside a
    // plug-in's parameters, are no news.
    const bool quiet =
        t - devicePage_.lastAssignmentPress() < quietAfterAssignment ||
        (screenMode == ScreenMode::device &&
         !std::holds_alternative<PluginView::Edit>(devicePage_.view(logic.mcu(), mixer_.upperCells()).value));
    if (read.message && !quiet) hint(*read.message, hintTime);
}

StripStates::ColorSources Bridge::trackColorSources() const {
    return {mixer_.trackNames(), logic.launchpad().pads(), sessionGrid_.orientation(), &Bridge::ledLift};
}

std::optional<RGB> Bridge::trackColorIfKnown(int strip) {
    return strips_.trackColor(strip, trackColorSources(), now());
}

std::array<StripStates::Look, 8> Bridge::stripLooks() {
    return strips_.looks(logic.mcu(), trackColorSources(), now());
}

void Bridge::buildMix(ScreenModel& model) {
    MixPagePresenter::build(model, {mixer_, logic.mcu(), now(), mixPage, selectHeld, stripLooks()});
}

std::vector<ScreenModel::Label> Bridge::trackLabels() {
    return MixPagePresenter::trackLabels(mixer_.trackNames(), stripLooks());
}

} // namespace korvel
