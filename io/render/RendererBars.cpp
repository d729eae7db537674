// The graphic of a column, between its text lines: level bars, meters, pan sliders, rings, level
// with meter, segment rows, choice lists, a one-octave keyboard and status dots. Each is drawn in
// the bar rectangle R that drawColumn computes, in the bar colour (the column colour, or
// textTertiary when the column is dimmed).

#include "io/render/DisplayRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace korvel {

namespace {

using Bar = ScreenModel::Column::Bar;

// A value that is not a number shows as 0. Infinities need nothing: the rules below already
// treat 1 or more as full and 0 or less as empty.
double sane(double v) { return std::isnan(v) ? 0.0 : v; }

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

// The keyboard's fixed key colours.
constexpr RGB whiteMarked{201, 204, 210};
constexpr RGB whiteUnmarked{46, 49, 56};
constexpr RGB blackMarked{138, 142, 150};
constexpr RGB blackUnmarked{22, 24, 28};

// Pitch classes of the white keys from C, and of the black keys with the white key to whose left
// gap each belongs.
constexpr std::array<int, 7> whiteKeys{0, 2, 4, 5, 7, 9, 11};
constexpr std::array<std::pair<int, int>, 5> blackKeys{{{1, 1}, {3, 2}, {6, 4}, {8, 5}, {10, 6}}};

int pitchClass(int n) { return ((n % 12) + 12) % 12; }

} // namespace

void DisplayRenderer::drawBar(const ScreenModel::Column& column, const Rect& r, RGB color, double valueLine,
                              double x0) {
    const bool dim = column.dim;
    std::visit(
        [&](const auto& bar) {
            using T = std::decay_t<decltype(bar)>;
            if constexpr (std::is_same_v<T, Bar::Level>) {
                drawLevel(r, sane(bar.level), color);
            } else if constexpr (std::is_same_v<T, Bar::Meter>) {
                drawMeter({r.minX(), roundHalfAway(r.midY() - 4), r.width, 8}, sane(bar.level), bar.clip);
            } else if constexpr (std::is_same_v<T, Bar::Pan>) {
                drawPan(r, sane(bar.position), color, dim);
            } else if constexpr (std::is_same_v<T, Bar::Ring>) {
                drawRing(r, sane(bar.position), bar.centered, color);
            } else if constexpr (std::is_same_v<T, Bar::DualLevel>) {
                drawDualLevel(r, sane(bar.first), sane(bar.second), color, dim);
            } else if constexpr (std::is_same_v<T, Bar::Segments>) {
                drawSegments({r.minX(), roundHalfAway(r.midY() - 5), r.width, 10}, sane(bar.level),
                             bar.count < 2 ? 1 : bar.count, color);
            } else if constexpr (std::is_same_v<T, Bar::Choice>) {
                drawChoice(bar.options, bar.selected, r, color);
            } else if constexpr (std::is_same_v<T, Bar::Keys>) {
                drawKeys({r.minX(), r.minY(), r.width, std::min(r.height, 28.0)}, bar.root, bar.pitchClasses, color);
            } else if constexpr (std::is_same_v<T, Bar::Status>) {
                canvas_->fillEllipse({x0 + 8, valueLine - 4, 8, 8},
                                     {dim ? theme_.textTertiary : theme_.color(bar.state)});
            }
        },
        column.bar.value);
}

void DisplayRenderer::drawLevel(const Rect& r, double v, RGB color) {
    const double y = roundHalfAway(r.midY() - 3);
    canvas_->fillRoundedRect({r.minX(), y, r.width, 6}, 3, {theme_.track});
    if (v > 0) {
        const double fill = std::max(v < 1 ? r.width * v : r.width, 6.0); // a little shows as a dot
        canvas_->fillRoundedRect({r.minX(), y, fill, 6}, 3, {color});
    }
}

void DisplayRenderer::drawMeter(const Rect& m, double v, bool clip) {
    const double s = (m.width - 22) / 12; // twelve segments, 2-pixel gaps
    const int lit = v < 1 ? static_cast<int>(roundHalfAway(std::max(v, 0.0) * 12)) : 12;
    for (int i = 0; i < 12; ++i) {
        const bool on = i < lit || (i == 11 && clip);
        const RGB color = !on ? theme_.track : i <= 8 ? theme_.ok : i <= 10 ? theme_.warn : theme_.error;
        canvas_->fillRoundedRect({m.minX() + i * (s + 2), m.minY(), s, m.height}, 1, {color});
    }
}

void DisplayRenderer::drawPan(const Rect& r, double v, RGB color, bool dim) {
    const double m = roundHalfAway(r.midY());
    canvas_->fillRoundedRect({r.minX(), m - 2, r.width, 4}, 2, {theme_.track});
    const double p = r.minX() + r.width * clamp01(v);
    const double c = r.midX();
    if (std::abs(p - c) > 1) canvas_->fillRoundedRect({std::min(p, c), m - 2, std::abs(p - c), 4}, 2, {color});
    canvas_->fillRect({c - 0.5, m - 7, 1, 14}, {theme_.textSecondary});
    canvas_->fillEllipse({p - 5, m - 5, 10, 10}, {dim ? theme_.textTertiary : theme_.textPrimary});
    canvas_->fillEllipse({p - 2.5, m - 2.5, 5, 5}, {color});
}

