// The 30 Hz tick, the two short-lived display messages and the Logic liveness probe.
#include "app/bridge/Bridge.h"

#include "app/log/Log.h"

namespace korvel {

namespace {
constexpr Duration probeSecondPress = std::chrono::milliseconds(800);
} // namespace

void Bridge::onTick() {
    ++frame;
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

} // namespace korvel
