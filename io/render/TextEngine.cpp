/*
 * Turns a text into a shaped Pango layout, keeps it in a cache and paints it through Cairo. load()
 * ties a font description to a font map and context shared by the fonts of one collection, and
 * works out the metrics once. measure() and drawLine() both go through line(), which looks the
 * request up and, on a miss, has mended() prepare the text before Pango sees it. beginFrame() acts
 * as the cache's clock, dropping lines the ending picture did not look up. A Line reference has to
 * be used before the next call that can empty the cache.
 */
#include "io/render/TextEngine.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <harfbuzz/hb-ot.h>
#include <harfbuzz/hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <unordered_map>

namespace korvel {

struct TextEngine::Source {
    std::shared_ptr<const FontCollection> collection;
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;

    // The body runs before the members are destroyed, so `collection`, and the configuration it
    // holds, outlives the map that was given it.
    ~Source() {
        if (context) g_object_unref(context);
        if (map) g_object_unref(map);
    }
};

struct TextEngine::Font {
    // Not owned: it points into `sources_`, whose entries sit behind unique_ptr and so stay put
    // when the vector grows.
    Source* source = nullptr;
    PangoFontDescription* description = nullptr;
    FontMetrics metrics;
    std::string family;
    bool monospacedDigits = false;

    ~Font() {
        if (description) pango_font_description_free(description);
    }
};

struct TextEngine::Line {
    struct Unref {
        void operator()(PangoLayout* layout) const { g_object_unref(layout); }
    };
    std::unique_ptr<PangoLayout, Unref> layout;
    double baseline = 0; // of the first line, from the layout's top
    double width = 0;    // logical width
    // Generation of the last lookup; beginFrame() compares it with the current one.
    std::uint64_t used = 0;
};

struct TextEngine::Lines {
    struct Key {
        // The address can stand for the font because fonts are freed only with the engine, so it
        // is not reused while lines are cached.
        const Font* font;
        std::string text;
        int width;   // Pango units; -1 unbounded
        int kerning; // Pango units
        TextAlign align;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const {
            std::size_t h = std::hash<std::string>()(k.text);
            // Shifting between fields makes the order count, so swapped width and kerning values
            // do not simply cancel out. A collision costs only time, since equality compares the
            // whole key.
            for (std::size_t v : {std::hash<const void*>()(k.font), std::size_t(k.width), std::size_t(k.kerning),
                                  std::size_t(k.align)})
                h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
            return h;
        }
    };
    std::unordered_map<Key, Line, Hash> map;
    std::uint64_t generation = 0;
    // A bound for callers that never start a picture.
    static constexpr std::size_t limit = 4096;
};

namespace {

constexpr double pangoScale = PANGO_SCALE;
// Pango measures in integers of 1/1024 pixel: keep boxes well inside that range.
constexpr double widestBox = 1'000'000;

// The index found is the enum value, as Pango numbers its stretches from 0, narrowest first. 80 is
// 5 away from 75 and 7 from 87, so it gives index 2.
PangoStretch stretchOf(int percent) {
    // fontconfig's widths for Pango's nine stretches, narrowest first.
    constexpr int widths[] = {50, 63, 75, 87, 100, 113, 125, 150, 200};
    int best = 0;
    // The strict comparison lets the narrower width win a tie: 81 is 6 away from both 75 and 87
    // and stays with 75.
    for (int i = 1; i < 9; ++i)
        if (std::abs(widths[i] - percent) < std::abs(widths[best] - percent)) best = i;
    return static_cast<PangoStretch>(best);
}

FontMetrics metricsOf(PangoFont* font, double size) {
    // A guess in case no font at all can be loaded: text then still has a place.
    FontMetrics m{0.8 * size, -0.2 * size, 0, 0.7 * size};
    if (!font) return m;
    if (PangoFontMetrics* pm = pango_font_get_metrics(font, pango_language_from_string("en"))) {
        m.ascender = pango_font_metrics_get_ascent(pm) / pangoScale;
        m.descender = -pango_font_metrics_get_descent(pm) / pangoScale;
        // The descender is already negative here, so adding it subtracts the descent: height 20,
        // ascender 14 and descender -4 leave 2. A height smaller than the two together gives 0.
        m.leading = std::max(0.0, pango_font_metrics_get_height(pm) / pangoScale - m.ascender + m.descender);
        pango_font_metrics_unref(pm);
    }
    if (hb_font_t* scaled = pango_font_get_hb_font(font)) {
        // Read in font units, so the answer does not depend on how Pango scaled its copy.
        hb_face_t* face = hb_font_get_face(scaled);
        hb_font_t* plain = hb_font_create(face);
        hb_position_t cap = 0;
        hb_ot_metrics_get_position_with_fallback(plain, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap);
        const unsigned upem = hb_face_get_upem(face);
        // A new HarfBuzz font is scaled to its units per em, so a cap height of 700 in a 1000-unit
        // face at size 20 gives 14. Without a usable value the estimate of 0.7 times the size
        // stays.
        if (upem > 0 && cap > 0) m.capHeight = cap * size / upem;
        hb_font_destroy(plain);
    }
    return m;
}

// Appends the UTF-8 of one character.
void append(std::string& out, gunichar c) {
    char buffer[6];
    out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
}

} // namespace

std::string upperCased(std::string_view text) {
    // GLib's check also refuses embedded NULs, so such a text takes the bytewise path and keeps
    // its length; the conversion below returns a C string, which would end at the NUL.
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
        std::string result(text);
        for (char& c : result)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return result;
    }
    gchar* upper = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
    std::string result(upper);
    g_free(upper);
    return result;
}

