#pragma once
// Text for the display on Pango: one line in a box, tail-truncated with an ellipsis, left or
// centred, with optional letter spacing and tabular digits; measuring; the font metrics the
// layout rules need (cap height from HarfBuzz). Each engine has its own Pango font maps, so
// two engines may live on two threads.

#include "io/render/Canvas.h"
#include "io/render/DisplayFont.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

/// In pixels, as the font reports them; the descender is negative.
struct FontMetrics {
    double ascender = 0;
    double descender = 0;
    double leading = 0;
    double capHeight = 0;
};

enum class TextAlign : std::uint8_t { left, center };

/// The text upper-cased by Unicode's rules ("straße" → "STRASSE"); invalid UTF-8 has only its
/// ASCII letters changed.
std::string upperCased(std::string_view text);

class TextEngine {
public:
    /// A font ready to draw with, owned by the engine that loaded it and used on the
    /// engine's thread only.
    struct Font;

    TextEngine();
    ~TextEngine();
    TextEngine(TextEngine&&) noexcept;
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;
    TextEngine& operator=(TextEngine&&) = delete;

    /// Loads a font; the reference stays valid for the engine's life. Characters the font
    /// lacks are drawn from other installed fonts.
    Font& load(const DisplayFont& font);
    static FontMetrics metrics(const Font& font);
    /// The family fontconfig actually chose for the font.
    static std::string resolvedFamily(const Font& font);

    /// The width of the text on one line, letter spacing (`kerning`, pixels) included.
    double measure(Font& font, std::string_view text, double kerning);
    /// Draws the text as one line whose line box starts at `top`, from `x` over `width`,
    /// ending in an ellipsis when it does not fit.
    void drawLine(Canvas& canvas, Font& font, std::string_view text, Paint paint, TextAlign align,
                  double kerning, double x, double top, double width);

    /// Starts a picture. Lines laid out for the picture before are kept for this one and
    /// those it does not use are then let go: a page redrawn with the same texts (only its
    /// meters moved) shapes no text again.
    void beginFrame();

    /// At most this many characters of a text are laid out; more could never fit the display,
    /// and shaping them would only cost time. A longer text ends in an ellipsis.
    static constexpr std::size_t maxCharacters = 1024;

private:
    struct Source;
    struct Line;
    struct Lines;
    Source& sourceFor(const std::shared_ptr<const FontCollection>& collection);
    /// The laid-out line, from the cache or made now; `width` < 0 lays it out unbounded.
    Line& line(Font& font, std::string_view text, double kerning, double width, TextAlign align);
    std::string_view mended(std::string_view text);

    std::vector<std::unique_ptr<Source>> sources_;
    std::vector<std::unique_ptr<Font>> fonts_;
    std::unique_ptr<Lines> lines_;
    std::string scratch_;
};

} // namespace korvel
