#pragma once
// Fonts as the faces hand them to the renderer: a family from a collection of fonts, at an
// absolute size in pixels. Plain values; the renderer's text engine turns them into glyphs.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _FcConfig;

namespace korvel {

/// A weight on the OpenType scale. The named weights are the standard ones; any value in
/// between is a valid weight too (`FontWeight{450}`).
enum class FontWeight : int { regular = 400, medium = 500, semibold = 600, bold = 700 };

/// The band a weight falls in: 0 below medium (regular), 1 below semibold (medium), 2 below
/// bold (semibold), 3 otherwise (bold). Faces with four fonts pick one by it.
int weightBand(FontWeight weight);

/// A font as a font file describes itself.
struct FontDescriptor {
    std::string name;   // PostScript name, e.g. "Inter-SemiBold"
    std::string family; // e.g. "Inter"
    FontWeight weight = FontWeight::regular;
    bool italic = false;
    int stretch = 100; // width in percent of normal
};

/// The fonts a face draws from: the installed fonts, optionally with font files added.
class FontCollection {
public:
    /// The installed fonts with the readable ones of `paths` added. Each file is read once,
    /// here; an unreadable file contributes nothing.
    static std::shared_ptr<const FontCollection> withFiles(const std::vector<std::string>& paths);
    ~FontCollection();
    FontCollection(const FontCollection&) = delete;
    FontCollection& operator=(const FontCollection&) = delete;

    /// The fonts of the added files, in file order; fonts without a name are left out.
    const std::vector<FontDescriptor>& descriptors() const { return descriptors_; }
    /// The fontconfig configuration that holds them.
    _FcConfig* config() const { return config_; }

private:
    FontCollection() = default;
    _FcConfig* config_ = nullptr;
    std::vector<FontDescriptor> descriptors_;
};

/// Whether an installed font has the family name (fontconfig's comparison: case and spaces
/// ignored). Looked up each time: callers keep the answer.
bool isInstalledFamily(std::string_view family);

struct DisplayFont {
    /// Where the family is looked up; null means the installed fonts.
    std::shared_ptr<const FontCollection> collection;
    std::string family;
    FontWeight weight = FontWeight::regular;
    bool italic = false;
    int stretch = 100;
    double size = 13; // pixels
    /// Digits of equal width (OpenType feature "tnum"), for values that change.
    bool monospacedDigits = false;

    /// An installed family at a size and weight.
    static DisplayFont installed(std::string family, double size, FontWeight weight);
    /// The font a collection's descriptor names, at a size.
    static DisplayFont fromDescriptor(std::shared_ptr<const FontCollection> collection,
                                      const FontDescriptor& descriptor, double size);
    /// The last resort when a face has no font: DejaVu Sans, or what fontconfig puts in its place.
    static DisplayFont system(double size, FontWeight weight);
};

} // namespace korvel