TextEngine::TextEngine() : lines_(std::make_unique<Lines>()) {}

// Sources and fonts stay at their heap addresses, so references from load() survive the move. The
// moved-from engine has no line cache left and must not measure or draw.
TextEngine::TextEngine(TextEngine&&) noexcept = default;

TextEngine::~TextEngine() {
    lines_.reset(); // layouts before the contexts they belong to
    fonts_.clear();
    sources_.clear();
}

// Collections are matched by pointer, not by content; requests with a null collection share one
// source too.
TextEngine::Source& TextEngine::sourceFor(const std::shared_ptr<const FontCollection>& collection) {
    for (auto& s : sources_)
        if (s->collection == collection) return *s;
    auto source = std::make_unique<Source>();
    source->collection = collection;
    source->map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    // The FreeType map is null when Cairo was built without that backend. The default map need not
    // be fontconfig-based, hence the type check before the configuration is set.
    if (!source->map) source->map = pango_cairo_font_map_new();
    if (collection && collection->config() && PANGO_IS_FC_FONT_MAP(source->map))
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(source->map), collection->config());
    source->context = pango_font_map_create_context(source->map);
    pango_context_set_language(source->context, pango_language_from_string("en"));
    // Whole-pixel advances: this Cairo puts glyphs of an image surface on whole pixels, so
    // fractional advances would leave the gaps between letters uneven.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(source->context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(source->context, TRUE);
    sources_.push_back(std::move(source));
    return *sources_.back();
}

// Each call makes a new Font, even for an equal request, and cached lines are keyed by font. Load
// once and keep the reference.
TextEngine::Font& TextEngine::load(const DisplayFont& request) {
    auto font = std::make_unique<Font>();
    font->source = &sourceFor(request.collection);
    // Finiteness is tested first because clamping would let NaN through. A size of 0 becomes 1,
    // 5000 becomes 1000 and infinity 13.
    const double size = std::isfinite(request.size) ? std::clamp(request.size, 1.0, 1000.0) : 13.0;
    font->description = pango_font_description_new();
    pango_font_description_set_family(font->description, request.family.c_str());
    pango_font_description_set_weight(font->description,
                                      static_cast<PangoWeight>(std::clamp(static_cast<int>(request.weight), 100, 1000)));
    pango_font_description_set_style(font->description, request.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_stretch(font->description, stretchOf(request.stretch));
    // An absolute size is in device units, so no points-to-pixels resolution enters: 13 pixels are
    // passed as 13312.
    pango_font_description_set_absolute_size(font->description, size * pangoScale);
    font->monospacedDigits = request.monospacedDigits;

    PangoFont* loaded = pango_font_map_load_font(font->source->map, font->source->context, font->description);
    font->metrics = metricsOf(loaded, size);
    if (loaded) {
        // The family name belongs to this description, so it is copied before the description is
        // freed. If no font loaded, the name stays empty.
        PangoFontDescription* actual = pango_font_describe(loaded);
        if (const char* family = pango_font_description_get_family(actual)) font->family = family;
        pango_font_description_free(actual);
        g_object_unref(loaded);
    }
    fonts_.push_back(std::move(font));
    return *fonts_.back();
}

FontMetrics TextEngine::metrics(const Font& font) { return font.metrics; }
std::string TextEngine::resolvedFamily(const Font& font) { return font.family; }

void TextEngine::beginFrame() {
    // Sweep first, then advance: at generation 5 a line last used in 4 goes and one used in 5
    // stays, to be dropped at the next call unless 6 looks it up.
    std::erase_if(lines_->map, [g = lines_->generation](const auto& entry) { return entry.second.used != g; });
    ++lines_->generation;
}

// The result views either the caller's text or `scratch_`, so it holds only until the next call or
// until the caller's text goes.
std::string_view TextEngine::mended(std::string_view text) {
    // Most texts are short printable ASCII and go to Pango as they are. Others are mended:
    // invalid UTF-8 becomes U+FFFD, control characters (NUL, tabs, line breaks) become
    // spaces, since every text here is one line, and the length is bounded.
    bool plain = text.size() <= maxCharacters;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            plain = false;
            break;
        }
    if (plain) return text;
    scratch_.clear();
    const char* p = text.data();
    const char* end = text.data() + text.size();
    std::size_t characters = 0;
    while (p < end) {
        // Checked only while input remains: 1024 characters pass whole, while 1025 give the first
        // 1024 and an ellipsis.
        if (characters == maxCharacters) {
            append(scratch_, 0x2026);
            break;
        }
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            append(scratch_, 0xFFFD);
            // Only one byte is skipped, so a valid character after a broken sequence survives: C3
            // 41 becomes U+FFFD and "A".
            ++p;
        } else {
            const char* next = g_utf8_next_char(p);
            if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029)
                scratch_.push_back(' ');
            else
                scratch_.append(p, static_cast<std::size_t>(next - p));
            p = next;
        }
        ++characters;
    }
    return scratch_;
}

