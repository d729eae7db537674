// korvel-render-page [--face ID] MODEL.json OUT.png
//
// Draws the screen model in MODEL.json ("-" for standard input) as the Push display would show
// it and writes the picture to OUT.png. Exit status 0 on success, 1 when the model cannot be
// read or the picture cannot be written, 2 for a wrong command line.

#include "core/screen/ScreenModelJSON.h"
#include "io/render/DisplayRenderer.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

int usage() {
    std::cerr << "usage: korvel-render-page [--face ID] MODEL.json OUT.png\n"
                 "faces:";
    for (std::string_view id : korvel::DisplayFace::ids()) std::cerr << ' ' << id;
    std::cerr << '\n';
    return 2;
}

bool readAll(const std::string& path, std::string& text) {
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const korvel::DisplayFace* face = &korvel::DisplayTheme::defaultFace();
    if (args.size() >= 2 && args[0] == "--face") {
        face = korvel::DisplayFace::byID(args[1]);
        if (!face) return usage();
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2) return usage();

    std::string text;
    if (!readAll(args[0], text)) {
        std::cerr << "korvel-render-page: cannot read " << args[0] << '\n';
        return 1;
    }
    const std::optional<korvel::ScreenModel> model = korvel::screenModelFromJSONText(text);
    if (!model) {
        std::cerr << "korvel-render-page: " << args[0] << " is not a screen model\n";
        return 1;
    }
    auto renderer = korvel::DisplayRenderer::make(korvel::DisplayTheme(*face));
    if (!renderer) {
        std::cerr << "korvel-render-page: cannot make a drawing surface\n";
        return 1;
    }
    if (!renderer->render(*model, args[1])) {
        std::cerr << "korvel-render-page: cannot write " << args[1] << '\n';
        return 1;
    }
    return 0;
}
