#pragma once
// The Logic probe: owns what korvel knows of whether Logic reads the Mackie input (the probe
// presses SMPTE/BEATS twice and watches for Logic's SMPTE and BEATS LEDs), the first Mackie
// handshake, the tries at keeping Logic's time display in Bars/Beats, and the position held
// while a probe flips that display. It decides and logs; the Bridge presses and posts.

#include "core/logic/MCUModel.h"
#include "core/logic/MackieHost.h"
#include "core/midi/MIDIMessage.h"
#include "core/time/Clock.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvel {

class LogicProbe {
public:
    /// A probe's second press follows its first this much later.
    static constexpr Duration secondPress = std::chrono::milliseconds(800);
    /// The first probe follows Logic's first handshake this much later.
    static constexpr Duration startupDelay = std::chrono::seconds(3);

    /// The host the log names from now on; Logic until set.
    void setHost(const MackieHost& host) { host_ = &host; }

    /// Whether a system-exclusive message on "Push 3 Test Input" asks for a probe (F0 7D 50 F7).
    static bool isTestPortRequest(const Bytes& sysex);

    /// Starts a probe unless one runs or Logic has not connected the Mackie emulation; true
    /// when it did: SMPTE/BEATS is then pressed now and again `secondPress` later, and
    /// `finish` called after that second press.
    bool begin(bool mcuConnected, TimePoint now);
    /// The probe is over: whether Logic answered is now known. Silence is logged each time,
    /// listening only when it is news.
    void finish(const std::string& reason);
    /// Whether the Push has been left alone long enough for a periodic probe to be due.
    bool periodicDue(TimePoint now, TimePoint lastPushInput) const;

    /// Logic completed a Mackie handshake. True the first time (and logged): the start-up
    /// probe is then due `startupDelay` later.
    bool firstHandshake();
    /// Logic set LED `note`; its SMPTE or BEATS LED during a probe is Logic's answer.
    void ledChanged(std::uint8_t note);

    /// Whether SMPTE/BEATS is to be pressed now (logged) to bring Logic's time display from
    /// SMPTE to Bars/Beats: a few spaced-out tries, none during or just after a probe, none
    /// while Logic is known not to listen.
    bool beatsPressDue(const MCUModel& mcu, TimePoint now);
    /// Logic's position for the header; while a probe flips the time display, the one shown
    /// before it began.
    const std::string& position(const MCUModel& mcu);

    bool active() const { return active_; }
    /// What the last finished probe found; absent before the first.
    std::optional<bool> listening() const { return listening_; }
    /// Whether Logic has connected the Mackie Control emulation since the start.
    bool mackieConnected() const { return mackieConnected_; }

private:
    /// The host as the log names it, capitalised at the start of a line.
    std::string hostName(bool capital) const;

    const MackieHost* host_ = &mackieHost(MackieHostKind::logic);
    bool active_ = false, answered_ = false;
    TimePoint lastProbe_ = distantPast;
    std::optional<bool> listening_;
    std::string position_;
    bool mackieConnected_ = false;
    int beatsTries_ = 0;
    TimePoint lastBeatsPress_ = distantPast;
};

} // namespace korvel
