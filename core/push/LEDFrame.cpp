#include "core/push/LEDFrame.h"

namespace korvel {

void LEDFrame::darken() {
    pads_.fill(Entry{});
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
