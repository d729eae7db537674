// A page from JSON text, as the page tool and the snapshots read one, drawn by the display
// renderer: any text is read or refused without throwing, any page read is drawn into a frame
// of the display's size, and its JSON form reads back as the same page.

#include "core/screen/ScreenModelJSON.h"
#include "io/render/DisplayRenderer.h"
#include "tests/fuzz/FuzzSupport.h"

#include <string_view>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One renderer for the run, as the display thread keeps one: fonts load once.
    static const std::unique_ptr<DisplayRenderer> renderer = DisplayRenderer::make();
    fuzz::require(renderer != nullptr, "no renderer");

    const std::optional<ScreenModel> model =
        screenModelFromJSONText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!model) return 0;

    const std::string text = toJSONText(*model);
    const std::optional<ScreenModel> again = screenModelFromJSONText(text);
    fuzz::require(again.has_value(), "a page's JSON form that does not read back");
    // Compared as text: NaN, which a page may hold, equals nothing, not even itself.
    fuzz::require(toJSONText(*again) == text, "a page's JSON form that reads back as another page");

    const Bytes& frame = renderer->render(*model);
    fuzz::require(frame.size() == PushDisplayFrame::frameBytes, "a frame of the wrong size");
    return 0;
}
