#pragma once
// The emulated Mackie Control main unit as Logic sees it on "Push3 MCU": what Logic has written to it
// (LCD, time code, assignment display, meters, faders, V-Pot rings, LEDs), the handshake, and the
// messages a real unit would send back. No timers and no I/O: the port owner feeds it and sends what it
// returns. The button cases are in core/logic/MCUButton.h.

#include "core/logic/MackieHost.h"
#include "core/midi/MIDIMessage.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvel {

class MCUModel {
public:
    using Clock = std::chrono::system_clock;
    using TimePoint = Clock::time_point;

    /// What one message from Logic changed; each message produces at most one.
    struct Change {
        struct Meter {
            int strip;
            bool operator==(const Meter&) const = default;
        };
        /// Strips 0–7 and 8 for the master fader.
        struct Fader {
            int strip;
            bool operator==(const Fader&) const = default;
        };
        struct Ring {
            int strip;
            bool operator==(const Ring&) const = default;
        };
        struct LED {
            std::uint8_t note;
            bool operator==(const LED&) const = default;
        };
        struct LCD {
            bool operator==(const LCD&) const = default;
        };
        struct Time {
            bool operator==(const Time&) const = default;
        };
        struct Assign {
            bool operator==(const Assign&) const = default;
        };
        struct Handshake {
            bool operator==(const Handshake&) const = default;
        };

        using Value = std::variant<Meter, Fader, Ring, LED, LCD, Time, Assign, Handshake>;
        Value value;

        static Change meter(int strip) { return {Meter{strip}}; }
        static Change fader(int strip) { return {Fader{strip}}; }
        static Change ring(int strip) { return {Ring{strip}}; }
        static Change led(std::uint8_t note) { return {LED{note}}; }
        static Change lcd() { return {LCD{}}; }
        static Change time() { return {Time{}}; }
        static Change assign() { return {Assign{}}; }
        static Change handshake() { return {Handshake{}}; }

        template <class T> const T* as() const { return std::get_if<T>(&value); }
        bool operator==(const Change&) const = default;
    };

    /// What `handle` returns: the changes for the bridge and the replies to send back at once, in order.
    struct Result {
        std::vector<Change> changes;
        std::vector<Bytes> replies; // each a complete system-exclusive message, F0 … F7
    };

    /// The 62 buttons the system names; the raw value is the note number (40–101).
    enum class Button : std::uint8_t;

    MCUModel() { lcd_.fill(0x20); }

    /// Applies one message from Logic received at `now`. Total: a message that fits no part of the
    /// protocol changes nothing but `lastHostActivity` and gives no reply.
    Result handle(const MIDIMessage& message, TimePoint now);

    static constexpr int stripCount = 8;
    static constexpr int timeDigitCount = 10;
    static constexpr int assignDigitCount = 2;
    static constexpr int masterFader = 8; // index of the master fader in `faders`
    /// The top of a fader's 14-bit travel, and the position Logic reads as 0 dB (three quarters).
    static constexpr int faderMax = 0x3FFF;
    static constexpr int faderUnity = 0x3000;
    /// Logic's meters run to 12 (a 13 can arrive at the very top).
    static constexpr int meterFull = 12;
    /// Characters per strip in each LCD row.
    static constexpr std::size_t lcdCellWidth = 7;
    static constexpr std::size_t lcdRowLength = stripCount * lcdCellWidth;
    static constexpr std::size_t lcdSize = 2 * lcdRowLength;

    // Fixed byte sequences of the handshake, as they go to Logic. A host that addresses the Logic
    // Control device type gets the same bytes under that type (byte 4).
    static constexpr std::uint8_t deviceID = 0x14;
    static constexpr std::uint8_t logicControlID = 0x10;
    static constexpr std::array<std::uint8_t, 5> sysexHeader{0xF0, 0x00, 0x00, 0x66, deviceID};
    static constexpr std::array<std::uint8_t, 7> serial{'K', 'R', 'V', 'L', '7', '4', '2'};
    /// Header, 01, the serial, four challenge bytes, F7; offered to Logic until it answers. Logic's
    /// answer to the challenge is never checked, so any fixed 7-bit values do.
    static constexpr std::array<std::uint8_t, 18> hostConnectionQuery{
        0xF0, 0x00, 0x00, 0x66, 0x14, 0x01, 'K', 'R', 'V', 'L', '7', '4', '2', 0x11, 0x22, 0x33, 0x44, 0xF7};
    /// Header, 03, the serial, F7: the answer to Logic's host connection reply.
    static constexpr std::array<std::uint8_t, 14> connectionConfirmation{
        0xF0, 0x00, 0x00, 0x66, 0x14, 0x03, 'K', 'R', 'V', 'L', '7', '4', '2', 0xF7};
    static constexpr std::array<std::uint8_t, 12> versionReply{0xF0, 0x00, 0x00, 0x66, 0x14, 0x14,
                                                               'V',  '1',  '.',  '0',  '0',  0xF7};
    /// Answer to a universal device inquiry: device 00, manufacturer 00 00 66, family 14 00
    /// (the device type the host last used in its place), member 00 00, version 01 00 00 00.
    static constexpr std::array<std::uint8_t, 17> identityReply{
        0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x00, 0x66, 0x14, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7};

