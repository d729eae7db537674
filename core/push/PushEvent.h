#pragma once
// One typed input event for every MIDI message that arrives from the Push's User Port.

#include "core/midi/MIDIMessage.h"
#include "core/push/PushControl.h"

#include <cstdint>
#include <string>
#include <variant>

namespace korvel {

struct PushEvent {
    struct Button {
        PushButton button;
        bool pressed;
        bool operator==(const Button&) const = default;
    };
    /// One of the 8 buttons above the display, index 0 = leftmost.
    struct ScreenTop {
        int index;
        bool pressed;
        bool operator==(const ScreenTop&) const = default;
    };
    /// One of the 8 buttons below the display, index 0 = leftmost.
    struct ScreenBottom {
        int index;
        bool pressed;
        bool operator==(const ScreenBottom&) const = default;
    };
    /// One of the 8 scene buttons, index 0 = top.
    struct Scene {
        int index;
        bool pressed;
        bool operator==(const Scene&) const = default;
    };
    /// A pad press (`on`, with its velocity) or release (velocity 0).
    struct Pad {
        int column, row;
        std::uint8_t velocity;
        bool on;
        bool operator==(const Pad&) const = default;
    };
    struct PadPressure {
        int column, row;
        std::uint8_t pressure;
        bool operator==(const PadPressure&) const = default;
    };
    struct ChannelPressure {
        std::uint8_t pressure;
        bool operator==(const ChannelPressure&) const = default;
    };
    /// A turn of `delta` steps, negative counter-clockwise.
    struct Encoder {
        PushEncoder encoder;
        int delta;
        bool operator==(const Encoder&) const = default;
    };
    struct EncoderTouch {
        PushEncoder encoder;
        bool touched;
        bool operator==(const EncoderTouch&) const = default;
    };
    /// The touch strip's position, 0–16383 (centre 8192), sent as pitch bend.
    struct TouchStrip {
        std::uint16_t value;
        bool operator==(const TouchStrip&) const = default;
    };
    struct TouchStripTouch {
        bool touched;
        bool operator==(const TouchStripTouch&) const = default;
    };
    struct DpadTouch {
        bool touched;
        bool operator==(const DpadTouch&) const = default;
    };
    /// Foot-switch input 0 or 1.
    struct Footswitch {
        int index;
        bool pressed;
        bool operator==(const Footswitch&) const = default;
    };
    /// A channel message on any channel but index 0: per-note expression, passed on whole.
    struct MPE {
        MIDIMessage message;
        bool operator==(const MPE&) const = default;
    };
    /// Anything that is not a control of the map.
    struct Unknown {
        MIDIMessage message;
        bool operator==(const Unknown&) const = default;
    };

    using Value =
        std::variant<Button, ScreenTop, ScreenBottom, Scene, Pad, PadPressure, ChannelPressure, Encoder,
                     EncoderTouch, TouchStrip, TouchStripTouch, DpadTouch, Footswitch, MPE, Unknown>;
    Value value;

    /// The event a message from the Push stands for. Total: every message gives exactly one event.
    static PushEvent decode(const MIDIMessage& message);

    template <class T> const T* as() const { return std::get_if<T>(&value); }

    bool operator==(const PushEvent&) const = default;
};

/// A compact text for MIDI trace lines, e.g. "button(play, pressed)", "encoder(track3, -1)",
/// "pad(0,0 vel 100 on)". `mpe` and `unknown` give just their case name: the trace line already
/// shows the message's bytes.
std::string describe(const PushEvent& event);

} // namespace korvel
