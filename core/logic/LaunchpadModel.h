#pragma once
// The Launchpad Pro MK3 that Logic's Live Loops support believes is attached, in DAW mode: what Logic
// has lit, which layout and faders it chose, and the answers the real device gives at once.
// Pure state: no timers, no I/O; the caller sends the replies and passes in the time.

#include "core/color/RGB.h"
#include "core/midi/MIDIMessage.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace korvel {

class LaunchpadModel {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    /// One LED as Logic last set it. Colour indexes are into the Launchpad palette.
    struct LED {
        struct Static {
            std::uint8_t color;
            bool operator==(const Static&) const = default;
        };
        /// Kept as received; the device documents the pair as colour B, then colour A.
        struct Flashing {
            std::uint8_t color1, color2;
            bool operator==(const Flashing&) const = default;
        };
        struct Pulsing {
            std::uint8_t color;
            bool operator==(const Pulsing&) const = default;
        };
        struct RGB {
            korvel::RGB color;
            bool operator==(const RGB&) const = default;
        };
        struct Off {
            bool operator==(const Off&) const = default;
        };
        using Mode = std::variant<Static, Flashing, Pulsing, RGB, Off>;

        Mode mode = Off{};

        template <class T> const T* as() const { return std::get_if<T>(&mode); }
        bool operator==(const LED&) const = default;
    };

    /// One fader of a set-up: its place in the bank (0–7 on the device), whether it is centred,
    /// the controller it reports on and its colour (palette index).
    struct FaderDef {
        int index = 0;
        bool bipolar = false;
        std::uint8_t cc = 0;
        std::uint8_t color = 0;
        bool operator==(const FaderDef&) const = default;
    };

    struct FaderBank {
        bool horizontal = false;
        std::vector<FaderDef> faders;
        bool operator==(const FaderBank&) const = default;
    };

    /// What one message changed; the bridge reads the new value from the model.
    struct Change {
        struct Pad {
            std::uint8_t column, row;
            bool operator==(const Pad&) const = default;
        };
        struct Button {
            std::uint8_t index;
            bool operator==(const Button&) const = default;
        };
        struct Fader {
            std::uint8_t cc;
            bool operator==(const Fader&) const = default;
        };
        struct FaderSetup {
            std::uint8_t bank;
            bool operator==(const FaderSetup&) const = default;
        };
        struct DAWMode {
            bool operator==(const DAWMode&) const = default;
        };
        struct Layout {
            bool operator==(const Layout&) const = default;
        };
        using Value = std::variant<Pad, Button, Fader, FaderSetup, DAWMode, Layout>;

        Value value;

        template <class T> const T* as() const { return std::get_if<T>(&value); }
        bool operator==(const Change&) const = default;
    };

    struct PadCoordinate {
        std::uint8_t column, row;
        bool operator==(const PadCoordinate&) const = default;
    };

    /// The device's buttons by the number they send and are lit on (controller and LED index).
    enum class CC : std::uint8_t {
        recordArm = 1,
        mute = 2,
        solo = 3,
        volume = 4,
        pan = 5,
        sends = 6,
        device = 7,
        stopClip = 8,
        record = 10,
        play = 20,
        fixedLength = 30,
        quantise = 40,
        duplicate = 50,
        clear = 60,
        down = 70,
        up = 80,
        shift = 90,
        left = 91,
        right = 92,
        session = 93,
        note = 94,
        chord = 95,
        custom = 96,
        sequencer = 97,
        projects = 98,
    };

    /// Every `CC` in declaration order.
    static constexpr std::array allCCs{
        CC::recordArm, CC::mute,   CC::solo,      CC::volume,      CC::pan,      CC::sends,     CC::device,
        CC::stopClip,  CC::record, CC::play,      CC::fixedLength, CC::quantise, CC::duplicate, CC::clear,
        CC::down,      CC::up,     CC::shift,     CC::left,        CC::right,    CC::session,   CC::note,
        CC::chord,     CC::custom, CC::sequencer, CC::projects,
    };

    /// The changes one message made, in order, and the complete system-exclusive replies to send back
    /// on the same port at once.
    struct Result {
        std::vector<Change> changes;
        std::vector<Bytes> replies;
    };

    /// Pad LEDs as `pads()[row][column]`; row 0 is the bottom row (indexes 11–18).
    using Pads = std::array<std::array<LED, 8>, 8>;

    /// Novation's manufacturer id 00 20 29, then the Launchpad Pro MK3's device bytes 02 0E.
    static constexpr std::array<std::uint8_t, 6> sysexHeader{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E};
    /// The answer to a universal device inquiry: manufacturer 00 20 29, family 23 01, model 00 00,
    /// application version 1.2.1.0 (one digit per byte).
    static constexpr std::array<std::uint8_t, 17> identityReply{
        0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x29, 0x23, 0x01, 0x00, 0x00, 0x01, 0x02, 0x01, 0x00, 0xF7};

    /// Applies one message from Logic received at `now`. Any message stamps `lastHostActivity`; one
    /// that does not fit the device's protocol changes nothing else and gives no reply.
    Result handle(const MIDIMessage& message, TimePoint now);