    // Per-strip note numbers. The strip must be 0–7 (the fader touch also takes 8, the master fader).
    static constexpr std::uint8_t recArm(int strip) { return static_cast<std::uint8_t>(0 + strip); }
    static constexpr std::uint8_t solo(int strip) { return static_cast<std::uint8_t>(8 + strip); }
    static constexpr std::uint8_t mute(int strip) { return static_cast<std::uint8_t>(16 + strip); }
    static constexpr std::uint8_t select(int strip) { return static_cast<std::uint8_t>(24 + strip); }
    static constexpr std::uint8_t vpotPush(int strip) { return static_cast<std::uint8_t>(32 + strip); }
    static constexpr std::uint8_t faderTouch(int strip) { return static_cast<std::uint8_t>(104 + strip); }
    /// The time-mode LEDs.
    static constexpr std::uint8_t selectSMPTE = 113;
    static constexpr std::uint8_t selectBeats = 114;
    /// The strip whose record-arm note (or select note) `note` is; absent for any other note.
    static constexpr std::optional<int> recArmStrip(std::uint8_t note) { return stripOf(note, recArm(0)); }
    static constexpr std::optional<int> selectStrip(std::uint8_t note) { return stripOf(note, select(0)); }

    // V-Pot ring values: the position in bits 0–3, lit 1–11 (Logic may send up to 15), the mode in
    // bits 4–5.
    enum class RingMode : std::uint8_t { dot = 0, boostCut = 1, wrap = 2, spread = 3 };
    static constexpr int ringFull = 11;
    static constexpr int ringPosition(std::uint8_t ring) { return ring & 0x0F; }
    static constexpr RingMode ringMode(std::uint8_t ring) {
        return static_cast<RingMode>((ring >> 4) & 0x03);
    }

    // Stored state.
    /// The 2 × 56-character LCD: bytes 0–55 the upper row, 56–111 the lower row, as received.
    const std::array<std::uint8_t, lcdSize>& lcd() const { return lcd_; }
    /// Time-code characters; index 0 is the rightmost digit (CC 64), index 9 the leftmost (CC 73).
    const std::array<char, timeDigitCount>& timeDigits() const { return timeDigits_; }
    /// The decimal point of each time digit, same indexing.
    const std::array<bool, timeDigitCount>& timeDots() const { return timeDots_; }
    /// Assignment characters: index 0 from CC 74, index 1 from CC 75.
    const std::array<char, assignDigitCount>& assignDigits() const { return assignDigits_; }
    /// The raw values last received on CC 74 and CC 75.
    const std::array<std::uint8_t, assignDigitCount>& assignRaw() const { return assignRaw_; }
    /// Whether any assignment digit has arrived.
    bool assignKnown() const { return assignKnown_; }
    /// Last meter level per strip, 0–13; the model applies no decay.
    const std::array<int, stripCount>& meters() const { return meters_; }
    const std::array<bool, stripCount>& meterOverload() const { return meterOverload_; }
    /// 14-bit fader positions, strips 0–7 and the master fader at 8.
    const std::array<std::uint16_t, stripCount + 1>& faders() const { return faders_; }
    /// V-Pot ring values as received: position in bits 0–3, mode in bits 4–5.
    const std::array<std::uint8_t, stripCount>& vpotRings() const { return vpotRings_; }
    /// Last velocity per LED note; notes never received are absent.
    const std::map<std::uint8_t, std::uint8_t>& leds() const { return leds_; }
    /// Set by the handshake; cleared by `hostWentSilent` until the host sends anything again.
    bool connected() const { return connected_; }
    /// The host has been silent for so long that the surface offers itself again: it is not
    /// taken as connected until it talks again (a host that never shook hands, until it does).
    void hostWentSilent() { connected_ = false; }
    /// When Logic last sent anything at all.
    std::optional<TimePoint> lastHostActivity() const { return lastHostActivity_; }
    /// The device type korvel's own messages go under: the one of the host's last message to
    /// the main unit, Mackie Control (0x14) or Logic Control (0x10); 0x14 until one arrives.
    std::uint8_t deviceType() const { return deviceType_; }
    /// The host connection query to offer now, under `deviceType`.
    Bytes hostConnectionOffer() const;
    /// The host the device queries before the last completed handshake point to: Logic for
    /// Mackie Control queries alone (or none), Ardour for its four back-to-back queries of main
    /// unit and extender under both types, a generic host otherwise. Logic until a handshake.
    MackieHostKind detectedHost() const { return detectedHost_; }

