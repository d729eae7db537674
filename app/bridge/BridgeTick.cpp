// The 30 Hz tick, the two short-lived display messages and the Logic liveness probe.
#include "app/bridge/Bridge.h"
#include "app/log/Log.h"

namespace korvel {

namespace {

constexpr long long ticksPerSecond = 30;

} // namespace

void Bridge::onTick() {
    ++frame;
    const TimePoint t = now();

    if (logicProbe_.periodicDue(t, lastPushInput)) probeLogic("periodic");

    // What changed in the last second is saved a second from now. The tempo is looked at here
    // rather than marked where it changes: Logic's clock moves it by fractions at every tick,
    // and only a new whole BPM is a change.
    if (frame % ticksPerSecond == 0 && settingsKeeper_.takeChange(tempoTracker_.bpm())) scheduleSave();

    if (frame % 15 == 0) alignLiveLoopsWithMixer();

    pollAudioPage();

    // Logic's time display is kept in Bars/Beats.
    if (frame % ticksPerSecond == 0 && logicProbe_.beatsPressDue(logic.mcu(), t))
        logic.mcuPress(MCUModel::Button::smpteBeats);

    // Logic's texts written during an encoder turn are read in full once the strip thaws.
    if (mixer_.thaw(logic.mcu(), t)) updateLCDCells();

    // The device page follows Logic's plug-in view more closely than the mix page its assignment.
    if (frame % (screenMode == ScreenMode::device ? 5 : 15) == 0) reconcileAssignment(false);

    checkArmState();

    notices_.expire(t);

    push.show(ledFrame());

    if (screen_ && screen_->showsPages()) screen_->setModel(buildScreen());
}

void Bridge::notify(const std::string& text, Duration seconds) {
    notices_.notify(text, now() + seconds);
}

void Bridge::hint(const std::string& text, Duration seconds) {
    notices_.hint(text, now() + seconds);
}

void Bridge::probeLogic(const std::string& reason) {
    if (!logicProbe_.begin(logic.mcu().connected(), now())) return;
    // A probe that finds the host listening logs nothing else: this says that it ran.
    if (Log::verbose) Log::debug("input probe (" + reason + ") begins");
    logic.mcuPress(MCUModel::Button::smpteBeats);
    const std::weak_ptr<Bridge> weak = weak_from_this();
    probeWork_.replace(queue.postAfter(LogicProbe::secondPress, [weak, reason] {
        if (auto b = weak.lock()) b->finishProbe(reason);
    }));
}

void Bridge::finishProbe(const std::string& reason) {
    // The second press puts Logic's time display back the way it was.
    logic.mcuPress(MCUModel::Button::smpteBeats);
    logicProbe_.finish(reason);
}

void Bridge::startupProbe() {
    probeLogic("startup");
}

void Bridge::handleTestInput(const std::vector<MIDIMessage>& messages) {
    for (const MIDIMessage& m : messages) {
        const auto* sysex = m.as<MIDIMessage::Sysex>();
        if (sysex && LogicProbe::isTestPortRequest(sysex->bytes))
            probeLogic("test port");
        else
            handle(PushEvent::decode(m));
    }
}

} // namespace korvel