    /// Whether Logic has switched DAW mode on.
    bool dawMode() const { return dawMode_; }
    /// The last layout selection, always three bytes: layout, its bank or page, a spare byte.
    const Bytes& layout() const { return layout_; }
    const Pads& pads() const { return pads_; }
    /// Every non-pad LED Logic has set, by LED index.
    const std::map<std::uint8_t, LED>& buttons() const { return buttons_; }
    /// The LED of a non-pad index; off if never set (and for pad indexes, which live in `pads()`).
    LED button(std::uint8_t index) const;
    /// Fader positions by fader controller.
    const std::map<std::uint8_t, std::uint8_t>& faderValues() const { return faderValues_; }
    /// Fader colours (palette indexes) by fader controller.
    const std::map<std::uint8_t, std::uint8_t>& faderColors() const { return faderColors_; }
    /// Fader set-ups by bank (on the device 0 volumes, 1 pans, 2 sends, 3 devices).
    const std::map<std::uint8_t, FaderBank>& faderBanks() const { return faderBanks_; }
    /// When Logic last sent anything at all; absent before the first message.
    std::optional<TimePoint> lastHostActivity() const { return lastHostActivity_; }

    /// The session layout (the clip grid) is selected.
    bool isSessionLayout() const { return !layout_.empty() && layout_[0] == 0x00; }
    /// A fader layout is selected.
    bool isFaderLayout() const { return !layout_.empty() && layout_[0] == 0x01; }
    /// The selected fader bank while a fader layout is shown, else 0.
    std::uint8_t faderBank() const { return isFaderLayout() && layout_.size() >= 2 ? layout_[1] : 0; }

    // Launchpad numbering: pad index = 10 × (row + 1) + (column + 1), 11 bottom left to 88 top right.
    // Column, row and button positions 0–7 are preconditions of the helpers that take them.

    /// The note (and LED index) of a pad.
    static constexpr std::uint8_t padNote(std::uint8_t column, std::uint8_t row) {
        return static_cast<std::uint8_t>(10 * row + 11 + column);
    }
    /// The pad an index names, or absent for a button or an index beyond the grid.
    static constexpr std::optional<PadCoordinate> padCoordinate(std::uint8_t note) {
        const int column = note % 10 - 1;
        const int row = note / 10 - 1;
        if (column < 0 || column > 7 || row < 0 || row > 7) return std::nullopt;
        return PadCoordinate{static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)};
    }
    /// The scene button on the right, i = 0 at the top (89) to 7 at the bottom (19).
    static constexpr std::uint8_t sceneCC(std::uint8_t i) { return static_cast<std::uint8_t>(89 - 10 * i); }
    /// The track-select button along the bottom, 101–108 from the left.
    static constexpr std::uint8_t trackSelectCC(std::uint8_t i) { return static_cast<std::uint8_t>(101 + i); }

    /// A pad press (note-on with `velocity`, kept within 1–127 so that it never reads as a release) or
    /// a release (note-on with velocity 0, as the device sends it), on channel 0.
    static MIDIMessage padPress(std::uint8_t column, std::uint8_t row, bool pressed, std::uint8_t velocity);
    /// A button press (127) or release (0): a control change on channel 0.
    static MIDIMessage buttonPress(std::uint8_t cc, bool pressed);
    static MIDIMessage buttonPress(CC cc, bool pressed) {
        return buttonPress(static_cast<std::uint8_t>(cc), pressed);
    }
    /// A fader move: a control change on channel 4, where the device reports its faders.
    static MIDIMessage faderValue(std::uint8_t cc, std::uint8_t value);

    /// The button a controller number names, or absent.
    static constexpr std::optional<CC> ccFromRaw(std::uint8_t raw) {
        for (CC cc : allCCs)
            if (static_cast<std::uint8_t>(cc) == raw) return cc;
        return std::nullopt;
    }

private:
    void noteOrCC(std::uint8_t channel, std::uint8_t index, std::uint8_t value, Result& result);
    void setLED(std::uint8_t index, LED::Mode mode, Result& result);
    void handleSysex(const Bytes& bytes, Result& result);
    void selectLayout(std::span<const std::uint8_t> payload, Result& result);
    void setUpFaders(std::span<const std::uint8_t> payload, Result& result);
    void lightLEDs(std::span<const std::uint8_t> payload, Result& result);
    void setDAWMode(std::span<const std::uint8_t> payload, Result& result);

    bool dawMode_ = false;
    Bytes layout_{0x00, 0x00, 0x00};
    Pads pads_{};
    std::map<std::uint8_t, LED> buttons_;
    std::map<std::uint8_t, std::uint8_t> faderValues_;
    std::map<std::uint8_t, std::uint8_t> faderColors_;
    std::map<std::uint8_t, FaderBank> faderBanks_;
    std::optional<TimePoint> lastHostActivity_;
};

inline constexpr std::uint8_t rawValue(LaunchpadModel::CC cc) {
    return static_cast<std::uint8_t>(cc);
}

} // namespace korvel
