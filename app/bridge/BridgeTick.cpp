// The 30 Hz tick, the two short-lived display messages and the Logic liveness probe.
#include "app/bridge/Bridge.h"

#include "app/log/Log.h"

namespace korvel {

namespace {

constexpr Duration probeSecondPress = std::chrono::milliseconds(800);
// The idle probe waits for the user to leave the Push alone, then checks now and then: more
// often while Logic is known not to listen, so that its return is noticed soon.
constexpr Duration idleBeforeProbe = std::chrono::seconds(15);
constexpr Duration probeEveryListening = std::chrono::seconds(60);
constexpr Duration probeEveryDeaf = std::chrono::seconds(10);
constexpr long long ticksPerSecond = 30;

const Bytes testPortProbe{0xF0, 0x7D, 0x50, 0xF7};

} // namespace

void Bridge::onTick() {
    ++frame;
    const TimePoint t = now();

    const Duration probeEvery = logicListening == false ? probeEveryDeaf : probeEveryListening;
    if (t - lastPushInput > idleBeforeProbe && t - lastProbe > probeEvery) probeLogic("periodic");

    if (frame % ticksPerSecond == 0) {
        // The first signature is only recorded: loading the settings is not a change.
        std::string signature = settingsSignature();
        if (signature != lastSignature) {
            if (!lastSignature.empty()) scheduleSave();
            lastSignature = std::move(signature);
        }
    }

    if (frame % 15 == 0) alignLiveLoopsWithMixer();

    pollAudioPage();

    if (frame % ticksPerSecond == 0) preferBeatsTimeDisplay();

    // Logic's texts written during an encoder turn are read in full once the strip thaws.
    if (lcdResyncPending && !frozenStrip()) {
        stripTurn.reset();
        lcdResyncPending = false;
        updateLCDCells();
    }

    // The device page follows Logic's plug-in view more closely than the mix page its assignment.
    if (frame % (screenMode == ScreenMode::device ? 5 : 15) == 0) reconcileAssignment(false);

    checkArmState();

    if (notification && notification->until < t) notification.reset();
    if (headerHint && headerHint->until < t) headerHint.reset();

    push.show(ledFrame());

    if (screen_ && screen_->showsPages()) screen_->setModel(buildScreen());
}

void Bridge::notify(const std::string& text, Duration seconds) {
    notification = TimedText{text, now() + seconds};
    Log::debug("display message: " + text);
}

void Bridge::hint(const std::string& text, Duration seconds) {
    headerHint = TimedText{text, now() + seconds};
    Log::debug("header hint: " + text);
}

void Bridge::probeLogic(const std::string& reason) {
    if (!logic.mcu().connected() || probeActive) return;
    probeActive = true;
    probeAnswered = false;
    lastProbe = now();
    logic.mcuPress(MCUModel::Button::smpteBeats);
    const std::weak_ptr<Bridge> weak = weak_from_this();
    probeWork_.replace(queue.postAfter(probeSecondPress, [weak, reason] {
        if (auto b = weak.lock()) b->finishProbe(reason);
    }));
}

void Bridge::finishProbe(const std::string& reason) {
    // The second press puts Logic's time display back the way it was.
    logic.mcuPress(MCUModel::Button::smpteBeats);
    probeActive = false;
    const std::optional<bool> was = logicListening;
    logicListening = probeAnswered;
    if (probeAnswered) {
        if (was != true) Log::info("Logic input probe (" + reason + "): Logic is listening");
    } else {
        Log::warn("Logic input probe (" + reason + "): NO ANSWER — Logic is not reading the Push3 MCU input");
    }
}

void Bridge::handleTestInput(const std::vector<MIDIMessage>& messages) {
    for (const MIDIMessage& m : messages) {
        const auto* sysex = m.as<MIDIMessage::Sysex>();
        if (sysex && sysex->bytes == testPortProbe)
            probeLogic("test port");
        else
            handle(PushEvent::decode(m));
    }
}

} // namespace korvel
