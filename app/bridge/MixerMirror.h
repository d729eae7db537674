#pragma once
// Owns the mirror of Logic's mixer as the Mackie Control LCD and faders show it: the LCD cells,
// track names and whole-line message, the strip held still after an encoder turn, the level texts
// Logic printed, and the fader positions the user moves. Reads only the Mackie model and the time
// it is given; it returns what to send and to show, and logs name changes.

#include "app/bridge/BridgeModes.h"
#include "core/logic/MCUModel.h"
#include "core/logic/MackieHost.h"
#include "core/midi/MIDIMessage.h"
#include "core/time/Clock.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class MixerMirror {
public:
    using Cells = std::array<std::string, 8>;

    /// What else decides how the LCD reads.
    struct LCDContext {
        ScreenMode screen;
        MixPage page;
        TimePoint lastArmPress;  ///< Logic prints arm words across the strips after one
        TimePoint lastSelection; ///< the user's or Logic's last selection change
    };
    struct LCDRead {
        /// Both lines were read as cells (on the device page they may name the inserts).
        bool cellsRead = false;
        /// A new whole-line message worth a hint, unless the caller knows a reason to stay quiet.
        std::optional<std::string> message;
    };
    struct FaderMove {
        std::vector<MIDIMessage> messages;
        /// When the touch is to be let go, unless the fader moves again: `releaseFader` then.
        Duration releaseAfter;
    };
    struct StripTurn {
        int strip;
        TimePoint time;
        std::optional<std::string> overlayText;
    };
    struct LogicFaderText {
        std::string text;
        std::uint16_t value;
        TimePoint time;
    };

    // --- Events -------------------------------------------------------------------------------
    /// The host whose level texts and fader law are read from now on; Logic until set.
    void setHost(const MackieHost& host) { host_ = &host; }
    /// Re-reads both LCD lines into cells, track names and the whole-line message.
    LCDRead readLCD(const MCUModel& mcu, TimePoint t, const LCDContext& context);
    /// Ends a strip's hold when it has thawed and its cells were written meanwhile: true when
    /// the LCD is to be read again in full.
    bool thaw(const MCUModel& mcu, TimePoint t);
    /// Remembers the turned strip, whose LCD cells then hold still for a moment.
    void noteStripTurn(int strip, TimePoint t);
    /// Moves Logic's fader of strip 0–8 by `change` positions: touched first unless it is still.
    FaderMove moveFader(int strip, int change, const MCUModel& mcu, TimePoint t);
    /// The touch's release, 0.35 s after the last step.
    std::vector<MIDIMessage> releaseFader(int strip);

    // --- Readings -----------------------------------------------------------------------------
    const Cells& upperCells() const { return upperCells_; }
    const Cells& lowerCells() const { return lowerCells_; }
    const Cells& trackNames() const { return trackNames_; }
    /// Whether the strips show one track's parameters, named in the upper row (the host's
    /// Track view, where the host has one), rather than the tracks.
    bool showsOneStrip(const MCUModel& mcu) const;
    /// The track name, or "Track 1" … "Track 8" when Logic gave none.
    std::string stripName(int strip) const;
    /// The whole-line message last read; empty while the lines are cells.
    const std::string& message() const { return lastLCDMessage_; }
    const std::optional<StripTurn>& stripTurn() const { return stripTurn_; }
    /// The strip whose cells are held still because its encoder was just turned.
    std::optional<int> frozenStrip(const MCUModel& mcu, TimePoint t) const;
    /// Whether the user's touch of the strip's fader is still held.
    bool touched(int strip) const { return faderShadow_.count(strip) != 0; }
    /// The 14-bit position to show: the user's move, then what was just sent, then Logic's.
    std::uint16_t displayFader(int strip, const MCUModel& mcu, TimePoint t) const;
    /// The level text under a strip: what Logic printed for the position when known.
    std::string volumeText(int strip, const MCUModel& mcu, TimePoint t) const;
    const std::map<int, LogicFaderText>& lastLogicFaderText() const { return lastLogicFaderText_; }
    const std::map<std::uint16_t, std::string>& learnedFaderText() const { return learnedFaderText_; }
    /// A level computed from a 14-bit position, e.g. "-∞ dB", "+6.0 dB".
    static std::string faderText(std::uint16_t position);
    /// The same by `host`'s fader law, or korvel's own when the host has none.
    static std::string faderText(std::uint16_t position, const MackieHost& host);
    /// The level text `host` printed for strip 0–8 on the LCD, as korvel shows one ("+2.9 dB");
    /// absent when the LCD holds none there.
    static std::optional<std::string> levelReadout(int strip, const MCUModel& mcu, const MackieHost& host);

private:
    struct FaderSent {
        std::uint16_t value;
        TimePoint time;
    };

    /// Learns Logic's level text for the strip's current fader position.
    void captureLogicFaderText(int strip, const MCUModel& mcu, TimePoint t, const LCDContext& context);

    Cells upperCells_{}, lowerCells_{};
    Cells trackNames_{};
    std::string lastLCDMessage_;
    std::optional<StripTurn> stripTurn_;
    bool lcdResyncPending_ = false;
    std::map<int, std::uint16_t> faderShadow_;
    std::map<int, FaderSent> lastFaderSent_;
    std::map<std::uint16_t, std::string> learnedFaderText_;
    std::map<int, LogicFaderText> lastLogicFaderText_;
    const MackieHost* host_ = &mackieHost(MackieHostKind::logic);
};

} // namespace korvel
