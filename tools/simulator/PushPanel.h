#pragma once
// The simulated Push 3 as korvel sees it on the User Port: it answers the identity request and
// palette reads, keeps its palette, its MIDI mode and the LEDs korvel lights, and knows which of
// its buttons have only a white LED. No I/O: the simulator feeds it what korvel sends and sends
// back the replies.

#include "core/color/RGB.h"
#include "core/midi/MIDIMessage.h"
#include "core/push/LEDColor.h"
#include "core/push/PushControl.h"
#include "core/push/PushSysex.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel::simulator {

class PushPanel {
public:
    struct PaletteEntry {
        RGB rgb;
        std::uint8_t white = 0;
        bool operator==(const PaletteEntry&) const = default;
    };
    /// What a button LED was last told: the value and the channel of its control change.
    struct ButtonLED {
        std::uint8_t value = 0;
        std::uint8_t channel = 0;
        bool operator==(const ButtonLED&) const = default;
    };
    /// What one message from korvel did: the replies to send back at once, and a line for the
    /// log when it was worth one (absent for LED traffic, which the grid shows).
    struct Result {
        std::vector<Bytes> replies;
        std::optional<std::string> note;
    };

    /// The identity this Push reports; a Push 3 is family 0x1969.
    static constexpr PushSysex::Identity identity{0x1969, 1, 1, 2, 345, 31415926, 1};

    PushPanel();

    /// Applies one message korvel sent to the User Port. Total: anything unknown only gets a note.
    Result handle(const MIDIMessage& message);

    /// The universal identity reply for `identity`, 23 bytes.
    static Bytes identityReply();

    PushMIDIMode mode() const { return mode_; }
    /// The colour a palette slot shows now (staged entries count only after a reapply).
    const PaletteEntry& shown(std::uint8_t index) const { return shown_[index & 0x7F]; }
    /// Pad LED by pad index 0–63 (note 36 + index).
    const LEDColor& pad(int index) const { return pads_[static_cast<std::size_t>(index)]; }
    /// Button LED by control number; absent when korvel never lit it.
    std::optional<ButtonLED> button(std::uint8_t cc) const;
    /// The colour the button's LED shows: white-only buttons by level, the others by palette.
    RGB buttonColor(std::uint8_t cc) const;
    /// How many identity requests and palette reads korvel made, and palette entries it wrote.
    int identityRequests() const { return identityRequests_; }
    int paletteReads() const { return paletteReads_; }
    int paletteWrites() const { return paletteWrites_; }
    int reapplies() const { return reapplies_; }
    std::optional<PushAftertouchMode> aftertouchMode() const { return aftertouchMode_; }
    std::optional<std::uint8_t> touchStripFlags() const { return touchStripFlags_; }
    std::optional<int> ledBrightness() const { return ledBrightness_; }

    /// Whether the button has only a white LED, whose value is a level rather than a palette slot.
    static bool isWhiteOnly(std::uint8_t cc);

private:
    void handleSysex(const Bytes& bytes, Result& result);

    PushMIDIMode mode_ = PushMIDIMode::live;
    std::array<PaletteEntry, 128> staged_{};
    std::array<PaletteEntry, 128> shown_{};
    std::array<LEDColor, 64> pads_{};
    std::map<std::uint8_t, ButtonLED> buttons_;
    int identityRequests_ = 0;
    int paletteReads_ = 0;
    int paletteWrites_ = 0;
    int reapplies_ = 0;
    std::optional<PushAftertouchMode> aftertouchMode_;
    std::optional<std::uint8_t> touchStripFlags_;
    std::optional<int> ledBrightness_;
};

} // namespace korvel::simulator
