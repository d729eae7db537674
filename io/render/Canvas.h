#pragma once
// The drawing surface of the display: a 960 × 160 Cairo image with the origin at the top-left
// pixel, drawn source-over with anti-aliasing. Shapes, colours and PNG export; text is drawn
// onto it by TextEngine. No Cairo type appears here, so the renderer's users need no Cairo.

#include "core/color/RGB.h"
#include "io/render/Geometry.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct _cairo;
struct _cairo_surface;

namespace korvel {

/// A colour with its opacity (0–1).
struct Paint {
    RGB color;
    double alpha = 1;
};

enum class LineCap : std::uint8_t { butt, round };

class Canvas {
public:
    static constexpr int width = 960;
    static constexpr int height = 160;
    static constexpr int rowBytes = width * 4;
    static constexpr int byteCount = rowBytes * height;

    /// A zero-filled canvas, or null when Cairo cannot make one.
    static std::unique_ptr<Canvas> make();
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    /// Readies the canvas for a new picture: a context that an earlier bad call left unusable is
    /// replaced, and the drawing state is reset.
    void begin();
    /// Finishes the picture so that `pixels()` and `savePNG` see all of it.
    void end();

    void fillRect(const Rect& r, Paint paint);
    /// A rounded rectangle; the radius is limited to half the width and half the height.
    void fillRoundedRect(const Rect& r, double radius, Paint paint);
    void strokeRoundedRect(const Rect& r, double radius, double lineWidth, Paint paint);
    void fillEllipse(const Rect& r, Paint paint);
    /// An arc around `centre`; angles in radians, increasing clockwise on screen, drawn from
    /// `from` towards `to`.
    void strokeArc(Point centre, double radius, double from, double to, double lineWidth, LineCap cap,
                   Paint paint);
    void strokeLine(Point a, Point b, double lineWidth, LineCap cap, Paint paint);
    /// One stroked path through the points in order, with round joins.
    void strokePolyline(std::span<const Point> points, double lineWidth, Paint paint);

    /// The picture: B, G, R, A bytes per pixel (Cairo's ARGB32 on a little-endian machine),
    /// premultiplied, rows top to bottom without gaps.
    std::span<const std::uint8_t> pixels() const;
    /// The colour of one pixel, or black outside the canvas.
    RGB colorAt(int x, int y) const;
    /// Writes the picture as a PNG file; false when it cannot be written.
    bool savePNG(const std::string& path) const;

    _cairo* context() const { return cr_; }

private:
    Canvas() = default;
    bool makeContext();

    std::unique_ptr<std::uint8_t[]> pixels_;
    _cairo_surface* surface_ = nullptr;
    _cairo* cr_ = nullptr;
};

} // namespace korvel
