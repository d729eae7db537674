#include "io/render/DisplayFont.h"

#include <fontconfig/fontconfig.h>

namespace korvel {

int weightBand(FontWeight weight) {
    const int w = static_cast<int>(weight);
    if (w < static_cast<int>(FontWeight::medium)) return 0;
    if (w < static_cast<int>(FontWeight::semibold)) return 1;
    if (w < static_cast<int>(FontWeight::bold)) return 2;
    return 3;
}

namespace {

std::optional<std::string> stringOf(FcPattern* pattern, const char* object) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value));
}

std::optional<FontDescriptor> descriptorOf(FcPattern* pattern) {
    std::optional<std::string> name = stringOf(pattern, FC_POSTSCRIPT_NAME);
    std::optional<std::string> family = stringOf(pattern, FC_FAMILY);
    if (!name || name->empty() || !family) return std::nullopt;
    FontDescriptor d{*name, *family};
    double weight = 0;
    if (FcPatternGetDouble(pattern, FC_WEIGHT, 0, &weight) == FcResultMatch)
        d.weight = static_cast<FontWeight>(static_cast<int>(FcWeightToOpenTypeDouble(weight)));
    int slant = 0;
    if (FcPatternGetInteger(pattern, FC_SLANT, 0, &slant) == FcResultMatch) d.italic = slant != FC_SLANT_ROMAN;
    double width = 0;
    if (FcPatternGetDouble(pattern, FC_WIDTH, 0, &width) == FcResultMatch) d.stretch = static_cast<int>(width);
    return d;
}

} // namespace

std::shared_ptr<const FontCollection> FontCollection::withFiles(const std::vector<std::string>& paths) {
    std::shared_ptr<FontCollection> collection(new FontCollection);
    // The installed fonts stay in, so that characters the files lack still find a glyph.
    collection->config_ = FcInitLoadConfigAndFonts();
    for (const std::string& path : paths) {
        const auto* file = reinterpret_cast<const FcChar8*>(path.c_str());
        FcFontSet* set = FcFontSetCreate();
        FcFreeTypeQueryAll(file, -1, nullptr, nullptr, set);
        for (int i = 0; i < set->nfont; ++i)
            if (std::optional<FontDescriptor> d = descriptorOf(set->fonts[i])) collection->descriptors_.push_back(*d);
        FcFontSetDestroy(set);
        if (collection->config_) FcConfigAppFontAddFile(collection->config_, file);
    }
    return collection;
}

FontCollection::~FontCollection() {
    if (config_) FcConfigDestroy(config_);
}

bool isInstalledFamily(std::string_view family) {
    const std::string name(family);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

DisplayFont DisplayFont::installed(std::string family, double size, FontWeight weight) {
    DisplayFont font;
    font.family = std::move(family);
    font.size = size;
    font.weight = weight;
    return font;
}

DisplayFont DisplayFont::fromDescriptor(std::shared_ptr<const FontCollection> collection,
                                        const FontDescriptor& descriptor, double size) {
    DisplayFont font;
    font.collection = std::move(collection);
    font.family = descriptor.family;
    font.weight = descriptor.weight;
    font.italic = descriptor.italic;
    font.stretch = descriptor.stretch;
    font.size = size;
    return font;
}

DisplayFont DisplayFont::system(double size, FontWeight weight) { return installed("DejaVu Sans", size, weight); }

} // namespace korvel
