#pragma once
// Turns a ScreenModel into the 960 × 160 picture of the Push display and that picture into the
// display's frame bytes. Only the display thread uses a renderer; it needs no lock.
//
// Screen regions (y grows downwards, pixels): upper soft-button labels 0–18; header line 23–41
// on centre line 32; group band on centre line 49; content from 44 (56 with groups) to 136;
// lower soft-button labels 142–160. Horizontally eight slots of 120 pixels, one per encoder.

#include "core/midi/MIDIMessage.h"
#include "core/push/PushDisplayFrame.h"
#include "core/screen/ScreenModel.h"
#include "io/render/Canvas.h"
#include "io/render/DisplayTheme.h"
#include "io/render/TextEngine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

class DisplayRenderer {
public:
    static constexpr int width = Canvas::width;
    static constexpr int height = Canvas::height;

    /// A renderer with its canvas, or null when the canvas cannot be made.
    static std::unique_ptr<DisplayRenderer> make(DisplayTheme theme = DisplayTheme());
    ~DisplayRenderer();
    /// Moves the whole renderer (an owner may hold it by value); the one moved from may only
    /// be destroyed.
    DisplayRenderer(DisplayRenderer&&) noexcept;
    DisplayRenderer(const DisplayRenderer&) = delete;
    DisplayRenderer& operator=(const DisplayRenderer&) = delete;
    DisplayRenderer& operator=(DisplayRenderer&&) = delete;

    /// The encoded frame (PushDisplayFrame::frameBytes bytes) showing the model. A model equal
    /// to the last one drawn returns the previous frame without drawing or encoding. The bytes
    /// stay valid, unchanged, until the next call.
    const Bytes& render(const ScreenModel& model);
    /// Draws the model and writes the picture as a PNG file; the next `render(model)` draws
    /// and encodes again, equal model or not. False when the file cannot be written.
    bool render(const ScreenModel& model, const std::string& pngPath);
    /// Writes the picture as it stands as a PNG file (no drawing); false when it cannot.
    bool savePNG(const std::string& path) const;

    const DisplayTheme& theme() const { return theme_; }
    /// The picture: B, G, R, A bytes per pixel, rows top to bottom.
    std::span<const std::uint8_t> pixels() const { return canvas_->pixels(); }
    /// The colour of one pixel of the picture; black outside it.
    RGB pixel(int x, int y) const { return canvas_->colorAt(x, y); }
    /// How many pictures have been drawn: the frame cycle's work, for tests and diagnostics.
    std::uint64_t drawCount() const { return drawCount_; }
    /// The family that text of this size and weight is drawn in (after the face's fallback).
    std::string familyFor(double size, FontWeight weight, bool numeric = false);

private:
    // One text line's attributes, with the defaults the drawing code assumes unless it says.
    struct TextStyle {
        double size;
        FontWeight weight;
        RGB color;
        double alpha = 1;
        bool numeric = false;
        TextAlign align = TextAlign::left;
        double kerning = 0;
    };
    struct CachedFont {
        double size;
        FontWeight weight;
        bool numeric;
        TextEngine::Font* font;
    };

    DisplayRenderer(DisplayTheme theme, std::unique_ptr<Canvas> canvas);

    // The frame cycle and the page (DisplayRenderer.cpp).
    void draw(const ScreenModel& model);
    TextEngine::Font& font(double size, FontWeight weight, bool numeric = false);
    FontMetrics metrics(double size, FontWeight weight, bool numeric = false);
    /// Draws one line of text with the middle of its capitals on `centreY`, in the box from
    /// `x` over `boxWidth`, truncated with an ellipsis.
    void drawTextLine(std::string_view text, const TextStyle& style, double x, double boxWidth, double centreY);
    /// The text's width in the style, rounded up.
    double measure(std::string_view text, const TextStyle& style);
    /// textOnLight for a light chip colour, textPrimary for a dark one.
    RGB textOn(RGB chip) const;

    // Header and soft-button labels (RendererHeader.cpp).
    void drawLabels(const std::vector<ScreenModel::Label>& labels, bool isTop);
    void drawHeader(const ScreenModel& model);

    // Columns, separators and groups (RendererColumns.cpp).
    void drawColumnBlock(const ScreenModel& model);
    void drawGroups(const std::vector<ScreenModel::Group>& groups);
    void drawColumn(const ScreenModel::Column& column, int index, double top, bool strip);

    // Column bars (RendererBars.cpp). `r` is the bar rectangle, `valueLine` the value's centre
    // line (for the status dot).
    void drawBar(const ScreenModel::Column& column, const Rect& r, RGB color, double valueLine, double x0);
    void drawLevel(const Rect& r, double value, RGB color);
    void drawMeter(const Rect& m, double value, bool clip);
    void drawPan(const Rect& r, double value, RGB color, bool dim);
    void drawRing(const Rect& r, double value, bool centered, RGB color);
    void drawDualLevel(const Rect& r, double first, double second, RGB color, bool dim);
    void drawSegments(const Rect& s, double value, int count, RGB color);
    void drawChoice(const std::vector<std::string>& options, int selected, const Rect& c, RGB color);
    void drawKeys(const Rect& k, int root, const std::vector<int>& pitchClasses, RGB color);

    // Centre text, grid, curve and notification (RendererOverlays.cpp).
    void drawCenterText(const std::string& text, const std::optional<std::string>& detail);
    void drawGrid(const std::vector<std::vector<RGB>>& grid);
    void drawCurve(const std::vector<double>& curve, RGB accent);
    void drawNotification(const std::string& text, RGB accent);

    DisplayTheme theme_;
    std::unique_ptr<Canvas> canvas_;
    TextEngine text_;
    Bytes encoded_;
    std::optional<ScreenModel> lastModel_;
    std::vector<CachedFont> fontCache_; // a few dozen at most: a list is quickest
    std::uint64_t drawCount_ = 0;

    static constexpr double columnWidth = 120;
    static constexpr double contentTop = 44;    // without groups
    static constexpr double contentBottom = 136;
};

} // namespace korvel
