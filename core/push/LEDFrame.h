#pragma once
// What every LED of the Push is to show at one moment: the 64 pads and the button LEDs by
// controller number. An LED names a slot of the Push's palette, or a colour of korvel's own that
// the Push link puts in a slot when it shows the frame. The colours are kept in the order they
// were asked for, because the palette hands out slots in the order it is asked: the same frames
// then always give the same slots.

#include "core/color/RGB.h"
#include "core/push/LEDColor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvel {

class LEDFrame {
public:
    static constexpr std::size_t padCount = 64;
    static constexpr std::size_t controllerCount = 128;

    /// One LED's wish: a palette slot as it stands (`led`), or `colour`, with `led`'s animation.
    struct Light {
        constexpr Light(LEDColor led = LEDColor::off) : led(led) {}
        constexpr Light(RGB colour, LEDColor::Animation animation) : led{0, animation}, colour(colour) {}

        LEDColor led;
        std::optional<RGB> colour;

        constexpr bool operator==(const Light&) const = default;
    };

    /// Pad `index` (note 36 + index); a pad never set is off.
    void setPad(std::size_t index, const Light& light) { pads_[index] = entry(light); }
    /// The button LED answering to controller `cc`.
    void setButton(std::uint8_t cc, const Light& light) { buttons_[cc] = entry(light); }
    /// Every pad and every button the frame names off; the colours asked for stay asked for.
    void darken();

    Light pad(std::size_t index) const { return light(pads_[index]); }
    /// Absent for a button the frame does not name: the Push is not told about it.
    std::optional<Light> button(std::uint8_t cc) const {
        if (!buttons_[cc]) return std::nullopt;
        return light(*buttons_[cc]);
    }

    /// Every colour asked for, once per ask, in the order asked.
    const std::vector<RGB>& colours() const { return colours_; }
    /// The frame with the colour of each ask in the slot of the same place in `slots` (one per
    /// entry of `colours()`): every LED a palette slot.
    LEDFrame withSlots(const std::vector<std::uint8_t>& slots) const;

    bool operator==(const LEDFrame&) const = default;

private:
    struct Entry {
        LEDColor led;
        std::int16_t ask = -1; // the colour's place in `colours_`, -1 for a slot as it stands
        bool operator==(const Entry&) const = default;
    };
    Entry entry(const Light& light) {
        if (!light.colour) return {light.led};
        if (colours_.empty()) colours_.reserve(padCount); // a grid of coloured pads in one allocation
        colours_.push_back(*light.colour);
        return {light.led, static_cast<std::int16_t>(colours_.size() - 1)};
    }
    Light light(const Entry& e) const {
        if (e.ask < 0) return e.led;
        return {colours_[static_cast<std::size_t>(e.ask)], e.led.animation};
    }

    std::array<Entry, padCount> pads_{};
    std::array<std::optional<Entry>, controllerCount> buttons_{};
    std::vector<RGB> colours_;
};

} // namespace korvel
