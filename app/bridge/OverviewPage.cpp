// The Live Loops overview page.
#include "app/bridge/OverviewPage.h"

#include "app/bridge/Bridge.h"
#include "core/color/NovationPalette.h"

namespace korvel::OverviewPage {

namespace {

// Static, flashing and pulsing LEDs carry palette numbers, while an RGB one carries its colour.
// The picture is steady: a flashing LED shows only its `color1`, and an LED of no kind tested
// here, such as one that is off, is black.
RGB cellColor(const LaunchpadModel::LED& led) {
    using L = LaunchpadModel::LED;
    if (const auto* s = led.as<L::Static>()) return Bridge::ledLift(NovationPalette::rgb(s->color));
    if (const auto* f = led.as<L::Flashing>()) return Bridge::ledLift(NovationPalette::rgb(f->color1));
    if (const auto* p = led.as<L::Pulsing>()) return Bridge::ledLift(NovationPalette::rgb(p->color));
    if (const auto* r = led.as<L::RGB>()) return Bridge::ledLift(r->color);
    return RGB::black;
}

} // namespace

void build(ScreenModel& model, const LaunchpadModel& lp, GridOrientation orientation,
           std::vector<ScreenModel::Label> trackLabels) {
    model.mode = "LOOPS";
    model.accent = ScreenAccent::loops;
    model.header = "Live Loops";
    // Only this text depends on DAW mode; the grid below is filled either way.
    model.headerDetail = lp.dawMode() ? "Overview" : "Waiting for Logic\u2019s Launchpad plug-in\u2026";
    model.bottomLabels = std::move(trackLabels);

    std::vector<std::vector<RGB>> grid(8, std::vector<RGB>(8));
    // The grid is indexed `[b][c]`, but `padLED` is given `c` first; swapping either would
    // transpose the picture.
    for (std::size_t b = 0; b < 8; ++b)
        for (std::size_t c = 0; c < 8; ++c)
            grid[b][c] = cellColor(orientation.padLED(lp.pads(), static_cast<int>(c), static_cast<int>(b)));
    model.grid = std::move(grid);
}

} // namespace korvel::OverviewPage
