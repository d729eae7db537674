#include "io/render/DisplayFace.h"

#include <array>
#include <memory>
#include <mutex>

namespace korvel {

DisplayFace::DisplayFace(std::string id, std::string name, double sizeScale, Make make)
    : id_(std::move(id)), name_(std::move(name)), sizeScale_(sizeScale), make_(std::move(make)) {}

std::optional<DisplayFont> DisplayFace::make(double size, FontWeight weight) const {
    return make_ ? make_(size, weight) : std::nullopt;
}

DisplayFace DisplayFace::installed(std::string id, std::string name, std::string family, double sizeScale) {
    struct Lookup {
        std::once_flag once;
        bool present = false;
    };
    auto lookup = std::make_shared<Lookup>();
    return DisplayFace(std::move(id), std::move(name), sizeScale,
                       [lookup, family = std::move(family)](double size, FontWeight weight) -> std::optional<DisplayFont> {
                           std::call_once(lookup->once, [&] { lookup->present = isInstalledFamily(family); });
                           if (!lookup->present) return std::nullopt;
                           return DisplayFont::installed(family, size, weight);
                       });
}

DisplayFace DisplayFace::files(std::string id, std::string name, std::vector<std::string> paths,
                               std::vector<std::string> names, double sizeScale) {
    std::shared_ptr<const FontCollection> collection = FontCollection::withFiles(paths);
    return DisplayFace(std::move(id), std::move(name), sizeScale,
                       [collection, names = std::move(names)](double size, FontWeight weight) -> std::optional<DisplayFont> {
                           const auto band = static_cast<std::size_t>(weightBand(weight));
                           if (band >= names.size()) return std::nullopt;
                           for (const FontDescriptor& d : collection->descriptors())
                               if (d.name == names[band]) return DisplayFont::fromDescriptor(collection, d, size);
                           return std::nullopt;
                       });
}

namespace {

// The predefined faces. A face either names an installed family or lists font files with the
// names of its regular, medium, semibold and bold fonts.
struct FaceEntry {
    std::string_view id;
    std::string_view name;
    double sizeScale;
    std::string_view family;                 // installed family, or empty for a face from files
    std::array<std::string_view, 4> files;   // font files, read in this order
    std::array<std::string_view, 4> names;   // PostScript names, by weight band
};

constexpr std::array<FaceEntry, 3> faceTable{{
    {"inter", "Inter", 1.0, "Inter", {}, {}},
    {"inter-files", "Inter", 1.0, "",
     {"/usr/share/fonts/opentype/inter/Inter-Regular.otf", "/usr/share/fonts/opentype/inter/Inter-Medium.otf",
      "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf", "/usr/share/fonts/opentype/inter/Inter-Bold.otf"},
     {"Inter-Regular", "Inter-Medium", "Inter-SemiBold", "Inter-Bold"}},
    {"dejavu", "DejaVu Sans", 1.0, "DejaVu Sans", {}, {}},
}};

DisplayFace faceFrom(const FaceEntry& e) {
    if (!e.family.empty())
        return DisplayFace::installed(std::string(e.id), std::string(e.name), std::string(e.family), e.sizeScale);
    std::vector<std::string> paths, names;
    for (std::string_view file : e.files) paths.emplace_back(file);
    for (std::string_view n : e.names) names.emplace_back(n);
    return DisplayFace::files(std::string(e.id), std::string(e.name), std::move(paths), std::move(names),
                              e.sizeScale);
}

// Built on first use, so that a face from files reads its files only when someone wants it.
const DisplayFace& predefined(std::size_t index) {
    static std::array<std::once_flag, faceTable.size()> once;
    static std::array<std::unique_ptr<DisplayFace>, faceTable.size()> faces;
    std::call_once(once[index], [index] { faces[index] = std::make_unique<DisplayFace>(faceFrom(faceTable[index])); });
    return *faces[index];
}

} // namespace

const DisplayFace& DisplayFace::inter() { return predefined(0); }
const DisplayFace& DisplayFace::interFiles() { return predefined(1); }
const DisplayFace& DisplayFace::dejaVuSans() { return predefined(2); }

const DisplayFace* DisplayFace::byID(std::string_view id) {
    for (std::size_t i = 0; i < faceTable.size(); ++i)
        if (faceTable[i].id == id) return &predefined(i);
    return nullptr;
}

std::vector<std::string_view> DisplayFace::ids() {
    std::vector<std::string_view> result;
    for (const FaceEntry& e : faceTable) result.push_back(e.id);
    return result;
}

} // namespace korvel
