// Where the 640 x 350 screen goes in a window of a given output size, through which
// whole-factor enlargement, and how large the window opens on a given desktop.
#include "devices/window/window_scale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct layout_case {
    int output_w, output_h;
    int max_texture; // 0: no limit
    int factor_x, factor_y;
    window_rect dest;
};

TEST(WindowScale, OutputSizesGiveFactorsAndTheCentred43Area) {
    const layout_case cases[] = {
        // 4:3 outputs are filled exactly.
        {640, 480, 0, 1, 2, {0, 0, 640, 480}},
        {1280, 960, 0, 2, 3, {0, 0, 1280, 960}},
        {2560, 1920, 0, 4, 6, {0, 0, 2560, 1920}},
        // Wider than 4:3: bars left and right.
        {1920, 1080, 0, 3, 4, {240, 0, 1440, 1080}},
        {2560, 1440, 0, 3, 5, {320, 0, 1920, 1440}},
        {1000, 480, 0, 1, 2, {180, 0, 640, 480}},
        // Taller: bars above and below.
        {640, 1000, 0, 1, 2, {0, 260, 640, 480}},
        {1280, 1080, 0, 2, 3, {0, 60, 1280, 960}},
        // Odd sizes round to the nearest pixel and stay inside the output.
        {1001, 1000, 0, 2, 3, {0, 124, 1001, 751}},
        {1001, 750, 0, 2, 3, {0, 0, 1000, 750}},
        // 4K fullscreen: the factors stop at their cap (the smooth step then enlarges a
        // little in height).
        {3840, 2160, 0, 5, 6, {480, 0, 2880, 2160}},
        // A renderer whose textures cannot be that large.
        {3840, 2160, 2048, 3, 5, {480, 0, 2880, 2160}},
        // Tiny windows: no enlargement, only the smooth step down.
        {320, 240, 0, 1, 1, {0, 0, 320, 240}},
        {100, 50, 0, 1, 1, {16, 0, 67, 50}},
        {1, 1, 0, 1, 1, {0, 0, 1, 1}},
        // No area at all (minimised): nothing to draw.
        {0, 0, 0, 1, 1, {0, 0, 0, 0}},
        {800, 0, 0, 1, 1, {400, 0, 0, 0}},
    };
    for (const layout_case &c : cases) {
        window_layout got =
            choose_window_layout(c.output_w, c.output_h, c.max_texture, c.max_texture);
        std::string what = std::to_string(c.output_w) + "x" + std::to_string(c.output_h) + " max " +
                           std::to_string(c.max_texture);
        EXPECT_EQ(got.factor_x, c.factor_x) << what;
        EXPECT_EQ(got.factor_y, c.factor_y) << what;
        EXPECT_EQ(got.dest.x, c.dest.x) << what;
        EXPECT_EQ(got.dest.y, c.dest.y) << what;
        EXPECT_EQ(got.dest.w, c.dest.w) << what;
        EXPECT_EQ(got.dest.h, c.dest.h) << what;
    }
}

// Over a sweep of output sizes: the picture is centred, inside the output, touches
// two opposite edges, is 4:3 to within a pixel, and the intermediate picture covers it
// with the smallest factors (where no cap applies).
TEST(WindowScale, EveryOutputSizeGetsAFittingLayout) {
    for (int w = 1; w <= 2000; w += 7) {
        for (int h = 1; h <= 2000; h += 11) {
            window_layout got = choose_window_layout(w, h, 0, 0);
            const window_rect &d = got.dest;
            ASSERT_GE(d.x, 0);
            ASSERT_GE(d.y, 0);
            ASSERT_LE(d.x + d.w, w) << w << "x" << h;
            ASSERT_LE(d.y + d.h, h) << w << "x" << h;
            ASSERT_TRUE(d.w == w || d.h == h) << w << "x" << h;
            ASSERT_LE(w - (d.x + d.w) - d.x, 1) << w << "x" << h;
            ASSERT_LE(h - (d.y + d.h) - d.y, 1) << w << "x" << h;
            ASSERT_LE(std::abs(d.w * 3 - d.h * 4), 2) << w << "x" << h;
            ASSERT_GE(640 * got.factor_x, d.w) << w << "x" << h;
            ASSERT_GE(350 * got.factor_y, d.h) << w << "x" << h;
            if (got.factor_x > 1) {
                ASSERT_LT(640 * (got.factor_x - 1), d.w) << w << "x" << h;
            }
            if (got.factor_y > 1) {
                ASSERT_LT(350 * (got.factor_y - 1), d.h) << w << "x" << h;
            }
        }
    }
}

TEST(WindowScale, DefaultSizeIsTheLargestMultipleThatFitsComfortably) {
    struct {
        int desktop_w, desktop_h, w, h;
    } cases[] = {
        {1920, 1080, 1280, 960}, // full HD
        {1920, 1048, 1280, 960}, // full HD less a top bar
        {1280, 800, 640, 480},   // 960 rows would not fit
        {1366, 768, 640, 480},    {2560, 1440, 1280, 960},
        {1920, 1200, 1280, 960},  {3840, 2160, 2560, 1920}, // 4K
        {5120, 2880, 3200, 2400}, {1024, 1080, 640, 480},   // narrow: the width decides
        {640, 480, 640, 480},                               // never smaller than 640 x 480
        {320, 200, 640, 480},
    };
    for (const auto &c : cases) {
        int w = 0, h = 0;
        choose_default_window_size(c.desktop_w, c.desktop_h, &w, &h);
        EXPECT_EQ(w, c.w) << c.desktop_w << "x" << c.desktop_h;
        EXPECT_EQ(h, c.h) << c.desktop_w << "x" << c.desktop_h;
    }
}

} // namespace
