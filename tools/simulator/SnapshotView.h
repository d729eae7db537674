#pragma once
// korvel's PNG snapshot of its display page, shown in the terminal: read with Cairo whenever the
// file changes, averaged down to the width asked for, and drawn two pixel rows per text row with
// the upper half block (foreground = upper pixel, background = lower pixel).

#include "core/color/RGB.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace korvel::simulator {

/// An image as rows of RGB pixels.
struct Picture {
    int width = 0, height = 0;
    std::vector<RGB> pixels; // row by row
    const RGB& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

/// The picture scaled to `columns` wide (box average), keeping the page's proportions for square
/// half-block pixels; even height.
Picture downscale(const Picture& picture, int columns);

/// Text rows, two pixel rows each; plain text (a shade per pixel) without colour.
std::vector<std::string> halfBlockRows(const Picture& picture, bool colour);

class SnapshotView {
public:
    explicit SnapshotView(std::string path) : path_(std::move(path)) {}
    /// Reads the file again when it changed since the last call; true when the picture is new.
    /// A file being written (unreadable or half there) keeps the last good picture.
    bool refresh();
    /// The rows to draw at `columns` wide; a note in one row while there is no picture yet.
    std::vector<std::string> rows(int columns, bool colour) const;

private:
    std::string path_;
    std::optional<std::timespec> seen_;
    std::optional<Picture> picture_;
};

} // namespace korvel::simulator
