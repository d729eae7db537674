/*
 * Checks the way from a model to an encoded frame, and the fonts made on that way. The renderer
 * keeps its last model and frame: an equal model gets the kept frame back, any other is drawn on
 * the canvas and encoded, and drawCount() tells the two apart. Drawing to a PNG uses the same
 * canvas, so it ends the validity of the kept frame. Fonts are kept too, by size, weight and digit
 * style, and a recording face counts how often one is asked for.
 */
#include "core/push/PushDisplayFrame.h"
#include "io/render/DisplayRenderer.h"
#include "tests/io/render/RenderTestSupport.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::inkEverywhere;
using testing::makeRenderer;

ScreenModel titled(std::string header) {
    ScreenModel m;
    m.header = std::move(header);
    return m;
}

TEST(FrameCycle, ADefaultModelGivesAFrameOfBackgroundOnly) {
    auto r = makeRenderer();
    const Bytes& frame = r->render(ScreenModel());
    Bytes black;
    // The expected frame is made by encoding zeroed input, so the test needs no knowledge of what
    // black looks like once encoded.
    PushDisplayFrame::encode(Bytes(PushDisplayFrame::inputBytes, 0), black);
    EXPECT_EQ(frame.size(), PushDisplayFrame::frameBytes);
    EXPECT_EQ(frame, black);
    EXPECT_EQ(inkEverywhere(*r).count, 0);
    // Pixels are four bytes in B, G, R, A order, so alpha is at 3, 7, 11 and so on.
    for (std::size_t i = 3; i < r->pixels().size(); i += 4) ASSERT_EQ(r->pixels()[i], 255) << "opaque";
}

TEST(FrameCycle, EqualModelsAreDrawnOnceAndGiveTheSameFrame) {
    auto r = makeRenderer();
    // Taken as a copy, since render() returns a reference and a later call may rewrite what it
    // refers to. Held as a reference, the frame could end up compared with itself.
    const Bytes first = r->render(titled("Mixer"));
    EXPECT_EQ(r->drawCount(), 1u);
    const Bytes& again = r->render(titled("Mixer"));
    EXPECT_EQ(r->drawCount(), 1u);
    EXPECT_EQ(again, first);
    // Canonically equivalent text is the same text: no new drawing.
    r->render(titled("Caf\u00E9"));
    // One precomposed character against an e with a combining accent: the bytes differ, yet the
    // count stays at the 2 reached by the line before.
    r->render(titled("Cafe\u0301"));
    EXPECT_EQ(r->drawCount(), 2u);
}

TEST(FrameCycle, AnyChangedFieldIsDrawnAndEncodedAgain) {
    auto r = makeRenderer();
    ScreenModel m;
    ScreenModel::Column c;
    c.bar = ScreenModel::Column::Bar::level(0.5);
    m.columns = {c};
    r->render(m);
    m.columns[0].bar = ScreenModel::Column::Bar::level(0.51);
    r->render(m);
    EXPECT_EQ(r->drawCount(), 2u);
    // A not-a-number payload equals nothing, itself included: such a model is always drawn.
    m.columns[0].bar = ScreenModel::Column::Bar::level(std::nan(""));
    // Draws number 3 and 4: the second call passes the very same model and still cannot match the
    // kept one.
    r->render(m);
    r->render(m);
    EXPECT_EQ(r->drawCount(), 4u);
}

TEST(FrameCycle, TheFrameIsTheEncodedPicture) {
    auto r = makeRenderer();
    const Bytes& frame = r->render(titled("Mixer"));
    Bytes expected;
    PushDisplayFrame::encodeBGRA(r->pixels(), expected);
    EXPECT_EQ(frame, expected);
}

TEST(FrameCycle, RenderingToPNGMakesTheNextFrameDrawAgain) {
    auto r = makeRenderer();
    const ScreenModel m = titled("Mixer");
    r->render(m);
    const std::string path = ::testing::TempDir() + "frame-cycle.png";
    EXPECT_TRUE(r->render(titled("Other"), path));
    EXPECT_EQ(r->drawCount(), 2u);
    // The model equals the last one framed, but the canvas now shows the other page. Without a new
    // draw, pixels() and the frame would disagree. The next call finds canvas and model in step
    // again and stays at 3.
    r->render(m);
    EXPECT_EQ(r->drawCount(), 3u);
    r->render(m);
    EXPECT_EQ(r->drawCount(), 3u);
    EXPECT_FALSE(r->render(m, "/nonexistent-folder/x.png"));
}

TEST(FrameCycle, SavingAPNGDoesNotDraw) {
    auto r = makeRenderer();
    r->render(titled("Mixer"));
    // Unlike render() with a path, this writes the picture already on the canvas, so the count
    // stays at 1.
    EXPECT_TRUE(r->savePNG(::testing::TempDir() + "snapshot.png"));
    EXPECT_EQ(r->drawCount(), 1u);
}

// A face that records what the renderer asks it for and makes nothing, so the renderer's
// fallback draws instead.
struct RecordingFace {
    // Shared, because the face is copied into the theme and the renderer: all copies of its
    // closure append to the one list the test reads.
    std::shared_ptr<std::vector<std::pair<double, int>>> requests = std::make_shared<std::vector<std::pair<double, int>>>();

