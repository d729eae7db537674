// The setup page and the Push's audio interface as the Bridge reaches them: the replies routed to
// the unit, its messages sent, its polls and restore timed, and what the General tab shows of
// the rest gathered.
#include "app/bridge/Bridge.h"
#include "app/log/Log.h"

#include <fmt/format.h>

namespace korvel {

namespace {

// A clock tick this recent means Logic is playing and its tempo is the one in force.
constexpr Duration clockCounts = std::chrono::seconds(1);

std::string hexBytes(const Bytes& bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += fmt::format("{:02X}", b);
    }
    return text;
}

} // namespace

void Bridge::sendAudio(const std::vector<Bytes>& messages) {
    for (const Bytes& message : messages) {
        if (!push.dest()) return;
        if (Log::midiTrace) Log::midi("→ push audio " + hexBytes(message));
        push.send(message);
    }
}

void Bridge::applySetupReply(const SetupPage::Reply& reply) {
    for (const Bytes& message : reply.toPush)
        push.send(message);
    sendAudio(reply.audioToPush);
    if (reply.hint) hint(reply.hint->text, reply.hint->shownFor);
}

void Bridge::handlePushSysex(const Bytes& bytes) {
    audio_.takeReply(bytes, now());
}

void Bridge::applyStoredAudioSettings() {
    sendAudio(audio_.restore(now()));
}

void Bridge::pollAudioPage() {
    if (overlay != Overlay::setup || !setup_.audioTabOpen() || !push.isConnected()) return;
    sendAudio(audio_.poll(now()));
}

void Bridge::buildSetup(ScreenModel& model) {
    SetupPage::Context context;
    if (!setup_.audioTabOpen()) {
        const MCUModel& mcu = logic.mcu();
        const NotePads::PressureOptions pressure = notePads_.pressureOptions();
        context.identity = push.identity();
        context.framesPerSecond = screen_ ? screen_->framesPerSecond() : 0.0;
        context.mackie = !mcu.connected()          ? ScreenModel::StatusState::off
                         : logicProbe_.listening() == false ? ScreenModel::StatusState::warn
                                                   : ScreenModel::StatusState::ok;
        context.launchpadDAWMode = logic.launchpad().dawMode();
        context.pressureOptions = pressure.options;
        context.pressureSelected = pressure.selected;
        context.touchStripModWheel = notePads_.touchStripModWheel();
        context.tempo = tempoTracker_.bpm();
        context.tempoFromLogic = now() - tempoTracker_.lastClockTick() < clockCounts;
        context.tracksAsRows = sessionGrid_.orientation().tracksAsRows;
        context.lpOrientationManual = sessionGrid_.orientationOverride().has_value();
    }
    setup_.build(model, context, now());
}

} // namespace korvel
