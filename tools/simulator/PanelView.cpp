/*
 * Turns the simulator's present state into a list of text lines, from the status at the top to the
 * key help at the bottom; it changes nothing in the simulator and prints nothing itself.
 * drawPanel() sets the order and buttonCell() and Painter make the single cells. With colour on,
 * LEDs become 24-bit terminal colours; with it off, the same cells hold palette indexes and
 * controller values. Blinking and pulsing are worked out from options.seconds, so they move only
 * if the caller redraws with a later time.
 */
#include "tools/simulator/PanelView.h"

#include <array>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

namespace korvel::simulator {

namespace {

// The width includes the blank column at the end, which leaves six for content. Pads, buttons and
// meters share it, so that they line up under each other.
constexpr int cellWidth = 7;
constexpr std::string_view margin = "      ";

struct Painter {
    bool colour;

    /// A pad: the upper half of each character lit, so that rows stand apart as on the device.
    std::string pad(RGB rgb) const {
        if (rgb == RGB::black) rgb = {38, 38, 38}; // a dark pad is still a pad: keep the grid visible
        std::string lit;
        // The block character fills one column but takes three bytes in UTF-8, so the length of
        // this string is not its width on screen.
        for (int i = 0; i < cellWidth - 1; ++i)
            lit += "\u2580";
        return fmt::format("\x1b[38;2;{};{};{}m{}\x1b[0m ", rgb.r, rgb.g, rgb.b, lit);
    }
    /// `width` columns: the lit part, then one blank column between neighbours.
    std::string cell(RGB bg, std::string_view text, std::size_t width = cellWidth) const {
        // The width must be at least 1, because the subtraction is unsigned. Cutting and padding
        // count bytes, which match columns only for ASCII text.
        std::string padded(text.substr(0, width - 1));
        padded.resize(width - 1, ' ');
        if (!colour) return padded + " ";
        // Dark text on light colours, light text on dark ones.
        const int luma = (299 * bg.r + 587 * bg.g + 114 * bg.b) / 1000;
        // The weights add up to 1000, so luma stays within 0–255. Pure green gives 149 and gets
        // black text; pure blue gives 29 and gets light text.
        const int fg = luma > 110 ? 0 : 230;
        return fmt::format("\x1b[48;2;{};{};{}m\x1b[38;2;{};{};{}m{}\x1b[0m ", bg.r, bg.g, bg.b, fg, fg, fg,
                           padded);
    }
};

// What the LED shows at `seconds`: the device runs blinking and pulsing by itself.
RGB animated(RGB rgb, LEDColor::Animation animation, double seconds) {
    using A = LEDColor::Animation;
    // Gives the position within the current cycle, from 0 up to but not including 1.
    auto phase = [seconds](double hertz) { return std::fmod(seconds * hertz, 1.0); };
    switch (animation) {
    case A::blinkSlow: return phase(1.0) < 0.5 ? rgb : RGB::black;
    case A::blinkFast: return phase(4.0) < 0.5 ? rgb : RGB::black;
    case A::pulseSlow:
    case A::pulseFast: {
        const double hertz = animation == A::pulseSlow ? 0.5 : 2.0;
        // The factor swings between 0.25 and 1, so a pulsing LED never goes fully dark. A slow
        // pulse is brightest at 0.5 s and dimmest at 1.5 s of its two-second cycle.
        return rgb.scaled(0.25 + 0.75 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * phase(hertz))));
    }
    // Any other animation shows its colour steadily.
    default: return rgb;
    }
}

// Plain text has no motion, so a mark stands for it; slow and fast share one.
char animationMark(LEDColor::Animation animation) {
    using A = LEDColor::Animation;
    switch (animation) {
    case A::blinkSlow:
    case A::blinkFast: return '!';
    case A::pulseSlow:
    case A::pulseFast: return '~';
    default: return ' ';
    }
}

