#pragma once
// korvel's icon as pixels, for trays that cannot find the installed icon by name (a program
// run from its build tree, a theme without it). The same drawing as packaging/icons/korvel.svg.

#include <cstdint>
#include <vector>

namespace korvel::TrayIcon {

/// One square image, as a status item hands it to the tray: 32-bit ARGB, not premultiplied,
/// in network byte order (A, R, G, B for each pixel), rows from the top.
struct Pixmap {
    int size = 0;
    std::vector<std::uint8_t> argb;
};

/// The icon at the sizes trays commonly draw, smallest first.
std::vector<Pixmap> pixmaps();

/// The icon drawn at `size` × `size` pixels, edges smoothed.
Pixmap draw(int size);

} // namespace korvel::TrayIcon
