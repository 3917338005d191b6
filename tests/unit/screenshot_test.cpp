// Screenshots: the framebuffer saved as a paletted PNG, read back with libpng, and the
// numbering that never replaces a file.
#include "devices/window/screenshot.h"
#include "machine/screen.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The EGA colours as a user expects to see them in an image viewer.
const unsigned char EGA_RGB[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// What the tests need from a decoded file, copied out so that it outlives the libpng structures.
// The -1 defaults are no valid colour type or unit, so a field that was never filled stands out.
struct png_image_read {
    png_uint_32 width = 0, height = 0;
    int colour_type = -1;
    std::vector<png_color> palette;
    bool has_phys = false;
    png_uint_32 phys_x = 0, phys_y = 0;
    int phys_unit = -1;
    std::vector<unsigned char> pixels; // one colour index a byte
};

// Returns false if the file cannot be opened or libpng reports an error; the image may then be
// partly filled. The reading order matters: header information first, then the transformation,
// then the rows.
bool read_png(const fs::path &path, png_image_read *image) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this branch releases the reader and the file
    // for a failure in any later call.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    image->width = png_get_image_width(png, info);
    image->height = png_get_image_height(png, info);
    image->colour_type = png_get_color_type(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    // The palette pointer refers to memory owned by the info structure, so the colours are copied
    // before that is destroyed.
    if (png_get_PLTE(png, info, &colours, &count)) image->palette.assign(colours, colours + count);
    int unit = 0;
    // Without the chunk, unit stays 0, which equals PNG_RESOLUTION_UNKNOWN; only has_phys tells
    // the two situations apart.
    image->has_phys = png_get_pHYs(png, info, &image->phys_x, &image->phys_y, &unit) != 0;
    image->phys_unit = unit;
    png_set_packing(png); // indices of fewer bits each to a byte
    // Applies the unpacking to the row size, which must be read after this call. A row of 640
    // pixels then takes 640 bytes, even if the file packs two indices into a byte.
    png_read_update_info(png, info);
    size_t row_bytes = png_get_rowbytes(png, info);
    image->pixels.assign(row_bytes * image->height, 0);
    for (png_uint_32 y = 0; y < image->height; y++)
        png_read_row(png, &image->pixels[y * row_bytes], nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

// Gives each test an empty directory of its own, so numbering starts at 1, and a known picture in
// the global framebuffer.
class Screenshot : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvane-shot-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs the string's own
        // writable buffer.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // Every colour, neighbours differing, so a swapped or shifted pixel shows.
        for (int y = 0; y < SCREEN_HEIGHT; y++)
            for (int x = 0; x < SCREEN_WIDTH; x++)
                framebuffer[y][x] = static_cast<unsigned char>((x + 3 * y + x * y / 5) & 15);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Builds the path a given number should have, padded to four digits: 1 becomes 0001. It
    // creates nothing.
    fs::path shot(int number) {
        char name[32];
        std::snprintf(name, sizeof name, "quorvane-%04d.png", number);
        return dir / name;
    }
};

TEST_F(Screenshot, IsTheExactFramebufferInTheEgaPaletteAt35To48) {
    // The return value is the number used in the file name.
    ASSERT_EQ(save_screenshot(dir.c_str(), framebuffer), 1);
    png_image_read image;
    ASSERT_TRUE(read_png(shot(1), &image));
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 350u);
    EXPECT_EQ(image.colour_type, PNG_COLOR_TYPE_PALETTE);
    // Stops the test here if the size is wrong, because the loop below indexes 16 entries.
    ASSERT_EQ(image.palette.size(), 16u);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(image.palette[i].red, EGA_RGB[i][0]) << "colour " << i;
        EXPECT_EQ(image.palette[i].green, EGA_RGB[i][1]) << "colour " << i;
        EXPECT_EQ(image.palette[i].blue, EGA_RGB[i][2]) << "colour " << i;
    }
    // A pixel is 35 wide to 48 tall: more pixels fit in a unit across than down.
    ASSERT_TRUE(image.has_phys);
    EXPECT_EQ(image.phys_unit, PNG_RESOLUTION_UNKNOWN);
    // Cross-multiplying checks the ratio 48 to 35 without division, and 64 bits keep the products
    // from overflowing. At this shape 640 by 350 pixels appear as 640 x 35 = 22400 to 350 x 48 =
    // 16800, which is 4 to 3.
    EXPECT_EQ(static_cast<uint64_t>(image.phys_x) * 35, static_cast<uint64_t>(image.phys_y) * 48);
    ASSERT_EQ(image.pixels.size(), 640u * 350u);
    // Differences are counted so that a bad picture gives one failure, not up to 224000.
    int wrong = 0;
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++)
            wrong += image.pixels[y * SCREEN_WIDTH + x] != framebuffer[y][x];
    EXPECT_EQ(wrong, 0);
}

TEST_F(Screenshot, TakesTheNextFreeNumberAndNeverReplacesAFile) {
    ASSERT_EQ(save_screenshot(dir.c_str(), framebuffer), 1);
    ASSERT_EQ(save_screenshot(dir.c_str(), framebuffer), 2);
    // Someone else's file in the way.
    std::ofstream(shot(3)) << "not ours";
    // Number 3 is occupied, whatever the file contains, so it is passed over.
    EXPECT_EQ(save_screenshot(dir.c_str(), framebuffer), 4);
    std::ifstream kept(shot(3));
    std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "not ours");
    // A number set free is taken again before the higher ones.
    fs::remove(shot(1));
    EXPECT_EQ(save_screenshot(dir.c_str(), framebuffer), 1);
    // Numbers 1 to 4 are all in use again, so the next free one is 5.
    EXPECT_EQ(save_screenshot(dir.c_str(), framebuffer), 5);
    png_image_read image;
    EXPECT_TRUE(read_png(shot(5), &image));
    EXPECT_EQ(image.width, 640u);
}

TEST_F(Screenshot, FailsWithoutLeavingAFileWhenTheDirectoryIsMissing) {
    // Cleared first, so that ENOENT below can only come from this call.
    errno = 0;
    // Numbers start at 1, which leaves 0 free to mean failure.
    EXPECT_EQ(save_screenshot((dir / "missing").c_str(), framebuffer), 0);
    EXPECT_EQ(errno, ENOENT);
    // Also shows that the missing directory was not created.
    EXPECT_TRUE(fs::is_empty(dir));
}

} // namespace
