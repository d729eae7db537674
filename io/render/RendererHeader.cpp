// The two fixed bands of every page: the soft-button labels along the top and bottom edges, one
// per 120-pixel slot above or below its button, and the header line with the page tag, title,
// hint or detail, right-hand text and status indicators.

#include "io/render/DisplayRenderer.h"

#include <algorithm>

namespace korvel {

void DisplayRenderer::drawLabels(const std::vector<ScreenModel::Label>& labels, bool isTop) {
    const std::size_t count = std::min<std::size_t>(labels.size(), 8);
    for (std::size_t i = 0; i < count; ++i) {
        const ScreenModel::Label& label = labels[i];
        const double x0 = static_cast<double>(i) * columnWidth + 4;
        const double chipTop = isTop ? 2 : 142;
        const double centre = chipTop + 8;
        if (label.active && label.text.empty()) {
            canvas_->fillRoundedRect({x0, isTop ? 0.0 : 157.0, 112, 3}, 1.5, {label.color});
        } else if (label.active) {
            canvas_->fillRoundedRect({x0, chipTop, 112, 16}, 4, {label.color});
            drawTextLine(label.text,
                         {.size = 11, .weight = FontWeight::semibold, .color = textOn(label.color),
                          .align = TextAlign::center},
                         x0 + 4, 104, centre);
        } else if (!label.text.empty()) {
            // An edge line only hints at the button; the text carries the colour.
            canvas_->fillRoundedRect({x0, isTop ? 0.0 : 158.0, 112, 2}, 1, {label.color, 0.35});
            drawTextLine(label.text,
                         {.size = 11, .weight = FontWeight::medium, .color = label.color, .alpha = 0.85,
                          .align = TextAlign::center},
                         x0 + 4, 104, centre);
        }
    }
}

void DisplayRenderer::drawHeader(const ScreenModel& m) {
    constexpr double line = 32; // every header text's centre line

    // Page tag in a tinted pill at the left.
    double left = 8;
    if (!m.mode.empty()) {
        const TextStyle tag{.size = 9.5, .weight = FontWeight::bold, .color = m.accent, .kerning = 0.8};
        const double w = measure(m.mode, tag);
        canvas_->fillRoundedRect({8, 24, w + 12, 16}, 4, {m.accent, 0.18});
        drawTextLine(m.mode, tag, 14, w + 4, line);
        left = 8 + w + 12 + 9;
    }

    // Status items from the right edge leftwards: text right-aligned, its dot before it.
    double right = 952;
    for (auto item = m.status.rbegin(); item != m.status.rend() && right >= 0; ++item) {
        if (!item->text.empty()) {
            const TextStyle style{.size = 10,
                                  .weight = FontWeight::semibold,
                                  .color = item->state == ScreenModel::StatusState::off ? theme_.textTertiary
                                                                                       : theme_.textSecondary,
                                  .kerning = 0.4};
            const double w = measure(item->text, style);
            drawTextLine(item->text, style, right - w, w + 2, line);
            right -= w;
        }
        canvas_->fillEllipse({right - 9, 29, 6, 6}, {theme_.color(item->state)});
        right -= 21;
    }
    if (!m.status.empty()) right -= 4;

    if (m.headerHint.empty() && !m.headerRight.empty()) {
        const TextStyle style{
            .size = 12, .weight = FontWeight::medium, .color = theme_.textSecondary, .numeric = true};
        const double w = std::min(measure(m.headerRight, style), 420.0);
        drawTextLine(m.headerRight, style, right - w, w + 1, line);
        right -= w + 16;
    }

    if (right - left <= 20) return; // no room for a title
    const double avail = right - left;

    double tw = 0;
    if (!m.header.empty()) {
        const TextStyle style{.size = 14,
                              .weight = FontWeight::semibold,
                              .color = m.headerColor == RGB::white ? theme_.textPrimary : m.headerColor};
        drawTextLine(m.header, style, left, avail, line);
        tw = std::min(measure(m.header, style), avail);
    }

    if (!m.headerHint.empty()) {
        const double x = left + tw + (tw > 0 ? 12 : 0);
        const double space = right - x;
        if (space <= 40) return;
        const TextStyle style{
            .size = 13, .weight = FontWeight::medium, .color = theme_.textPrimary, .numeric = true};
        const double pill = std::min(measure(m.headerHint, style) + 20, space);
        canvas_->fillRoundedRect({x, 23, pill, 18}, 9, {m.accent, 0.16});
        canvas_->fillEllipse({x + 6.5, 29.5, 5, 5}, {m.accent});
        drawTextLine(m.headerHint, style, x + 16, pill - 20, line);
        return; // the hint stands in for the detail
    }

    if (!m.headerDetail.empty() && avail - tw > 30) {
        const TextStyle style{.size = 13, .weight = FontWeight::regular, .color = theme_.textSecondary};
        drawTextLine(m.headerDetail, style, left + tw + (tw > 0 ? 8 : 0), avail - tw - 8, line);
    }
}

} // namespace korvel