std::string buttonCell(const Simulator& sim, const Painter& paint, std::uint8_t cc, std::string_view label,
                       double seconds, std::size_t width) {
    const PushPanel& panel = sim.panel();
    const auto led = panel.button(cc);
    if (paint.colour) {
        // The channel of the LED message carries the animation. A button without an LED message,
        // or with a channel that names no animation, is drawn steady.
        const auto animation = led ? animationFromRaw(led->channel) : std::nullopt;
        return paint.cell(
            animated(panel.buttonColor(cc), animation.value_or(LEDColor::Animation::none), seconds), label,
            width);
    }
    // The value matters more than the name: the name gives way.
    const std::string value = led ? fmt::format("={}", led->value) : "=-";
    // The comparison keeps the unsigned subtraction from wrapping when the value fills the cell.
    // At width 7, "=127" leaves two characters for the label; at width 4, "=5" leaves one, giving
    // "s=5".
    const std::size_t room = width - 1 > value.size() ? width - 1 - value.size() : 0;
    return paint.cell({}, std::string(label.substr(0, room)) + value, width);
}

constexpr std::array<std::array<PushButton, 8>, 4> buttonRows{{
    {PushButton::mix, PushButton::device, PushButton::note, PushButton::session, PushButton::scale,
     PushButton::setup, PushButton::user, PushButton::sessionScreen},
    {PushButton::shift, PushButton::select, PushButton::mute, PushButton::solo, PushButton::play,
     PushButton::record, PushButton::automate, PushButton::stopClip},
    {PushButton::left, PushButton::right, PushButton::up, PushButton::down, PushButton::octaveDown,
     PushButton::octaveUp, PushButton::pageLeft, PushButton::pageRight},
    {PushButton::metronome, PushButton::repeatButton, PushButton::accent, PushButton::layout,
     PushButton::undo, PushButton::master, PushButton::capture, PushButton::lock},
}};

std::string status(const Simulator& sim) {
    const PushPanel& p = sim.panel();
    const char* mode = p.mode() == PushMIDIMode::user   ? "user"
                       : p.mode() == PushMIDIMode::live ? "live"
                                                        : "dual";
    std::string line = fmt::format(
        "korvel-simulator  Push on \"{}\": {} mode, identity asked {}x, palette {} read / "
        "{} written / {} applied",
        sim.userPortName(), mode, p.identityRequests(), p.paletteReads(), p.paletteWrites(), p.reapplies());
    return line;
}

std::string hostStatus(const Simulator& sim) {
    const MackieHost& h = sim.host();
    // The order matters: each line assumes that the stage before it has been reached, and only the
    // last one reads the transport.
    if (!sim.logicFound()) return "Logic: waiting for korvel's \"Push3 MCU\" ports";
    if (!h.connected()) return "Logic: found \"Push3 MCU\", handshake not complete";
    return fmt::format("Logic: handshake complete  tracks {}-{}  {}{}  Bar {} . {}", h.bank() + 1,
                       h.bank() + MackieHost::stripCount, h.playing() ? "> playing" : "[] stopped",
                       h.recording() ? "  (o) recording" : "", h.bar(), h.beat());
}

} // namespace

