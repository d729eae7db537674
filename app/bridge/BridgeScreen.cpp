// The display built each tick: what every page shares (position, pad summary, link states,
// messages), then the page of the current mode or overlay.
#include "app/bridge/Bridge.h"
#include "app/bridge/OverviewPage.h"

namespace korvel {

namespace {

using State = ScreenModel::StatusState;

const char* const logicDeafNotice =
    "Logic isn\u2019t responding \u2014 open Logic \u203A Control Surfaces \u203A Setup, or restart Logic";
const char* const dawDeafNotice =
    "The DAW isn\u2019t responding \u2014 check its Mackie Control setup, or restart it";

void buildUserMode(ScreenModel& model) {
    model.mode = "USER";
    model.accent = ScreenAccent::user;
    model.header = "User mode";
    model.centerText = "Pads, encoders and buttons pass through to \u201CPush 3 Keys\u201D";
    model.centerDetail = "Press User to return";
}

} // namespace

ScreenModel Bridge::buildScreen() {
    ScreenModel model;
    const MCUModel& mcu = logic.mcu();

    // The probe toggles Logic's time display twice; the position shown holds still meanwhile.
    model.headerRight = notePads_.padSummary(padMode) + "   " + logicProbe_.position(mcu);

    const State mcuState = !mcu.connected()                   ? State::off
                           : logicProbe_.listening() == false ? State::warn
                                                              : State::ok;
    model.status.emplace_back("MCU", mcuState);
    model.status.emplace_back("LP", logic.launchpad().dawMode() ? State::ok : State::off);
    const PushDisplay* display = push.display();
    if (!display || !display->isOpen()) model.status.emplace_back("DISPLAY", State::warn);

    if (const auto& notification = notices_.notification()) model.notification = notification->text;
    model.headerHint = notices_.headerHint() ? notices_.headerHint()->text : std::string();
    if (logicProbe_.listening() == false)
        model.notification = mackieHost().kind == MackieHostKind::logic ? logicDeafNotice : dawDeafNotice;

    if (userMode) {
        buildUserMode(model);
        return model;
    }
    switch (overlay) {
    case Overlay::scale: scalePage_.build(model); break;
    case Overlay::setup: buildSetup(model); break;
    case Overlay::overview: OverviewPage::build(model, logic.launchpad(), sessionGrid_.orientation(), trackLabels()); break;
    case Overlay::none:
        if (screenMode == ScreenMode::device)
            buildDevice(model);
        else
            buildMix(model);
        break;
    }
    return model;
}

} // namespace korvel
