// Icon tool: renders the desktop icons from the program's own framebuffer. It
// runs a whole search of a fixed seed in-process, off-screen, with a clock that never
// moves (so no timed refresh can change what is drawn, however slow the machine),
// and resamples the tour window, which holds the working square, into square PNGs, or
// into a C++ header (an output named *.h) that the window module compiles in as the
// window's icon: the same pixels as the PNG of that size. What it draws is committed
// (data/icons/, web/, src/devices/window/window_icon.h), so a build never runs it.
//
// usage: quorvane_make_icon <size> <out.png|out.h> [<size> <out.png|out.h> ...]
#include "in_process_run.h"
#include "test_sources.h"

#include "machine/clock.h"
#include "machine/device.h"
#include "machine/palette.h"
#include "machine/screen.h"
#include "run/run_sequence.h"
#include "schedule/search_loop.h"
#include "search/search_schedule.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

// The run drawn: 2026-01-01 00:00:00 UTC as the seed's calendar second, 30 random sites
// (few enough that the tour still reads at 48 x 48).
static const uint32_t ICON_CALENDAR_SECONDS = 1767225600u;
static char word_sites[] = "N:30";
static char word_layout[] = "L:R";

// The tour window: columns 0 to 384, rows 0 to 321 (the working square).
static const int WINDOW_COLUMNS = 385;
static const int WINDOW_ROWS = 322;

static uint32_t fixed_calendar() {
    return ICON_CALENDAR_SECONDS;
}

static uint32_t frozen_clock() {
    return 0;
}

// What a region of the window shows when it becomes one icon pixel: a site marker
// (yellow) over a line (green) over the background, so a one-pixel line is never lost
// at small sizes, as the terminal's dot patterns never lose one either.
static int rank(unsigned char colour) {
    return colour == 0 ? 0 : colour == 14 ? 2 : 1;
}

static unsigned char region_colour(int row0, int row1, int col0, int col1) {
    unsigned char best = 0;
    for (int r = row0; r < row1; r++)
        for (int c = col0; c < col1; c++)
            if (rank(framebuffer[r][c]) > rank(best)) best = framebuffer[r][c];
    return best;
}

// The icon at size x size, in RGB rows from the top.
static std::vector<unsigned char> render_icon(int size) {
    // A black border of a sixteenth of the size, so markers on the square's edge stay
    // whole and clear of the icon's edge.
    int margin = size / 16, inner = size - 2 * margin;
    std::vector<unsigned char> pixels(static_cast<size_t>(size) * size * 3, 0);
    for (int y = 0; y < inner; y++) {
        int row0 = y * WINDOW_ROWS / inner, row1 = (y + 1) * WINDOW_ROWS / inner;
        if (row1 == row0) row1 = row0 + 1;
        for (int x = 0; x < inner; x++) {
            int col0 = x * WINDOW_COLUMNS / inner, col1 = (x + 1) * WINDOW_COLUMNS / inner;
            if (col1 == col0) col1 = col0 + 1;
            uint32_t rgb = ega_palette[region_colour(row0, row1, col0, col1)];
            unsigned char *out =
                &pixels[(static_cast<size_t>(y + margin) * size + (x + margin)) * 3];
            out[0] = static_cast<unsigned char>(rgb >> 16);
            out[1] = static_cast<unsigned char>(rgb >> 8);
            out[2] = static_cast<unsigned char>(rgb);
        }
    }
    return pixels;
}

static bool write_png(int size, const std::vector<unsigned char> &pixels, const char *path) {
    FILE *file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; y++)
        png_write_row(png, const_cast<png_byte *>(&pixels[static_cast<size_t>(y) * size * 3]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// The header: the size and the RGB bytes, row by row, as constants of the module.
static bool write_header(int size, const std::vector<unsigned char> &pixels, const char *path) {
    FILE *file = std::fopen(path, "w");
    if (file == nullptr) return false;
    std::fprintf(file,
                 "// The window's icon, the desktop icons' picture at %d x %d in RGB rows from\n"
                 "// the top. Drawn by tools/make_icon.cpp and committed (the remake_icons\n"
                 "// target writes it again): do not edit.\n"
                 "#pragma once\n"
                 "static const int WINDOW_ICON_SIZE = %d;\n"
                 "static const unsigned char WINDOW_ICON_RGB[%zu] = {",
                 size, size, size, pixels.size());
    for (size_t i = 0; i < pixels.size(); i++)
        std::fprintf(file, "%s%u,", i % 16 == 0 ? "\n    " : " ", pixels[i]);
    std::fprintf(file, "\n};\n");
    return std::fclose(file) == 0;
}

static bool ends_with(const char *text, const char *end) {
    size_t length = std::strlen(text), end_length = std::strlen(end);
    return length >= end_length && std::strcmp(text + length - end_length, end) == 0;
}

int main(int argc, char **argv) {
    if (argc < 3 || argc % 2 != 1) {
        std::fprintf(stderr, "usage: %s <size> <out.png|out.h> [<size> <out.png|out.h> ...]\n",
                     argv[0]);
        return 2;
    }
    // Nothing of the user's session may change the run: no window, no keys, no pace.
    source_table fixed = sources;
    fixed.calendar = fixed_calendar;
    fixed.clock = frozen_clock;
    swap_sources(fixed);
    go_offscreen();
    unsetenv("QUORVANE_PACE");
    unsetenv("QUORVANE_RECORD");
    // The set-up's messages are the run's, not the build's.
    int null_output = open("/dev/null", O_WRONLY);
    if (null_output >= 0) dup2(null_output, STDOUT_FILENO);

    // The run as the program makes it, with the key at the start prompt already given.
    char *words[] = {argv[0], word_sites, word_layout, nullptr};
    if (start_run(3, words) != RUN_GOES_ON) return 1;
    show_first_screen();
    start_search_clock();
    run_search();

    for (int i = 1; i + 1 < argc; i += 2) {
        int size = std::atoi(argv[i]);
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "%s: size %s is not from 16 to 1024\n", argv[0], argv[i]);
            return 2;
        }
        const char *path = argv[i + 1];
        std::vector<unsigned char> pixels = render_icon(size);
        if (!(ends_with(path, ".h") ? write_header(size, pixels, path)
                                    : write_png(size, pixels, path))) {
            std::perror(path);
            return 1;
        }
    }
    return 0;
}
