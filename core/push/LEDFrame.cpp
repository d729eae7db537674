#include "core/push/LEDFrame.h"

namespace korvel {

LEDFrame::Entry LEDFrame::entry(const Light& light) {
    if (!light.colour) return {light.led};
    colours_.push_back(*light.colour);
    return {light.led, static_cast<std::int16_t>(colours_.size() - 1)};
}

LEDFrame::Light LEDFrame::light(const Entry& e) const {
    if (e.ask < 0) return e.led;
    return {colours_[static_cast<std::size_t>(e.ask)], e.led.animation};
}

std::optional<LEDFrame::Light> LEDFrame::button(std::uint8_t cc) const {
    const auto& e = buttons_[cc];
    if (!e) return std::nullopt;
    return light(*e);
}

void LEDFrame::darkenPads() {
    pads_.fill(Entry{});
}

void LEDFrame::darken() {
    darkenPads();
    for (auto& e : buttons_)
        if (e) *e = Entry{};
}

LEDFrame LEDFrame::withSlots(const std::vector<std::uint8_t>& slots) const {
    LEDFrame out;
    auto resolved = [&](Entry e) {
        if (e.ask >= 0) e = {{slots[static_cast<std::size_t>(e.ask)], e.led.animation}};
        return e;
    };
    for (std::size_t i = 0; i < padCount; ++i)
        out.pads_[i] = resolved(pads_[i]);
    for (std::size_t cc = 0; cc < controllerCount; ++cc)
        if (buttons_[cc]) out.buttons_[cc] = resolved(*buttons_[cc]);
    return out;
}

} // namespace korvel