std::vector<std::string> drawPanel(const Simulator& sim, const PanelViewOptions& options) {
    const Painter paint{options.colour};
    const PushPanel& panel = sim.panel();
    const MackieHost& host = sim.host();
    const double t = options.seconds;
    std::vector<std::string> lines;
    lines.push_back(status(sim));
    lines.push_back(hostStatus(sim));
    for (const std::string& row : options.pictureRows)
        lines.push_back(row);

    std::string top(margin);
    for (int i = 0; i < 8; ++i)
        top += buttonCell(sim, paint, PushControl::screenTopCC(i), fmt::format("F{}", i + 1), t, cellWidth);
    lines.push_back(top);

    // Pad rows count from the bottom, while text is written from the top.
    for (int row = 7; row >= 0; --row) {
        // Rows 4–7 are visible when the upper half is chosen, rows 0–3 otherwise. The ">" marks
        // the rows that the keyboard plays, matching the offset of 4 in padRow().
        const bool visible = (row >= 4) == sim.upperHalf();
        std::string line = visible ? fmt::format(" {}> ", row + 1) : fmt::format(" {}  ", row + 1);
        // Row labels are filled to the margin's width, which keeps the pads under the top buttons.
        line.resize(margin.size(), ' ');
        for (int column = 0; column < 8; ++column) {
            // Pads are numbered row by row from the bottom left, so the top line starts at 56.
            const LEDColor led = panel.pad(row * 8 + column);
            if (paint.colour) {
                line += paint.pad(animated(panel.shown(led.index).rgb, led.animation, t));
            } else {
                line += paint.cell({}, fmt::format("{:>3}{}", led.index, animationMark(led.animation)));
            }
        }
        line += " ";
        // Scene buttons count from the top, the reverse of the pad rows: row 7 takes scene 0.
        line += buttonCell(sim, paint, PushControl::sceneCC(7 - row), "sc", t, 4);
        lines.push_back(line);
    }

    std::string bottom(margin);
    for (int i = 0; i < 8; ++i) {
        const std::string label =
            sim.logicFound() && host.connected() ? host.track(i).name : fmt::format("{}", i + 1);
        bottom += buttonCell(sim, paint, PushControl::screenBottomCC(i), label, t, cellWidth);
    }
    lines.push_back(bottom);

    for (const auto& row : buttonRows) {
        std::string line(margin);
        for (PushButton b : row) {
            std::string label(name(b));
            // The star goes in front because buttonCell() cuts labels at the end.
            if (sim.held(b)) label = "*" + label;
            line += buttonCell(sim, paint, rawValue(b), label, t, 10);
        }
        lines.push_back(line);
    }

    lines.emplace_back();
    if (sim.logicFound() && host.connected()) {
        // One entry for each level 0–12. They are strings because a block character does not fit
        // in a char.
        static constexpr std::array<const char*, 13> bars{" ", "▁", "▁", "▂", "▂", "▃", "▄",
                                                          "▅", "▅", "▆", "▇", "▇", "█"};
        // Both headings are as wide as the margin, and each strip takes seven columns: two for the
        // bar, four for the flags and a blank. This puts the figures under their pads.
        std::string levels("level "), meters("meter ");
        for (int s = 0; s < MackieHost::stripCount; ++s) {
            const auto& track = host.track(s);
            levels += fmt::format("{:<7}", MackieHost::levelText(track.fader));
            std::string flags = std::string(track.mute ? "M" : " ") + (track.solo ? "S" : " ") +
                                (track.armed ? "R" : " ") + (host.touched(s) ? "T" : " ");
            const int m = std::clamp(host.meters()[static_cast<std::size_t>(s)], 0, 12);
            meters += std::string(bars[static_cast<std::size_t>(m)]) + bars[static_cast<std::size_t>(m)] +
                      flags + " ";
        }
        lines.push_back(levels +
                        fmt::format(" master {}", MackieHost::levelText(host.fader(MackieHost::master))));
        lines.push_back(meters);
    }

    lines.emplace_back();
    const auto& log = sim.log();
    // The limit keeps the start index below from wrapping when the log is shorter than the space
    // for it; the newest entries are shown, oldest first.
    const std::size_t shown = std::min(options.logLines, log.size());
    for (std::size_t i = log.size() - shown; i < log.size(); ++i)
        lines.push_back("  " + log[i]);
    // Blank lines fill the unused log space, so the help below does not move as the log grows.
    for (std::size_t i = shown; i < options.logLines; ++i)
        lines.emplace_back();
    for (const std::string& help : keyHelp())
        lines.push_back(help);
    return lines;
}

} // namespace korvel::simulator
