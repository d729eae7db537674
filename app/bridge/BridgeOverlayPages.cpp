// The pages that open over the mix or device page: scale, setup (its general tab and what the
// audio tab shares), the Live Loops overview; and the short texts the header shows everywhere.
#include "app/bridge/Bridge.h"

#include "core/color/NovationPalette.h"
#include "core/music/NoteRepeat.h"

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

const char* const noNote = "\u2014";

std::string rootName(const NoteLayout& layout) {
    return std::string(noteNames[static_cast<std::size_t>(((layout.rootNote % 12) + 12) % 12)]);
}

std::string repeatLabel(int rate) {
    return std::string(
        NoteRepeat::labels[static_cast<std::size_t>(std::clamp(rate, 0, int(NoteRepeat::count) - 1))]);
}

std::string layoutName(NoteLayout::Kind kind) {
    switch (kind) {
    case NoteLayout::Kind::drum16: return "Drum 16";
    case NoteLayout::Kind::drum64: return "Drum 64";
    case NoteLayout::Kind::melodic: break;
    }
    return "Melodic";
}

std::string padNoteName(const NoteLayout& layout, int column, int row) {
    const PadNoteInfo info = layout.info(column, row);
    return info.note ? noteName(*info.note) : noNote;
}

std::string rowOffsetText(const NoteLayout& layout) {
    if (layout.layout != NoteLayout::Kind::melodic) return noNote;
    if (layout.interval == 2) return "3rds";
    if (layout.interval == 3) return "4ths";
    return "+" + std::to_string(layout.interval) + " deg";
}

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

std::string Bridge::padSummary() const {
    if (padMode == PadMode::session) return "Pads: Session";
    std::string text = "Pads: ";
    if (noteLayout.layout == NoteLayout::Kind::melodic)
        text += rootName(noteLayout) + " " + std::string(noteLayout.scale().name);
    else
        text += layoutName(noteLayout.layout);
    if (repeatEnabled) text += " \u00B7 Repeat " + repeatLabel(repeatRate);
    return text;
}

Bridge::PressureOptions Bridge::pressureOptions() const {
    return {{"Channel", "Poly", "MPE"}, rawValue(aftertouchMode)};
}

void Bridge::buildScale(ScreenModel& model) {
    const RGB accentColor = ScreenAccent::scale;
    const std::string root = rootName(noteLayout);
    const Scale& scale = noteLayout.scale();
    model.mode = "SCALE";
    model.accent = accentColor;
    model.header = root + " " + std::string(scale.name);
    model.headerDetail = "Pads " + padNoteName(noteLayout, 0, 0) + " \u2013 " + padNoteName(noteLayout, 7, 7);
    model.groups = {{0, 3, "Key"}, {3, 3, "Layout"}, {6, 2, "Playing"}};

    std::vector<int> pitchClasses;
    for (int interval : scale.intervals)
        pitchClasses.push_back(noteLayout.rootNote + interval);
    const PressureOptions pressure = pressureOptions();

    auto& c = model.columns;
    c.push_back(column("Root", root, Bar::none(), accentColor, true));
    c.push_back(
        column("Scale", std::string(scale.name), Bar::keys(noteLayout.rootNote, pitchClasses), accentColor));
    c.push_back(
        column("Notes", "", Bar::choice({"In Key", "Chromatic"}, noteLayout.inKey ? 0 : 1), accentColor));
    c.push_back(column("Row offset", rowOffsetText(noteLayout), Bar::none(), accentColor, true));
    c.push_back(column("Pads", layoutName(noteLayout.layout), Bar::none(), accentColor));
    c.push_back(column("Octave", std::to_string(noteLayout.octave - 2), Bar::none(), accentColor, true));
    ScreenModel::Column repeat = column("Repeat", repeatLabel(repeatRate), Bar::none(), accentColor, true);
    if (repeatEnabled) {
        repeat.badges.emplace_back("ON", ScreenAccent::loops);
    } else {
        repeat.subtitle = "off";
        repeat.dim = true;
    }
    c.push_back(std::move(repeat));
    ScreenModel::Column pressureColumn =
        column("Pressure", "", Bar::choice(pressure.options, pressure.selected), accentColor);
    if (accent) pressureColumn.badges.emplace_back("ACCENT", ScreenAccent::setup);
    c.push_back(std::move(pressureColumn));
}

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
    const PressureOptions pressure = pressureOptions();
    const State mackie = !mcu.connected()                   ? State::off
                         : logicProbe_.listening() == false ? State::warn
                                                            : State::ok;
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
                       Bar::choice({"Pitch bend", "Mod wheel"}, touchStripModWheel ? 1 : 0), accentColor));
    ScreenModel::Column bpm =
        column("BPM", std::to_string(std::lround(tempo)), Bar::none(), accentColor, true);
    bpm.subtitle = now() - lastClockTick < clockCounts ? "from Logic" : "from Push";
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
