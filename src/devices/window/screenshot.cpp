// The PNG writer of screenshots.
#include "devices/window/screenshot.h"

#include "capture/numbered_file.h"
#include "machine/palette.h"

#include <cerrno>
#include <csetjmp>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

// Pixels per unit on each axis (unit unknown): a pixel is 35 wide to 48 tall, so a
// unit holds 48 pixels across for every 35 down.
static const png_uint_32 PIXELS_PER_UNIT_X = 48;
// Checked on the whole picture: 640 / 48 is 13.33 units across and 350 / 35 is 10 units down,
// which is 4:3.
static const png_uint_32 PIXELS_PER_UNIT_Y = 35;

// The file stays open and is the caller's to flush and close. The static row buffers are shared by
// all calls, so two must not run at once.
bool write_framebuffer_png(FILE *file, const unsigned char (*pixels)[SCREEN_WIDTH]) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Sixteen colours: four bits a pixel, two pixels a byte.
    static png_byte rows[SCREEN_HEIGHT][SCREEN_WIDTH / 2];
    static png_bytep row_pointers[SCREEN_HEIGHT];
    // With no error handler given, libpng reports a failure in the calls below by jumping back
    // here, where its structures are freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, SCREEN_WIDTH, SCREEN_HEIGHT, 4, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (int i = 0; i < 16; i++) {
        // An entry holds red, green and blue from the high byte down, and the cast keeps the low
        // eight bits: 0xAA5500 gives 0xAA, 0x55 and 0.
        colours[i].red = static_cast<png_byte>(ega_palette[i] >> 16);
        colours[i].green = static_cast<png_byte>(ega_palette[i] >> 8);
        colours[i].blue = static_cast<png_byte>(ega_palette[i]);
    }
    png_set_PLTE(png, info, colours, 16);
    png_set_pHYs(png, info, PIXELS_PER_UNIT_X, PIXELS_PER_UNIT_Y, PNG_RESOLUTION_UNKNOWN);
    for (int y = 0; y < SCREEN_HEIGHT; y++) {
        // The left pixel takes the high four bits: colours 14 and 1 make 0xE1.
        for (int x = 0; x < SCREEN_WIDTH; x += 2)
            rows[y][x / 2] =
                static_cast<png_byte>((pixels[y][x] & 15) << 4 | (pixels[y][x + 1] & 15));
        row_pointers[y] = rows[y];
    }
    png_set_rows(png, info, row_pointers);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

int save_screenshot(const char *directory, const unsigned char (*pixels)[SCREEN_WIDTH]) {
    char path[4096];
    int number = 0;
    int fd = create_numbered_file(directory, "png", path, sizeof path, &number);
    if (fd < 0) return 0;
    FILE *file = fdopen(fd, "wb");
    if (file == nullptr) {
        // Closing and unlinking may change errno, which the caller reports.
        int error = errno;
        ::close(fd);
        ::unlink(path);
        errno = error;
        return 0;
    }
    bool written = write_framebuffer_png(file, pixels);
    // Buffered bytes may fail only now, on a full disk for instance.
    if (std::fflush(file) != 0) written = false;
    int error = errno;
    if (std::fclose(file) != 0) written = false;
    if (!written) {
        // A half-written file is not a screenshot.
        ::unlink(path);
        // A failure that left errno at 0 is reported as EIO, so the caller has a reason to show.
        errno = error != 0 ? error : EIO;
        return 0;
    }
    return number;
}
