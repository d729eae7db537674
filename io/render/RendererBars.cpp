// The graphic of a column, between its text lines.

#include "io/render/DisplayRenderer.h"

namespace korvel {

void DisplayRenderer::drawBar(const ScreenModel::Column&, const Rect&, RGB, double, double) {}

} // namespace korvel
