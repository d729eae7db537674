// Page contents other than columns: a centred message, the 8 × 8 colour grid, a curve over the
// right part of the content area, and the notification panel over everything.

#include "io/render/DisplayRenderer.h"

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

constexpr RGB notificationOutline{58, 61, 68};

// Height on screen of a curve value: 0 at y 130, 1 or more at y 50; not a number counts as 0.
double curveY(double v) {
    if (std::isnan(v)) v = 0;
    return v < 1 ? 130 - 80 * std::max(v, 0.0) : 50;
}

// A curve spans 400 pixels; with many more points than that, each pixel column keeps its lowest
// and highest point in their order, which draws the same line at a fraction of the cost.
std::vector<Point> curvePoints(const std::vector<double>& curve) {
    const std::size_t n = curve.size();
    constexpr std::size_t columns = 400, dense = 4 * columns;
    auto at = [n, &curve](std::size_t k) {
        return Point{520 + static_cast<double>(k) * 400 / static_cast<double>(n - 1), curveY(curve[k])};
    };
    std::vector<Point> points;
    if (n <= dense) {
        points.reserve(n);
        for (std::size_t k = 0; k < n; ++k) points.push_back(at(k));
        return points;
    }
    points.reserve(2 * columns + 2);
    points.push_back(at(0));
    std::size_t k = 1;
    for (std::size_t column = 0; column < columns && k < n - 1; ++column) {
        const std::size_t end = std::min(n - 1, (column + 1) * (n - 1) / columns);
        std::size_t low = k, high = k;
        for (; k < end; ++k) {
            if (curveY(curve[k]) > curveY(curve[low])) low = k;
            if (curveY(curve[k]) < curveY(curve[high])) high = k;
        }
        if (low == high) {
            points.push_back(at(low));
        } else {
            points.push_back(at(std::min(low, high)));
            points.push_back(at(std::max(low, high)));
        }
        k = std::max(k, end);
    }
    points.push_back(at(n - 1));
    return points;
}

} // namespace

void DisplayRenderer::drawCenterText(const std::string& text, const std::optional<std::string>& detail) {
    const bool hasDetail = detail && !detail->empty();
    const double line = hasDetail ? 78 : 88;
    drawTextLine(text,
                 {.size = 20, .weight = FontWeight::medium, .color = theme_.textPrimary, .align = TextAlign::center},
                 40, 880, line);
    if (hasDetail)
        drawTextLine(*detail,
                     {.size = 13, .weight = FontWeight::regular, .color = theme_.textSecondary, .align = TextAlign::center},
                     40, 880, line + 26);
}

void DisplayRenderer::drawGrid(const std::vector<std::vector<RGB>>& grid) {
    const std::size_t rows = std::min<std::size_t>(grid.size(), 8);
    for (std::size_t i = 0; i < rows; ++i) {
        const std::vector<RGB>& row = grid[i];
        const double y = roundHalfAway(45 + (7 - static_cast<double>(i)) * 11.5); // row 0 at the bottom
        const std::size_t cells = std::min<std::size_t>(row.size(), 8);
        for (std::size_t j = 0; j < cells; ++j) {
            // Unlit cells stay visible as a dark surface instead of vanishing into the background.
            const RGB fill = row[j] == RGB::black ? theme_.surface : row[j];
            canvas_->fillRoundedRect({8 + static_cast<double>(j) * columnWidth, y, 104, 9.5}, 2, {fill});
        }
    }
}

void DisplayRenderer::drawCurve(const std::vector<double>& curve, RGB accent) {
    const std::vector<Point> points = curvePoints(curve);
    canvas_->strokePolyline(points, 2, {accent});
}

void DisplayRenderer::drawNotification(const std::string& text, RGB accent) {
    canvas_->fillRect({0, 0, width, height}, {theme_.background, 0.65});
    const TextStyle style{
        .size = 16, .weight = FontWeight::medium, .color = theme_.textPrimary, .align = TextAlign::center};
    const double panelWidth = text.empty() ? 280 : std::clamp(measure(text, style) + 56, 280.0, 880.0);
    const double x = roundHalfAway((width - panelWidth) / 2);
    const Rect panel{x, 57, panelWidth, 46};
    canvas_->fillRoundedRect(panel, 8, {theme_.raised});
    canvas_->strokeRoundedRect(panel.inset(0.5), 8, 1, {notificationOutline});
    canvas_->fillRoundedRect({x + 10, 69, 3, 22}, 1.5, {accent});
    drawTextLine(text, style, x + 24, panelWidth - 40, 80);
}

} // namespace korvel
