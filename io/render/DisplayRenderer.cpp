// The renderer's frame cycle, the order a page is drawn in, its fonts and its one text procedure.

#include "io/render/DisplayRenderer.h"

#include <cmath>

namespace korvel {

std::unique_ptr<DisplayRenderer> DisplayRenderer::make(DisplayTheme theme) {
    std::unique_ptr<Canvas> canvas = Canvas::make();
    if (!canvas) return nullptr;
    return std::unique_ptr<DisplayRenderer>(new DisplayRenderer(std::move(theme), std::move(canvas)));
}

DisplayRenderer::DisplayRenderer(DisplayTheme theme, std::unique_ptr<Canvas> canvas)
    : theme_(std::move(theme)), canvas_(std::move(canvas)), encoded_(PushDisplayFrame::frameBytes, 0) {}

DisplayRenderer::~DisplayRenderer() = default;
// Fonts and laid-out lines live on the heap, so the cached pointers stay valid.
DisplayRenderer::DisplayRenderer(DisplayRenderer&&) noexcept = default;

const Bytes& DisplayRenderer::render(const ScreenModel& model) {
    if (lastModel_ && *lastModel_ == model) return encoded_;
    draw(model);
    PushDisplayFrame::encodeBGRA(canvas_->pixels(), encoded_);
    lastModel_ = model;
    return encoded_;
}

bool DisplayRenderer::render(const ScreenModel& model, const std::string& pngPath) {
    draw(model);
    lastModel_.reset();
    return savePNG(pngPath);
}

bool DisplayRenderer::savePNG(const std::string& path) const { return canvas_->savePNG(path); }

// Later steps paint over earlier ones: content over labels and header, the notification last.
void DisplayRenderer::draw(const ScreenModel& model) {
    ++drawCount_;
    canvas_->begin();
    text_.beginFrame();
    canvas_->fillRect({0, 0, width, height}, {theme_.background});
    drawLabels(model.topLabels, true);
    drawLabels(model.bottomLabels, false);
    drawHeader(model);
    if (model.grid)
        drawGrid(*model.grid);
    else if (!model.columns.empty())
        drawColumnBlock(model);
    else if (model.centerText)
        drawCenterText(*model.centerText, model.centerDetail);
    if (model.curve && model.curve->size() >= 2) drawCurve(*model.curve, model.accent);
    if (model.notification) drawNotification(*model.notification, model.accent);
    canvas_->end();
}

TextEngine::Font& DisplayRenderer::font(double size, FontWeight weight, bool numeric) {
    for (const CachedFont& c : fontCache_)
        if (c.size == size && c.weight == weight && c.numeric == numeric) return *c.font;
    // Whole pixel sizes, ties to even (8.5 → 8), as the layout was designed with.
    const double scaled = std::nearbyint(size * theme_.face.sizeScale());
    DisplayFont chosen = theme_.face.make(scaled, weight).value_or(DisplayFont::system(scaled, weight));
    chosen.monospacedDigits = numeric;
    TextEngine::Font& loaded = text_.load(chosen);
    fontCache_.push_back({size, weight, numeric, &loaded});
    return loaded;
}

FontMetrics DisplayRenderer::metrics(double size, FontWeight weight, bool numeric) {
    return TextEngine::metrics(font(size, weight, numeric));
}

std::string DisplayRenderer::familyFor(double size, FontWeight weight, bool numeric) {
    return TextEngine::resolvedFamily(font(size, weight, numeric));
}

void DisplayRenderer::drawTextLine(std::string_view text, const TextStyle& style, double x, double boxWidth,
                                   double centreY) {
    if (text.empty()) return;
    TextEngine::Font& f = font(style.size, style.weight, style.numeric);
    const FontMetrics m = TextEngine::metrics(f);
    // The line box's top, placed so that the middle of the capitals is on the centre line.
    const double top = roundHalfAway(centreY - m.ascender + m.capHeight / 2);
    text_.drawLine(*canvas_, f, text, {style.color, style.alpha}, style.align, style.kerning, x, top, boxWidth);
}

double DisplayRenderer::measure(std::string_view text, const TextStyle& style) {
    if (text.empty()) return 0;
    return std::ceil(text_.measure(font(style.size, style.weight, style.numeric), text, style.kerning));
}

RGB DisplayRenderer::textOn(RGB chip) const {
    const int luma = chip.r * 299 + chip.g * 587 + chip.b * 114;
    return luma >= 141000 ? theme_.textOnLight : theme_.textPrimary;
}

} // namespace korvel
