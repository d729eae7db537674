// The usual page content: up to eight columns, one per encoder, with hairline separators between
// neighbours and optional groups, a titled band with a rule over adjacent columns.

#include "io/render/DisplayRenderer.h"

#include <algorithm>

namespace korvel {

namespace {

bool showsText(const ScreenModel::Column& c) { return !c.title.empty() || !c.value.empty(); }

// Groups beyond this many are not drawn: pages use a handful, and each costs a text layout.
constexpr std::size_t maxGroups = 64;

} // namespace

void DisplayRenderer::drawColumnBlock(const ScreenModel& m) {
    drawGroups(m.groups);
    const bool grouped = !m.groups.empty();
    const double top = grouped ? 56 : contentTop;
    const std::size_t count = std::min<std::size_t>(m.columns.size(), 8);

    // A separator only between two columns that both show something; a highlighted column's
    // card outline stands in for its separators. At the first slot of a group it is stronger.
    for (std::size_t i = 1; i < count; ++i) {
        const ScreenModel::Column& previous = m.columns[i - 1];
        const ScreenModel::Column& current = m.columns[i];
        if (!showsText(previous) || !showsText(current) || previous.highlighted || current.highlighted) continue;
        const double x = static_cast<double>(i) * columnWidth;
        const bool groupStart = std::any_of(m.groups.begin(), m.groups.end(),
                                            [i](const ScreenModel::Group& g) { return g.start == static_cast<int>(i); });
        if (groupStart)
            canvas_->fillRect({x, 58, 1, 76}, {theme_.hairline});
        else
            canvas_->fillRect({x, top + 6, 1, contentBottom - top - 12}, {theme_.hairline, 0.7});
    }

    for (std::size_t j = 0; j < count; ++j) drawColumn(m.columns[j], static_cast<int>(j), top, !grouped);
}

void DisplayRenderer::drawGroups(const std::vector<ScreenModel::Group>& groups) {
    std::size_t drawn = 0;
    for (const ScreenModel::Group& g : groups) {
        // In 64-bit floating point: any start and count give exact pixel positions.
        const double x = static_cast<double>(g.start) * columnWidth + 8;
        const double right = (static_cast<double>(g.start) + g.count) * columnWidth - 8;
        const double avail = right - x;
        if (avail <= 0 || right <= 0 || x >= width) continue; // nothing of it would show
        if (++drawn > maxGroups) break;

        const RGB color = g.color.value_or(theme_.textSecondary);
        double tw = 0;
        if (!g.title.empty()) {
            // Upper-cased by Unicode rules (GLib), so "ß" and accented letters come out right.
            const std::string title = upperCased(g.title);
            const TextStyle style{.size = 9, .weight = FontWeight::bold, .color = color, .kerning = 0.9};
            drawTextLine(title, style, x, avail, 49);
            tw = std::min(measure(title, style), avail);
        }
        const double ruleX = x + tw + 8;
        if (right - ruleX > 8)
            canvas_->fillRect({ruleX, 49, right - ruleX, 1},
                              g.color ? Paint{*g.color, 0.4} : Paint{theme_.hairline});
    }
}

void DisplayRenderer::drawColumn(const ScreenModel::Column& c, int index, double top, bool strip) {
    const double x0 = index * columnWidth;

    if (c.highlighted && showsText(c)) {
        const Rect card{x0 + 3, top + 1, 114, contentBottom - top - 1};
        canvas_->fillRoundedRect(card, 6, {c.color, 0.2});
        canvas_->strokeRoundedRect(card.inset(0.5), 6, 1, {c.color, 0.45});
    }

    const RGB textColor = c.dim ? theme_.textTertiary : theme_.textPrimary;
    const RGB secondaryColor = c.dim ? theme_.textTertiary : theme_.textSecondary;
    const RGB barColor = c.dim ? theme_.textTertiary : c.color;

    const double y1 = strip ? top + 15 : top + 7; // title line
    if (strip && !c.title.empty()) {
        const double s = c.highlighted ? 3 : 2;
        canvas_->fillRoundedRect({x0 + 8, top + 3, 104, s}, s / 2, {c.color, c.dim ? 0.35 : 1.0});
    }
    if (!c.title.empty())
        drawTextLine(c.title,
                     {.size = 13, .weight = c.highlighted ? FontWeight::bold : FontWeight::semibold, .color = textColor},
                     x0 + 8, 104, y1);

    // Second line: badges while they fit, then the subtitle after them.
    const double y2 = y1 + 15;
    double x = x0 + 8;
    for (const ScreenModel::Badge& badge : c.badges) {
        const TextStyle style{.size = 8.5, .weight = FontWeight::bold, .color = textOn(badge.color)};
        const double w = measure(badge.text, style);
        const Rect tag{x, y2 - 6, w + 8, 12};
        if (tag.maxX() >= x0 + 114) break;
        canvas_->fillRoundedRect(tag, 3, {badge.color});
        drawTextLine(badge.text, style, x + 4, w + 2, y2);
        x = tag.maxX() + 4;
    }
    if (!c.subtitle.empty())
        drawTextLine(c.subtitle, {.size = 11, .weight = FontWeight::regular, .color = secondaryColor}, x,
                     x0 + 112 - x, y2);

    // The value's baseline sits at about y 131 whatever its size.
    const TextStyle valueStyle{.size = c.bigValue ? 22.0 : 15.0,
                               .weight = c.bigValue ? FontWeight::semibold : FontWeight::medium,
                               .color = textColor,
                               .numeric = true};
    const double v = roundHalfAway(131 - metrics(valueStyle.size, valueStyle.weight, true).capHeight / 2);

    const double barTop = y2 + 8;
    const bool isChoice = c.bar.as<ScreenModel::Column::Bar::Choice>() != nullptr;
    const double barBottom = isChoice ? 135 : !c.value.empty() ? v - valueStyle.size / 2 - 4 : 134;
    drawBar(c, {x0 + 8, barTop, 104, std::max(0.0, barBottom - barTop)}, barColor, v, x0);

    if (!c.value.empty()) {
        // A status bar's dot stands at the start of the value line.
        const double vx = c.bar.as<ScreenModel::Column::Bar::Status>() ? x0 + 22 : x0 + 8;
        drawTextLine(c.value, valueStyle, vx, x0 + 112 - vx, v);
    }
}

} // namespace korvel
