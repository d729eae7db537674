/*
 * Checks how a face turns a size and a weight into a font, or into nothing. The weight is first
 * reduced to one of four bands, the band picks a font name, and the name is looked up among the
 * fonts read from the given files. Each step that finds nothing must end in an empty result,
 * because the renderer draws with its fallback font on that signal. The tests read Inter from a
 * fixed system folder and need Inter and DejaVu Sans installed.
 */
#include "io/render/DisplayFace.h"
#include "io/render/DisplayTheme.h"
#include "tests/io/render/RenderTestSupport.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

const std::string interFolder = "/usr/share/fonts/opentype/inter/";

TEST(WeightBand, SplitsAtMediumSemiboldAndBold) {
    struct Case {
        int weight;
        int band;
    };
    // The pairs 499/500, 599/600 and 699/700 pin each threshold from both sides, so a comparison
    // that is off by one fails here.
    const Case cases[] = {{100, 0}, {400, 0}, {450, 0}, {499, 0}, {500, 1}, {599, 1},
                          {600, 2}, {699, 2}, {700, 3}, {900, 3}};
    for (const Case& c : cases) EXPECT_EQ(weightBand(FontWeight{c.weight}), c.band) << c.weight;
}

TEST(DisplayTheme, ColoursAStatusByTheThemesOwnColours) {
    const DisplayTheme theme;
    EXPECT_EQ(theme.color(ScreenModel::StatusState::ok), theme.ok);
    EXPECT_EQ(theme.color(ScreenModel::StatusState::warn), theme.warn);
    EXPECT_EQ(theme.color(ScreenModel::StatusState::off), (RGB{92, 96, 104}));
    EXPECT_EQ(theme.face.id(), "inter");
}

TEST(DisplayFaceFiles, PicksTheFontNamedForTheWeightBand) {
    // The names are indexed by band. Three names cover bands 0 to 2, so bold (700, band 3) finds
    // none, although the SemiBold file is loaded.
    const DisplayFace face = DisplayFace::files(
        "test", "Test", {interFolder + "Inter-Regular.otf", interFolder + "Inter-SemiBold.otf"},
        {"Inter-Regular", "Inter-Regular", "Inter-SemiBold"}, 1.0);
    struct Case {
        FontWeight weight;
        std::optional<int> expected; // weight of the font made, or none
    };
    const Case cases[] = {
        {FontWeight::regular, 400},
        {FontWeight{450}, 400},          // between regular and medium: the regular font
        {FontWeight::medium, 400},       // band 1 names Inter-Regular too
        {FontWeight::semibold, 600},
        {FontWeight::bold, std::nullopt}, // no name for band 3
    };
    for (const Case& c : cases) {
        const std::optional<DisplayFont> font = face.make(17, c.weight);
        // Must be an ASSERT: past it, a font that was made implies an expected weight, which the
        // dereference of c.expected below relies on.
        ASSERT_EQ(font.has_value(), c.expected.has_value()) << static_cast<int>(c.weight);
        if (!font) continue;
        EXPECT_EQ(font->family, "Inter");
        EXPECT_EQ(static_cast<int>(font->weight), *c.expected);
        EXPECT_EQ(font->size, 17);
        ASSERT_NE(font->collection, nullptr);
    }
}

// Two ways to fail with the same empty result: the path cannot be read, or the file is read but
// holds no font of that name.
TEST(DisplayFaceFiles, MakesNothingFromMissingFilesOrUnknownNames) {
    const DisplayFace missing =
        DisplayFace::files("gone", "Gone", {"/nonexistent/Font.otf"}, {"Font-Regular"}, 1.0);
    EXPECT_FALSE(missing.make(13, FontWeight::regular));
    const DisplayFace misnamed =
        DisplayFace::files("odd", "Odd", {interFolder + "Inter-Bold.otf"}, {"Inter-Book"}, 1.0);
    EXPECT_FALSE(misnamed.make(13, FontWeight::regular));
}

TEST(DisplayFaceFiles, ReadsEveryFontOfTheFilesInFileOrder) {
    auto collection = FontCollection::withFiles(
        {interFolder + "Inter-Bold.otf", "/nonexistent.ttf", interFolder + "Inter-Regular.otf"});
    // The unreadable path in the middle is skipped without leaving a gap, so index 1 is the third
    // path given.
    ASSERT_EQ(collection->descriptors().size(), 2u);
    EXPECT_EQ(collection->descriptors()[0].name, "Inter-Bold");
    EXPECT_EQ(static_cast<int>(collection->descriptors()[0].weight), 700);
    EXPECT_EQ(collection->descriptors()[1].name, "Inter-Regular");
}

TEST(DisplayFaceInstalled, MakesFontsOnlyOfAnInstalledFamily) {
    EXPECT_TRUE(DisplayFace::inter().make(13, FontWeight::semibold));
    EXPECT_TRUE(DisplayFace::dejaVuSans().make(13, FontWeight::bold));
    EXPECT_FALSE(DisplayFace::installed("x", "X", "No Such Family Anywhere").make(13, FontWeight::regular));
}

TEST(DisplayFace, PredefinedFacesAreFoundByID) {
    for (std::string_view id : DisplayFace::ids()) {
        const DisplayFace* face = DisplayFace::byID(id);
        ASSERT_NE(face, nullptr) << id;
        EXPECT_EQ(face->id(), id);
        EXPECT_TRUE(face->make(13, FontWeight::medium)) << id;
    }
    EXPECT_EQ(DisplayFace::byID("sf"), nullptr);
}

} // namespace
} // namespace korvel
