// The pages that open over the mix or device page: setup (its general tab and what the audio
// tab shares) and the Live Loops overview.
#include "app/bridge/Bridge.h"

#include "core/color/NovationPalette.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/printf.h>

namespace korvel {

namespace {

using Bar = ScreenModel::Column::Bar;
using State = ScreenModel::StatusState;

constexpr RGB setupTabLabel{242, 242, 239};
// A clock tick this recent means Logic is playing and its tempo is the one in force.
constexpr Duration clockCounts = std::chrono::seconds(1);

std::string percent(int value, int full) {
    return std::to_string(std::lround(value * 100.0 / full)) + "%";
}

RGB cellColor(const LaunchpadModel::LED& led) {
    using L = LaunchpadModel::LED;
    if (const auto* s = led.as<L::Static>()) return Bridge::ledLift(NovationPalette::rgb(s->color));
    if (const auto* f = led.as<L::Flashing>()) return Bridge::ledLift(NovationPalette::rgb(f->color1));
    if (const auto* p = led.as<L::Pulsing>()) return Bridge::ledLift(NovationPalette::rgb(p->color));
    if (const auto* r = led.as<L::RGB>()) return Bridge::ledLift(r->color);
    return RGB::black;
}

ScreenModel::Column column(std::string title, std::string value, Bar bar, RGB color, bool bigValue = false) {
    ScreenModel::Column c;
    c.title = std::move(title);
    c.value = std::move(value);
    c.bar = std::move(bar);
    c.color = color;
    c.bigValue = bigValue;
    return c;
}

} // namespace

void Bridge::buildSetup(ScreenModel& model) {
    model.mode = "SETUP";
    model.topLabels = {{"General", setupTabLabel, setupTab == 0}, {"Audio", setupTabLabel, setupTab == 1}};
    if (setupTab == 1) {
        model.accent = ScreenAccent::audio;
        const bool linked = audioLinked();
        model.bottomLabels = {{linked ? "Linked 1 & 2" : "Link 1 & 2", ScreenAccent::audio, linked}};
        buildAudioSetup(model);
        return;
    }

    const RGB accentColor = ScreenAccent::setup;
    model.accent = accentColor;
    model.header = "General";
    const auto& identity = push.identity();
    model.headerDetail = identity ? "Push 3 \u00B7 fw " + identity->firmwareString() + " \u00B7 sn " +
                                        std::to_string(identity->serial)
                                  : "Push 3 (not identified)";
    model.headerRight = fmt::sprintf("%.0f fps", screen_ ? screen_->framesPerSecond() : 0.0);
    model.groups = {{0, 2, "Brightness"}, {2, 2, "Controls"}, {4, 1, "Tempo"}, {5, 3, "Connections"}};

    const MCUModel& mcu = logic.mcu();
    const bool daw = logic.launchpad().dawMode();
    const NotePads::PressureOptions pressure = notePads_.pressureOptions();
    const State mackie = !mcu.connected() ? State::off : logicListening == false ? State::warn : State::ok;
    const char* mackieText = mackie == State::off    ? "Waiting"
                             : mackie == State::warn ? "Not listening"
                                                     : "Online";

    auto& c = model.columns;
    c.push_back(
        column("LEDs", percent(ledBrightness, 127), Bar::segments(ledBrightness / 127.0, 10), accentColor));
    c.push_back(column("Display", percent(displayBrightness, 255),
                       Bar::segments(displayBrightness / 255.0, 10), accentColor));
    c.push_back(column("Pressure", "", Bar::choice(pressure.options, pressure.selected), accentColor));
    c.push_back(column("Touch strip", "",
                       Bar::choice({"Pitch bend", "Mod wheel"}, notePads_.touchStripModWheel() ? 1 : 0),
                       accentColor));
    ScreenModel::Column bpm =
        column("BPM", std::to_string(std::lround(tempoTracker_.bpm())), Bar::none(), accentColor, true);
    bpm.subtitle = now() - tempoTracker_.lastClockTick() < clockCounts ? "from Logic" : "from Push";
    c.push_back(std::move(bpm));
    const auto networkSubtitle = [this](std::string_view endpoint) {
        const auto joined = networkParticipants ? networkParticipants(endpoint) : std::nullopt;
        return joined ? fmt::format("network: {}", *joined) : std::string();
    };
    ScreenModel::Column mackieColumn = column("Mackie", mackieText, Bar::status(mackie), accentColor);
    mackieColumn.subtitle = networkSubtitle("Push3 MCU");
    c.push_back(std::move(mackieColumn));
    ScreenModel::Column launchpad =
        column("Launchpad", daw ? "DAW mode" : "Waiting", Bar::status(daw ? State::ok : State::off), accentColor);
    launchpad.subtitle = networkSubtitle("LPProMK3 DAW");
    c.push_back(std::move(launchpad));
    ScreenModel::Column loops =
        column("Live Loops", lpRotated ? "Rotated" : "As sent", Bar::none(), accentColor);
    loops.subtitle = lpOrientationOverride ? "manual" : "auto";
    c.push_back(std::move(loops));
}

void Bridge::buildOverview(ScreenModel& model) {
    const LaunchpadModel& lp = logic.launchpad();
    model.mode = "LOOPS";
    model.accent = ScreenAccent::loops;
    model.header = "Live Loops";
    model.headerDetail = lp.dawMode() ? "Overview" : "Waiting for Logic\u2019s Launchpad plug-in\u2026";
    model.bottomLabels = trackLabels();

    std::vector<std::vector<RGB>> grid(8, std::vector<RGB>(8));
    for (std::size_t b = 0; b < 8; ++b)
        for (std::size_t c = 0; c < 8; ++c)
            grid[b][c] = cellColor(lpRotated ? lp.pads()[7 - c][7 - b] : lp.pads()[b][c]);
    model.grid = std::move(grid);
}

} // namespace korvel