    DisplayFace face(double sizeScale) const {
        // The closure takes its own copy of the pointer instead of capturing this, so it does not
        // depend on the recorder's lifetime.
        auto log = requests;
        return DisplayFace("rec", "Recording", sizeScale, [log](double size, FontWeight weight) -> std::optional<DisplayFont> {
            log->emplace_back(size, static_cast<int>(weight));
            return std::nullopt;
        });
    }
};

TEST(Fonts, AskTheFaceForTheScaledSizeRoundedTiesToEven) {
    struct Case {
        double scale, size, asked;
    };
    // The scale is applied before rounding: 15 × 1.08 = 16.2 gives 16 and 22 × 1.08 = 23.76 gives
    // 24. The ties 8.5 and 9.5 go to the even neighbours 8 and 10, where rounding half up would
    // give 9 and 10.
    const Case cases[] = {{1.08, 15, 16}, {1.0, 8.5, 8}, {1.0, 9.5, 10}, {1.08, 22, 24}, {1.0, 13, 13}};
    for (const Case& c : cases) {
        RecordingFace recorder;
        auto r = makeRenderer(DisplayTheme(recorder.face(c.scale)));
        r->familyFor(c.size, FontWeight::medium);
        ASSERT_EQ(recorder.requests->size(), 1u);
        EXPECT_EQ(recorder.requests->front().first, c.asked) << c.scale << " × " << c.size;
        EXPECT_EQ(recorder.requests->front().second, 500);
    }
}

TEST(Fonts, AreMadeOncePerSizeAndWeight) {
    RecordingFace recorder;
    auto r = makeRenderer(DisplayTheme(recorder.face(1.0)));
    r->familyFor(13, FontWeight::medium);
    r->familyFor(13, FontWeight::medium);
    // The face made nothing, yet it is not asked again: the fallback's result is kept like any
    // other font.
    EXPECT_EQ(recorder.requests->size(), 1u);
    r->familyFor(13, FontWeight::semibold);
    r->familyFor(14, FontWeight::medium);
    EXPECT_EQ(recorder.requests->size(), 3u);
    r->familyFor(13, FontWeight::medium, true); // tabular digits: a font of its own
    r->familyFor(13, FontWeight::medium, true);
    EXPECT_EQ(recorder.requests->size(), 4u);
}

TEST(Fonts, AFaceThatMakesNoFontFallsBackToDejaVuSans) {
    const DisplayFace missing = DisplayFace::files("gone", "Gone", {"/nonexistent/Font.otf"}, {"Font-Regular"}, 1.0);
    auto r = makeRenderer(DisplayTheme(missing));
    EXPECT_EQ(r->familyFor(13, FontWeight::regular), "DejaVu Sans");
    r->render(titled("Still shown"));
    const testing::Ink title = testing::inkIn(*r, {0, 20, 960, 24});
    EXPECT_GT(title.count, 100);
    EXPECT_NEAR(title.minX, 8, 1);
    auto inter = makeRenderer();
    EXPECT_EQ(inter->familyFor(13, FontWeight::regular), "Inter");
    auto files = makeRenderer(DisplayTheme(DisplayFace::interFiles()));
    EXPECT_EQ(files->familyFor(13, FontWeight::bold), "Inter");
}

} // namespace
} // namespace korvel

namespace korvel {
namespace {

TEST(FrameCycle, APageDrawnAgainLooksTheSameAsTheFirstTime) {
    ScreenModel a;
    a.header = "Volume";
    a.headerRight = "Bar 1";
    ScreenModel::Column c;
    c.title = "Kick";
    c.value = "-6.0 dB";
    a.columns = {c};
    ScreenModel b = a;
    b.columns[0].title = "Snare";
    b.headerRight = "Bar 2";

    auto r = testing::makeRenderer();
    r->render(a);
    // Copied out, because the next render draws over the pixels that pixels() shows.
    const std::vector<std::uint8_t> first(r->pixels().begin(), r->pixels().end());
    r->render(b);
    // Guards the checks below: if both pages looked alike, they would pass without proving
    // anything.
    EXPECT_FALSE(std::equal(first.begin(), first.end(), r->pixels().begin()));
    r->render(a);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), r->pixels().begin()));
    r->render(a, ::testing::TempDir() + "again.png"); // and again, reusing every line
    EXPECT_TRUE(std::equal(first.begin(), first.end(), r->pixels().begin()));
}

} // namespace
} // namespace korvel

namespace korvel {
namespace {

TEST(FrameCycle, AMovedRendererKeepsItsFontsAndLastFrame) {
    ScreenModel m;
    m.header = "Volume";
    auto made = testing::makeRenderer();
    const Bytes first = made->render(m);
    DisplayRenderer moved(std::move(*made));
    // Destroys the source first, so that anything in the moved renderer still pointing into the
    // old object would show up in the calls below.
    made.reset();
    EXPECT_EQ(moved.render(m), first);
    // The count moved along and did not rise, so the frame above was the kept one. The changed
    // header after this forces a real draw with the moved fonts and canvas.
    EXPECT_EQ(moved.drawCount(), 1u);
    m.header = "Pan";
    moved.render(m);
    EXPECT_GT(testing::inkEverywhere(moved).count, 0);
}

} // namespace
} // namespace korvel