void DisplayRenderer::drawRing(const Rect& r, double v, bool centered, RGB color) {
    // Angles grow clockwise on screen from 3 o'clock: 135° to 405° is a ring open at the bottom.
    const double radius = std::clamp(r.height / 2 - 1, 8.0, 16.0);
    const Point centre{r.midX(), r.midY()};
    canvas_->strokeArc(centre, radius, radians(135), radians(405), 3, LineCap::round, {theme_.track});

    const double u = radians(v < 1 ? 135 + 270 * std::max(v, 0.0) : 405);
    const double s = radians(centered ? 270 : 135); // centred rings fill from the top
    if (std::abs(u - s) > 0.01)
        canvas_->strokeArc(centre, radius, std::min(s, u), std::max(s, u), 4, LineCap::round, {color});
    if (centered) canvas_->fillRect({centre.x - 0.5, centre.y - radius - 4, 1, 4}, {theme_.textSecondary});

    const Point direction{std::cos(u), std::sin(u)};
    auto along = [&](double d) { return Point{centre.x + d * direction.x, centre.y + d * direction.y}; };
    canvas_->strokeLine(along(0.35 * radius), along(radius - 5), 2, LineCap::round, {theme_.textPrimary, 0.9});
    const Point tip = along(radius);
    canvas_->fillEllipse({tip.x - 3, tip.y - 3, 6, 6}, {theme_.textPrimary});
}

void DisplayRenderer::drawDualLevel(const Rect& r, double a, double b, RGB color, bool dim) {
    const double y = roundHalfAway(r.midY() - 7);
    canvas_->fillRoundedRect({r.minX(), y, r.width, 6}, 3, {theme_.track});
    const double e = r.minX() + r.width * clamp01(a);
    if (e - r.minX() > 1) canvas_->fillRoundedRect({r.minX(), y, e - r.minX(), 6}, 3, {color});
    const double marker = std::min(std::max(r.minX(), e - 1.5), r.maxX() - 3);
    canvas_->fillRoundedRect({marker, y - 3, 3, 12}, 1.5, {dim ? theme_.textTertiary : theme_.textPrimary});
    drawMeter({r.minX(), y + 11, r.width, 4}, b, false);
}

void DisplayRenderer::drawSegments(const Rect& s, double v, int count, RGB color) {
    // More segments than fit at one pixel each plus their gaps would not show, and a huge count
    // must not cost a loop of that length.
    const int fitting = std::max(1, static_cast<int>((s.width + 2) / 3));
    const int n = std::clamp(count, 1, fitting);
    const int lit = static_cast<int>(std::ceil(clamp01(v) * n));
    const double w = (s.width - (n - 1) * 2) / n;
    for (int i = 0; i < n; ++i)
        canvas_->fillRoundedRect({s.minX() + i * (w + 2), s.minY(), w, s.height}, 1.5, {i < lit ? color : theme_.track});
}

void DisplayRenderer::drawChoice(const std::vector<std::string>& options, int selected, const Rect& c, RGB color) {
    const auto n = static_cast<std::int64_t>(options.size());
    if (n == 0) return;
    // A window of the options around the selected one, rows 15 high and 17 apart.
    const std::int64_t m = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor((c.height + 2) / 17)), 1, n);
    const std::int64_t q = std::clamp<std::int64_t>(selected, 0, n - 1);
    const std::int64_t first = std::max<std::int64_t>(0, std::min(q - m / 2, n - m));
    const double block = static_cast<double>(m * 15 + (m - 1) * 2);
    const double y0 = roundHalfAway(c.minY() + std::max(0.0, (c.height - block) / 2));

    for (std::int64_t k = first; k < first + m; ++k) {
        const Rect row{c.minX() - 2, y0 + static_cast<double>(k - first) * 17, c.width + 4, 15};
        const std::string& option = options[static_cast<std::size_t>(k)];
        TextStyle style{.size = 11, .weight = FontWeight::regular, .color = theme_.textSecondary};
        if (k == q) {
            canvas_->fillRoundedRect(row, 4, {color});
            style.weight = FontWeight::semibold;
            style.color = textOn(color);
        }
        drawTextLine(option, style, row.minX() + 7, row.width - 12, row.midY());
    }
    // Dots at the right edge where more entries lie above or below the window.
    if (first > 0) canvas_->fillEllipse({c.maxX() - 3.5, c.minY() - 2.5, 3, 3}, {theme_.textTertiary});
    if (first + m < n)
        canvas_->fillEllipse({c.maxX() - 3.5, y0 + static_cast<double>(m) * 17 - 1.5, 3, 3}, {theme_.textTertiary});
}

void DisplayRenderer::drawKeys(const Rect& k, int root, const std::vector<int>& pitchClasses, RGB color) {
    std::array<bool, 12> marked{};
    for (int pc : pitchClasses) marked[static_cast<std::size_t>(pitchClass(pc))] = true;
    const int rootClass = pitchClass(root);

    const double keyWidth = (k.width - 9) / 7;
    const double pitch = keyWidth + 1.5;
    for (std::size_t i = 0; i < whiteKeys.size(); ++i) {
        const int pc = whiteKeys[i];
        const RGB fill = pc == rootClass ? color : marked[static_cast<std::size_t>(pc)] ? whiteMarked : whiteUnmarked;
        canvas_->fillRoundedRect({k.minX() + static_cast<double>(i) * pitch, k.minY(), keyWidth, k.height}, 2, {fill});
    }
    const double blackWidth = 0.62 * keyWidth;
    const double blackHeight = roundHalfAway(0.58 * k.height);
    for (const auto& [pc, boundary] : blackKeys) {
        const double x = k.minX() + boundary * pitch - 0.75 - blackWidth / 2;
        // A cut-out in the background colour keeps the black key apart from its white neighbours.
        canvas_->fillRoundedRect({x - 1.5, k.minY(), blackWidth + 3, blackHeight + 2}, 2, {theme_.background});
        const RGB fill = pc == rootClass ? color : marked[static_cast<std::size_t>(pc)] ? blackMarked : blackUnmarked;
        canvas_->fillRoundedRect({x, k.minY(), blackWidth, blackHeight}, 1.5, {fill});
    }
}

} // namespace korvel
