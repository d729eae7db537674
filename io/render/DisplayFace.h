#pragma once
// A font family for the display and how to get a font of it at a size and weight. Another
// face is one more row in the table of predefined faces (DisplayFace.cpp).

#include "io/render/DisplayFont.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

class DisplayFace {
public:
    /// Makes a font of the face at a size in pixels; absent when the face cannot supply one.
    using Make = std::function<std::optional<DisplayFont>(double size, FontWeight weight)>;

    DisplayFace(std::string id, std::string name, double sizeScale, Make make);

    /// A face of an installed family, at any weight; it makes no fonts when the family is not
    /// installed (looked up once, on first use).
    static DisplayFace installed(std::string id, std::string name, std::string family, double sizeScale = 1.0);
    /// A face whose fonts come from font files. The files are read once, here. A font is the
    /// first one in the files whose name is `names[weightBand(weight)]`; none when the band has
    /// no name or no file holds a font of that name.
    static DisplayFace files(std::string id, std::string name, std::vector<std::string> paths,
                             std::vector<std::string> names, double sizeScale = 1.0);

    /// Inter, installed: the default face.
    static const DisplayFace& inter();
    /// Inter from Debian's font files by PostScript name: the same letters, independent of how
    /// fontconfig is set up. The files are read on first use.
    static const DisplayFace& interFiles();
    /// DejaVu Sans, installed: wider, with glyphs for nearly every script.
    static const DisplayFace& dejaVuSans();
    /// The predefined face with this id ("inter", "inter-files", "dejavu"), or absent.
    static const DisplayFace* byID(std::string_view id);
    /// The ids of the predefined faces, in table order.
    static std::vector<std::string_view> ids();

    const std::string& id() const { return id_; }
    const std::string& name() const { return name_; }
    /// The factor applied to every requested size before `make` is asked.
    double sizeScale() const { return sizeScale_; }
    std::optional<DisplayFont> make(double size, FontWeight weight) const;

private:
    std::string id_;
    std::string name_;
    double sizeScale_;
    Make make_;
};

} // namespace korvel
