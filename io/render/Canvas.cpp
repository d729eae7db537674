#include "io/render/Canvas.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace korvel {

namespace {

// Cairo turns coordinates into 24.8 fixed point, so values far off the canvas would wrap
// around onto it. Shapes are cut to a margin around the canvas first: wider than any corner
// radius or line, so what is visible stays exactly as asked.
constexpr double margin = 64;

bool clipToBounds(Rect& r) {
    if (!r.isFinite() || r.width <= 0 || r.height <= 0) return false;
    const double x0 = std::max(r.x, -margin), x1 = std::min(r.maxX(), Canvas::width + margin);
    const double y0 = std::max(r.y, -margin), y1 = std::min(r.maxY(), Canvas::height + margin);
    if (x1 <= x0 || y1 <= y0) return false;
    r = {x0, y0, x1 - x0, y1 - y0};
    return true;
}

bool near(Point p) {
    constexpr double far = 100000;
    return std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.x) < far && std::abs(p.y) < far;
}

void setPaint(cairo_t* cr, Paint paint) {
    cairo_set_source_rgba(cr, paint.color.r / 255.0, paint.color.g / 255.0, paint.color.b / 255.0,
                          std::isfinite(paint.alpha) ? std::clamp(paint.alpha, 0.0, 1.0) : 1.0);
}

void roundedRectPath(cairo_t* cr, Rect r, double radius) {
    const double limit = std::min(r.width, r.height) / 2;
    radius = std::isfinite(radius) ? std::min(std::max(radius, 0.0), limit) : 0.0;
    if (!clipToBounds(r)) return;
    radius = std::min(radius, std::min(r.width, r.height) / 2);
    if (radius <= 0) {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        return;
    }
    // Quarter circles as Bézier curves: the same shape as arcs without trigonometry, which
    // matters when a page has a hundred small rounded segments.
    constexpr double kappa = 0.5522847498;
    const double k = radius * (1 - kappa);
    const double x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
    cairo_new_sub_path(cr);
    cairo_move_to(cr, x0 + radius, y0);
    cairo_line_to(cr, x1 - radius, y0);
    cairo_curve_to(cr, x1 - k, y0, x1, y0 + k, x1, y0 + radius);
    cairo_line_to(cr, x1, y1 - radius);
    cairo_curve_to(cr, x1, y1 - k, x1 - k, y1, x1 - radius, y1);
    cairo_line_to(cr, x0 + radius, y1);
    cairo_curve_to(cr, x0 + k, y1, x0, y1 - k, x0, y1 - radius);
    cairo_line_to(cr, x0, y0 + radius);
    cairo_curve_to(cr, x0, y0 + k, x0 + k, y0, x0 + radius, y0);
    cairo_close_path(cr);
}

bool usableLineWidth(double w) { return std::isfinite(w) && w > 0 && w < 1000; }

} // namespace

std::unique_ptr<Canvas> Canvas::make() {
    if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) != rowBytes) return nullptr;
    std::unique_ptr<Canvas> canvas(new Canvas);
    canvas->pixels_ = std::make_unique<std::uint8_t[]>(byteCount); // zero-filled
    canvas->surface_ =
        cairo_image_surface_create_for_data(canvas->pixels_.get(), CAIRO_FORMAT_ARGB32, width, height, rowBytes);
    if (cairo_surface_status(canvas->surface_) != CAIRO_STATUS_SUCCESS || !canvas->makeContext()) return nullptr;
    return canvas;
}

Canvas::~Canvas() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

bool Canvas::makeContext() {
    if (cr_) cairo_destroy(cr_);
    cr_ = cairo_create(surface_);
    return cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

void Canvas::begin() {
    // A Cairo context that once failed ignores every later call; start afresh instead.
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) makeContext();
    cairo_identity_matrix(cr_);
    cairo_reset_clip(cr_);
    cairo_new_path(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
}

void Canvas::end() { cairo_surface_flush(surface_); }

void Canvas::fillRect(const Rect& r, Paint paint) {
    Rect c = r;
    if (!clipToBounds(c)) return;
    setPaint(cr_, paint);
    cairo_rectangle(cr_, c.x, c.y, c.width, c.height);
    cairo_fill(cr_);
}

void Canvas::fillRoundedRect(const Rect& r, double radius, Paint paint) {
    setPaint(cr_, paint);
    roundedRectPath(cr_, r, radius);
    cairo_fill(cr_);
}

void Canvas::strokeRoundedRect(const Rect& r, double radius, double lineWidth, Paint paint) {
    if (!usableLineWidth(lineWidth)) return;
    setPaint(cr_, paint);
    cairo_set_line_width(cr_, lineWidth);
    roundedRectPath(cr_, r, radius);
    cairo_stroke(cr_);
}

void Canvas::fillEllipse(const Rect& r, Paint paint) {
    // Ellipses are small: one reaching past the margin is not seen at all.
    Rect c = r;
    if (!clipToBounds(c) || c.width != r.width || c.height != r.height) return;
    setPaint(cr_, paint);
    cairo_save(cr_);
    cairo_translate(cr_, r.midX(), r.midY());
    cairo_scale(cr_, r.width / 2, r.height / 2);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * std::numbers::pi);
    cairo_restore(cr_);
    cairo_fill(cr_);
}

void Canvas::strokeArc(Point centre, double radius, double from, double to, double lineWidth, LineCap cap,
                       Paint paint) {
    if (!near(centre) || !std::isfinite(radius) || radius <= 0 || radius > 10000 || !std::isfinite(from) ||
        !std::isfinite(to) || !usableLineWidth(lineWidth))
        return;
    setPaint(cr_, paint);
    cairo_set_line_width(cr_, lineWidth);
    cairo_set_line_cap(cr_, cap == LineCap::round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_new_path(cr_);
    cairo_arc(cr_, centre.x, centre.y, radius, from, to);
    cairo_stroke(cr_);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
}

void Canvas::strokeLine(Point a, Point b, double lineWidth, LineCap cap, Paint paint) {
    if (!near(a) || !near(b) || !usableLineWidth(lineWidth)) return;
    setPaint(cr_, paint);
    cairo_set_line_width(cr_, lineWidth);
    cairo_set_line_cap(cr_, cap == LineCap::round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_new_path(cr_);
    cairo_move_to(cr_, a.x, a.y);
    cairo_line_to(cr_, b.x, b.y);
    cairo_stroke(cr_);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
}

void Canvas::strokePolyline(std::span<const Point> points, double lineWidth, Paint paint) {
    if (points.size() < 2 || !usableLineWidth(lineWidth)) return;
    for (Point p : points)
        if (!near(p)) return;
    setPaint(cr_, paint);
    cairo_set_line_width(cr_, lineWidth);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_new_path(cr_);
    cairo_move_to(cr_, points[0].x, points[0].y);
    for (Point p : points.subspan(1)) cairo_line_to(cr_, p.x, p.y);
    cairo_stroke(cr_);
}

std::span<const std::uint8_t> Canvas::pixels() const { return {pixels_.get(), static_cast<std::size_t>(byteCount)}; }

RGB Canvas::colorAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return RGB::black;
    std::uint32_t argb;
    std::memcpy(&argb, pixels_.get() + y * rowBytes + x * 4, sizeof argb);
    // Premultiplied: the colour as it shows over black.
    return RGB::hex(argb);
}

bool Canvas::savePNG(const std::string& path) const {
    cairo_surface_flush(surface_);
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

} // namespace korvel
