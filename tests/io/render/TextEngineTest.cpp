/*
 * Checks text layout against real glyphs of the installed Inter font, partly by measured widths
 * and partly by the pixels a drawn line leaves. A Fixture begins a canvas, draw puts one white
 * line on it and ends it, and inkOf then finds the bounds of the bright pixels. Tests that only
 * measure use a TextEngine without a canvas. Pixel comparisons carry tolerances because glyph
 * edges are blended and letters have side bearings.
 */
#include "io/render/TextEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel {
namespace {

// Starts inverted, so the first bright pixel sets all four sides. Without ink, minX stays 960 and
// maxX stays -1.
struct Bounds {
    int minX = 960, maxX = -1, minY = 160, maxY = -1;
};

// Red alone is enough for white text. The threshold of 100 drops faint edge pixels, which can
// shift a bound by about a pixel.
Bounds inkOf(const Canvas& canvas) {
    Bounds b;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 960; ++x)
            if (canvas.colorAt(x, y).r > 100) {
                b.minX = std::min(b.minX, x);
                b.maxX = std::max(b.maxX, x);
                b.minY = std::min(b.minY, y);
                b.maxY = std::max(b.maxY, y);
            }
    return b;
}

struct Fixture {
    std::unique_ptr<Canvas> canvas = Canvas::make();
    TextEngine engine;
    Fixture() { canvas->begin(); }
    // The pixels are read only after end(), once the drawing is finished.
    Bounds draw(TextEngine::Font& font, std::string_view text, double x, double top, double width,
                TextAlign align = TextAlign::left) {
        engine.drawLine(*canvas, font, text, {RGB::white}, align, 0, x, top, width);
        canvas->end();
        return inkOf(*canvas);
    }
};

TEST(TextEngine, CapitalsStandOnTheBaselineAtTheirCapHeight) {
    for (double size : {11.0, 15.0, 22.0}) {
        Fixture f;
        TextEngine::Font& font = f.engine.load(DisplayFont::installed("Inter", size, FontWeight::medium));
        const FontMetrics m = TextEngine::metrics(font);
        ASSERT_GT(m.capHeight, 0.6 * size);
        ASSERT_LT(m.capHeight, m.ascender);
        ASSERT_LT(m.descender, 0);
        // These capitals have flat tops and feet, so their ink ends at the baseline and at the cap
        // height with no overshoot.
        const Bounds ink = f.draw(font, "HIE", 100, 40, 300);
        // The line box starts at its top: the baseline lies an ascender below it.
        EXPECT_NEAR(ink.maxY + 1, 40 + m.ascender, 1.0) << size;
        EXPECT_NEAR(ink.minY, 40 + m.ascender - m.capHeight, 1.0) << size;
        EXPECT_NEAR(ink.minX, 100, 2.5) << size;
    }
}

TEST(TextEngine, TruncatesAtTheTailInsideTheBox) {
    Fixture f;
    TextEngine::Font& font = f.engine.load(DisplayFont::installed("Inter", 13, FontWeight::regular));
    const std::string text = "A title far too long for its little box";
    // Makes sure the text really overflows the 100-pixel box; otherwise the checks below would say
    // nothing about truncation.
    EXPECT_GT(f.engine.measure(font, text, 0), 100);
    const Bounds ink = f.draw(font, text, 200, 50, 100);
    EXPECT_GE(ink.minX, 200);
    EXPECT_LE(ink.maxX, 300);
    EXPECT_GT(ink.maxX, 280); // the ellipsis reaches the end of the box
}

TEST(TextEngine, CentresInTheBox) {
    Fixture f;
    TextEngine::Font& font = f.engine.load(DisplayFont::installed("Inter", 13, FontWeight::regular));
    // The box runs from 100 to 300, so its centre is 200.
    const Bounds ink = f.draw(font, "MIX", 100, 50, 200, TextAlign::center);
    EXPECT_NEAR((ink.minX + ink.maxX + 1) / 2.0, 200, 1.5);
}

TEST(TextEngine, TabularDigitsHaveOneWidth) {
    TextEngine engine;
    TextEngine::Font& plain = engine.load(DisplayFont::installed("Inter", 15, FontWeight::medium));
    DisplayFont request = DisplayFont::installed("Inter", 15, FontWeight::medium);
    request.monospacedDigits = true;
    TextEngine::Font& numeric = engine.load(request);
    // In Inter's default digits a 1 is narrower than a 0, which shows that the flag makes the
    // difference. The first font is still used after the second load, so references from load must
    // stay valid.
    EXPECT_LT(engine.measure(plain, "1111", 0), engine.measure(plain, "0000", 0));
    EXPECT_DOUBLE_EQ(engine.measure(numeric, "1111", 0), engine.measure(numeric, "0000", 0));
}

TEST(TextEngine, LetterSpacingGoesBetweenTheLetters) {
    TextEngine engine;
    TextEngine::Font& font = engine.load(DisplayFont::installed("Inter", 9.5, FontWeight::bold));
    const double tight = engine.measure(font, "DEVICE", 0);
    // Six letters have five gaps, so the width grows by 5 * 0.8 = 4 with nothing added after the
    // last letter.
    EXPECT_NEAR(engine.measure(font, "DEVICE", 0.8), tight + 5 * 0.8, 0.1);
    EXPECT_DOUBLE_EQ(engine.measure(font, "DEVICE", 0), tight); // the spacing does not stick
}

TEST(TextEngine, TakesAnyBytesAndBoundsTheWork) {
    Fixture f;
    TextEngine::Font& font = f.engine.load(DisplayFont::installed("Inter", 13, FontWeight::regular));
    // The explicit length of 10 keeps the part after the NUL, where a plain literal would end.
    const std::string cases[] = {
        std::string("bad \xFF\xFE utf-8 \xC3"), std::string("nul\0inside", 10), "line\nbreak\ttab\r",
        std::string(100000, 'W'), "\xF0\x9F\x8E\xB9 \xE2\x88\x9E \xE4\xB8\xAD\xE6\x96\x87",
    };
    for (const std::string& text : cases) {
        const double w = f.engine.measure(font, text, 0);
        EXPECT_TRUE(std::isfinite(w));
        // The limit is 20500. A hundred thousand Ws laid out in full would go far past it, so long
        // input has to be cut before it is measured.
        EXPECT_LT(w, 20 * 1025);
        const Bounds ink = f.draw(font, text, 10, 60, 400);
        EXPECT_GE(ink.minX, 10);
        EXPECT_LE(ink.maxX, 410);
    }
}

} // namespace
} // namespace korvel