TextEngine::Line& TextEngine::line(Font& font, std::string_view text, double kerning, double width, TextAlign align) {
    if (!std::isfinite(kerning)) kerning = 0;
    // The key holds the text as given, so a hit skips mending. Unbounded lines are filed as
    // left-aligned, since alignment has no effect without a box. A width of 100.7 is cut to 103116
    // units; a kerning of 0.5 becomes 512.
    Lines::Key key{&font, std::string(text), width < 0 ? -1 : static_cast<int>(width * pangoScale),
                   static_cast<int>(std::lround(kerning * pangoScale)), width < 0 ? TextAlign::left : align};
    if (auto found = lines_->map.find(key); found != lines_->map.end()) {
        found->second.used = lines_->generation;
        return found->second;
    }

    PangoLayout* layout = pango_layout_new(font.source->context);
    pango_layout_set_font_description(layout, font.description);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    // Left means left: a right-to-left text keeps the box's alignment, not its own.
    pango_layout_set_auto_dir(layout, FALSE);
    PangoAttrList* attributes = pango_attr_list_new();
    if (font.monospacedDigits) pango_attr_list_insert(attributes, pango_attr_font_features_new("tnum"));
    if (key.kerning != 0) pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(key.kerning));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    const std::string_view shown = mended(text);
    // Pango copies the text, so `scratch_` is free for reuse afterwards.
    pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
    if (key.width >= 0) {
        pango_layout_set_width(layout, key.width);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_alignment(layout, align == TextAlign::center ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    }

    Line made;
    made.layout.reset(layout);
    made.baseline = pango_layout_get_baseline(layout) / pangoScale;
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    made.width = logical.width / pangoScale;
    made.used = lines_->generation;
    // Clearing invalidates every Line handed out before, so no reference may be kept across
    // another call to line().
    if (lines_->map.size() >= Lines::limit) lines_->map.clear();
    return lines_->map.insert_or_assign(std::move(key), std::move(made)).first->second;
}

// The unbounded layout is cached apart from the boxed one drawLine() needs, so measuring does not
// save the shaping for a later draw.
double TextEngine::measure(Font& font, std::string_view text, double kerning) {
    if (text.empty()) return 0;
    return line(font, text, kerning, -1, TextAlign::left).width;
}

void TextEngine::drawLine(Canvas& canvas, Font& font, std::string_view text, Paint paint, TextAlign align,
                          double kerning, double x, double top, double width) {
    // A negative width must not get past here, as line() would take it to mean unbounded.
    if (text.empty() || !std::isfinite(x) || !std::isfinite(top) || !std::isfinite(width) || width <= 0) return;
    // At 1024 units per pixel the cap is 1,024,000,000, which still fits a 32-bit int.
    width = std::min(width, widestBox);
    // The text stays inside its box, so a box off the canvas shows nothing.
    if (x >= Canvas::width || x + width <= 0 || top >= Canvas::height + 64 || top < -1000) return;
    const Line& l = line(font, text, kerning, width, align);

    cairo_t* cr = canvas.context();
    cairo_set_source_rgba(cr, paint.color.r / 255.0, paint.color.g / 255.0, paint.color.b / 255.0,
                          std::isfinite(paint.alpha) ? std::clamp(paint.alpha, 0.0, 1.0) : 1.0);
    // Pango draws from the layout's top, so this shifts it until its baseline meets the loaded
    // font's, even if a fallback font made the line taller. With top 10, ascender 12 and baseline
    // 15 it starts at 7, and the baseline lands on 22.
    cairo_move_to(cr, x, top + font.metrics.ascender - l.baseline);
    pango_cairo_show_layout(cr, l.layout.get());
    // Drops the current point set above, so the next path on this canvas does not start from it.
    cairo_new_path(cr);
}

} // namespace korvel