    // Readings of the LCD (core/logic/MCULCD.cpp). Bytes outside 0x20–0x7E read as spaces.
    /// The strip's 7-character cell of the chosen row, trimmed; empty for a strip outside 0–7.
    std::string lcdText(int strip, bool lower) const;
    /// The whole 56-character row, untrimmed.
    std::string lcdLine(bool lower) const;
    /// Whether any cell separator (the last character of a cell) is not a space, i.e. the row carries
    /// one running message rather than eight cells.
    bool lineIsMessage(bool lower) const;
    /// The row's text from the first cell with a non-space separator, runs of spaces collapsed and
    /// trimmed; absent when the row is not a message.
    std::optional<std::string> lineMessage(bool lower) const;

    // Readings of the time and assignment displays (core/logic/MCUSevenSegment.cpp).
    /// The ten time characters, leftmost first.
    std::string timeString() const;
    /// The same with every space as U+2007 FIGURE SPACE, so the width stays fixed.
    std::string timeDisplay() const;
    /// The song position as "01:23:45:67" (SMPTE) or "Bar 12 · 3" (bars and beats); empty when blank.
    std::string positionDisplay() const;
    /// The SMPTE LED is lit and the BEATS LED is not.
    bool timeIsSMPTE() const;
    /// The two assignment characters, left first.
    std::string assignString() const;
    /// The decimal point of the last CC 74 value, which Logic lights in channel view.
    bool channelView() const;
    /// The character a seven-segment value shows; bit 6, the decimal point, is not part of it.
    static char sevenSegmentCharacter(std::uint8_t value);

    // Readings of the LEDs (core/logic/MCUModel.cpp).
    /// The stored velocity, 0 when the note was never set.
    std::uint8_t led(std::uint8_t note) const;
    /// The button's LED is not 0 (blinking, velocity 1, counts as on).
    bool isOn(Button button) const;
    bool isPlaying() const;
    bool isRecording() const;
    /// The strip's select LED is lit; false for a strip outside 0–7.
    bool selected(int strip) const;

    // Messages a real unit sends (core/logic/MCUMessages.cpp), all on channel 0 except the fader's bend.
    /// One note-on: velocity 127 when pressed, 0 when released (for buttons held on the Push).
    static std::vector<MIDIMessage> buttonMessages(std::uint8_t note, bool pressed);
    /// A complete click: note-on 127, then note-on 0.
    static std::vector<MIDIMessage> press(Button button);
    /// A relative turn of the V-Pot of strip 0–7 (CC 16 + strip), at most `maxSteps` (1–63) steps;
    /// nothing for 0 steps.
    static std::vector<MIDIMessage> vpotTurn(int strip, int steps, int maxSteps = 7);
    /// A relative turn of the jog wheel (CC 60), at most 7 steps; nothing for 0 steps.
    static std::vector<MIDIMessage> jog(int steps);
    /// Strip 0–8: optional touch, the pitch bend of `value` (kept to 0–16383) on the strip's channel,
    /// optional release.
    static std::vector<MIDIMessage> faderMove(int strip, int value, bool touch, bool release);

private:
    static constexpr std::optional<int> stripOf(std::uint8_t note, std::uint8_t first) {
        if (note < first || note >= first + stripCount) return std::nullopt;
        return note - first;
    }
    void handleControlChange(std::uint8_t controller, std::uint8_t value, Result& result);
    void handleSysex(const Bytes& bytes, Result& result);
    void writeLCD(std::size_t position, const std::uint8_t* characters, std::size_t count);
    void noteDeviceQuery(std::uint8_t type);
    void noteHandshake();

    std::array<std::uint8_t, lcdSize> lcd_{};
    std::array<char, timeDigitCount> timeDigits_{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::array<bool, timeDigitCount> timeDots_{};
    std::array<char, assignDigitCount> assignDigits_{' ', ' '};
    std::array<std::uint8_t, assignDigitCount> assignRaw_{};
    bool assignKnown_ = false;
    std::array<int, stripCount> meters_{};
    std::array<bool, stripCount> meterOverload_{};
    std::array<std::uint16_t, stripCount + 1> faders_{};
    std::array<std::uint8_t, stripCount> vpotRings_{};
    std::map<std::uint8_t, std::uint8_t> leds_;
    bool connected_ = false;
    bool shookHands_ = false; // a handshake has completed since the start
    std::optional<TimePoint> lastHostActivity_;
    std::uint8_t deviceType_ = deviceID;
    // The device types of the last queries since the last handshake, oldest first.
    std::array<std::uint8_t, 4> queries_{};
    std::size_t queryCount_ = 0;
    bool onlyMackieQueries_ = true;
    MackieHostKind detectedHost_ = MackieHostKind::logic;
};

} // namespace korvel
