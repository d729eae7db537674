/*
 * Turns a PNG on disk into rows of terminal text. `refresh` loads the file through Cairo when its
 * modification time differs from that of the last successful read, and `rows` shrinks the stored
 * picture and encodes it afresh for the width it is given. Until a `refresh` has succeeded, `rows`
 * has just a note to offer; after that, a failed read leaves the earlier picture in place.
 */
#include "tools/simulator/SnapshotView.h"

#include <algorithm>
#include <cairo.h>
#include <fmt/format.h>
#include <sys/stat.h>

namespace korvel::simulator {

namespace {

std::optional<Picture> readPNG(const std::string& path) {
    // Cairo hands back a surface object even when loading fails, so success is judged by its
    // status and the destroy below is needed on both paths.
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    std::optional<Picture> result;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        const cairo_format_t format = cairo_image_surface_get_format(surface);
        // Both formats store a pixel as one 32-bit word, which the row cast below depends on; any
        // other format gives no picture.
        if (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) {
            Picture p;
            p.width = cairo_image_surface_get_width(surface);
            p.height = cairo_image_surface_get_height(surface);
            // Bytes per row, which may include padding, so each row is found by byte offset and
            // not by counting pixels.
            const int stride = cairo_image_surface_get_stride(surface);
            const unsigned char* data = cairo_image_surface_get_data(surface);
            p.pixels.reserve(static_cast<std::size_t>(p.width * p.height));
            for (int y = 0; y < p.height; ++y) {
                const auto* row =
                    reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
                // Native-endian 0xAARRGGBB; the page is opaque, so premultiplication does not matter.
                for (int x = 0; x < p.width; ++x)
                    p.pixels.push_back(RGB::hex(row[x]));
            }
            if (p.width > 0 && p.height > 0) result = std::move(p);
        }
    }
    cairo_surface_destroy(surface);
    return result;
}

} // namespace

Picture downscale(const Picture& picture, int columns) {
    Picture out;
    if (picture.width <= 0 || picture.height <= 0 || columns <= 0) return out;
    out.width = std::min(columns, picture.width);
    // An odd height goes up to the next even one: 100x35 at 60 columns gives 21, then 22. The
    // minimum of 2 leaves a very flat picture one full text row.
    out.height = std::max(2, (picture.height * out.width / picture.width + 1) / 2 * 2);
    out.pixels.reserve(static_cast<std::size_t>(out.width * out.height));
    for (int y = 0; y < out.height; ++y) {
        const int y0 = y * picture.height / out.height;
        // The source box runs from y0 up to but not including y1. The max keeps at least one row
        // in it, so n can't be zero below: a picture 1 pixel high stretched to 2 reads source row
        // 0 twice.
        const int y1 = std::max(y0 + 1, (y + 1) * picture.height / out.height);
        for (int x = 0; x < out.width; ++x) {
            const int x0 = x * picture.width / out.width;
            const int x1 = std::max(x0 + 1, (x + 1) * picture.width / out.width);
            long r = 0, g = 0, b = 0, n = 0;
            for (int sy = y0; sy < y1; ++sy) {
                for (int sx = x0; sx < x1; ++sx) {
                    const RGB& c = picture.at(sx, sy);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    ++n;
                }
            }
            out.pixels.push_back({static_cast<std::uint8_t>(r / n), static_cast<std::uint8_t>(g / n),
                                  static_cast<std::uint8_t>(b / n)});
        }
    }
    return out;
}

std::vector<std::string> halfBlockRows(const Picture& picture, bool colour) {
    static constexpr std::string_view shades = " .:-=+*#%@";
    std::vector<std::string> rows;
    // Rows are taken in pairs, so the last row of an odd height would be dropped; `downscale`
    // returns even heights.
    for (int y = 0; y + 1 < picture.height; y += 2) {
        std::string row;
        for (int x = 0; x < picture.width; ++x) {
            const RGB& up = picture.at(x, y);
            const RGB& down = picture.at(x, y + 1);
            if (colour) {
                row += fmt::format("\x1b[38;2;{};{};{}m\x1b[48;2;{};{};{}m\u2580", up.r, up.g, up.b, down.r,
                                   down.g, down.b);
            } else {
                // The weights add up to 1000 and two pixels are summed, so dividing by 2000 gives
                // 0 to 255. Two white pixels give 255, which picks index 9, the last shade.
                const int luma =
                    (299 * (up.r + down.r) + 587 * (up.g + down.g) + 114 * (up.b + down.b)) / 2000;
                row += shades[static_cast<std::size_t>(luma * static_cast<int>(shades.size() - 1) / 255)];
            }
        }
        // Resets the colours so the last pixel's background doesn't run on into whatever is
        // printed next.
        if (colour) row += "\x1b[0m";
        rows.push_back(std::move(row));
    }
    return rows;
}

bool SnapshotView::refresh() {
    struct stat info {};
    if (stat(path_.c_str(), &info) != 0) return false;
    // Tests for a different time, not a later one, so a file replaced by an older copy is read as
    // well.
    if (seen_ && seen_->tv_sec == info.st_mtim.tv_sec && seen_->tv_nsec == info.st_mtim.tv_nsec) return false;
    auto picture = readPNG(path_);
    if (!picture) return false; // half written: try again at the next change or call
    // This time was taken before the read: if the file is replaced in between, the next call sees
    // another time and reads again. It is stored after a successful read, so a failed one is
    // retried.
    seen_ = info.st_mtim;
    picture_ = std::move(picture);
    return true;
}

std::vector<std::string> SnapshotView::rows(int columns, bool colour) const {
    if (!picture_)
        return {fmt::format("      (no snapshot in {} yet: start korvel with --snapshot {})", path_, path_)};
    return halfBlockRows(downscale(*picture_, columns), colour);
}

} // namespace korvel::simulator
