/*
 * Tracks when SMPTE/BEATS may be pressed and whether the host reacts to it. A probe runs from
 * `begin` to `finish`: a display LED reported in between counts as the answer, and `finish` turns
 * it into the lasting verdict. That verdict sets the pace of later probes and can hold back the
 * Bars/Beats presses, while the start time of the last probe spaces both. Nothing is sent from
 * here, so a true result leaves the press to the caller.
 */
#include "app/bridge/LogicProbe.h"

#include "app/log/Log.h"

namespace korvel {

namespace {

using std::chrono::seconds;

// The periodic probe waits for the user to leave the Push alone, then checks now and then:
// more often while Logic is known not to listen, so that its return is noticed soon.
constexpr Duration idleBeforeProbe = seconds(15);
constexpr Duration probeEveryListening = seconds(60);
constexpr Duration probeEveryDeaf = seconds(10);
constexpr Duration beatsPressGap = seconds(3);
constexpr Duration beatsPressAfterProbe = seconds(2);
constexpr int beatsMaxTries = 3;

} // namespace

bool LogicProbe::isTestPortRequest(const Bytes& sysex) {
    return sysex == Bytes{0xF0, 0x7D, 0x50, 0xF7};
}

bool LogicProbe::begin(bool mcuConnected, TimePoint now) {
    if (!mcuConnected || active_) return false;
    active_ = true;
    // An answer kept from an earlier probe would make a silent host look alive, so it is cleared
    // before the first press.
    answered_ = false;
    lastProbe_ = now;
    return true;
}

void LogicProbe::finish(const std::string& reason) {
    active_ = false;
    const std::optional<bool> was = listening_;
    listening_ = answered_;
    if (answered_) {
        // An absent earlier verdict also differs from true, so a first success is logged as well
        // as a recovery.
        if (was != true)
            Log::info(hostName(true) + " input probe (" + reason + "): " + hostName(false) + " is listening");
    } else {
        Log::warn(hostName(true) + " input probe (" + reason + "): NO ANSWER — " + hostName(false) +
                  " is not reading the Push3 MCU input");
    }
}

bool LogicProbe::periodicDue(TimePoint now, TimePoint lastPushInput) const {
    // Before the first verdict `listening_` is absent, which does not equal false, so the
    // 60-second pace applies.
    const Duration every = listening_ == false ? probeEveryDeaf : probeEveryListening;
    return now - lastPushInput > idleBeforeProbe && now - lastProbe_ > every;
}

bool LogicProbe::firstHandshake() {
    if (mackieConnected_) return false;
    mackieConnected_ = true;
    Log::info(std::string(host_->called) + " connected the Mackie Control emulation");
    return true;
}

void LogicProbe::ledChanged(std::uint8_t note) {
    // Logic updates both LEDs whenever its time display switches.
    if (active_ && (note == MCUModel::selectSMPTE || note == MCUModel::selectBeats)) answered_ = true;
}

bool LogicProbe::beatsPressDue(const MCUModel& mcu, TimePoint now) {
    if (!mcu.connected() || active_ || listening_ == false) return false;
    if (!mcu.timeIsSMPTE()) {
        // Reaching Bars/Beats restores the full number of tries for the next time the display
        // turns to SMPTE.
        beatsTries_ = 0;
        return false;
    }
    if (beatsTries_ >= beatsMaxTries) return false;
    // `lastProbe_` is the probe's start: with its second press at 0.8 s, the 2 s limit leaves
    // about 1.2 s for the display to settle.
    if (now - lastBeatsPress_ <= beatsPressGap || now - lastProbe_ <= beatsPressAfterProbe) return false;
    ++beatsTries_;
    lastBeatsPress_ = now;
    Log::info("time display is SMPTE; switching " + hostName(false) +
              "'s control-surface display to Bars/Beats");
    return true;
}

std::string LogicProbe::hostName(bool capital) const {
    std::string name(host_->called);
    if (capital && !name.empty() && name[0] >= 'a' && name[0] <= 'z')
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

const std::string& LogicProbe::position(const MCUModel& mcu) {
    if (!active_) position_ = mcu.positionDisplay();
    return position_;
}

} // namespace korvel
