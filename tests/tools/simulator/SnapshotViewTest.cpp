#include "tools/simulator/SnapshotView.h"

#include <cairo.h>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace korvel::simulator {
namespace {

// The page's shape: 960 × 160, red on the left half, blue on the right.
Picture halves() {
    Picture p{960, 160, {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.pixels.push_back(x < 480 ? RGB{255, 0, 0} : RGB{0, 0, 255});
    return p;
}

TEST(SnapshotView, DownscaleKeepsThePageShapeAndAveragesBoxes) {
    const Picture small = downscale(halves(), 120);
    EXPECT_EQ(small.width, 120);
    EXPECT_EQ(small.height, 20); // 6 : 1, in square half-block pixels
    EXPECT_EQ(small.at(59, 0), (RGB{255, 0, 0}));
    EXPECT_EQ(small.at(60, 19), (RGB{0, 0, 255}));
    // An odd width puts one box across the edge: it gets the average.
    const Picture odd = downscale(halves(), 3);
    EXPECT_EQ(odd.at(1, 0), (RGB{127, 0, 127}));
    EXPECT_EQ(halfBlockRows(small, true).size(), 10u);
    EXPECT_EQ(halfBlockRows(small, false).front().size(), 120u);
}

TEST(SnapshotView, ReadsThePNGOnceAndAgainOnlyWhenItChanges) {
    const auto path =
        (std::filesystem::temp_directory_path() / ("korvel-snapshot-" + std::to_string(getpid()) + ".png"))
            .string();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 960, 160);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 1, 0); // green: red and blue would pass with the channels swapped
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);

    SnapshotView view(path);
    EXPECT_TRUE(view.refresh());
    EXPECT_FALSE(view.refresh());
    const auto rows = view.rows(12, true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find("\x1b[38;2;0;255;0m\x1b[48;2;0;255;0m"), std::string::npos);
    std::filesystem::remove(path);

    SnapshotView missing(path);
    EXPECT_FALSE(missing.refresh());
    EXPECT_EQ(missing.rows(12, false).size(), 1u); // the note that there is no picture yet
}

} // namespace
} // namespace korvel::simulator
