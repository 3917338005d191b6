// Computes in-process, off-screen, what a run shows when it stops for its last key,
// and writes it as 640 x 350 RGB bytes (the EGA palette applied), so that the page
// test can compare the canvas with the native program pixel for pixel.
//
// The run goes as run_program goes, with the given calendar second and a clock that
// stays at the given second, and the given keys already typed when the start prompt
// appears: to its closing prompt, or to the end of set-up when the run ends there
// (the usage screen, a fatal message). Whatever the screen shows at that moment is
// written: graphics mode as the framebuffer, text mode as the text grid drawn with
// the 8 x 14 font in the cells' colours.
//
// usage: quorvane_closing_frame <calendar-seconds> <clock-seconds> <keys> <out.rgb> [words...]
//        keys: the codes typed at the start prompt, as characters ("e" stands for Escape)
#include "in_process_run.h"
#include "keyboard/keyboard.h"
#include "machine/font.h"
#include "machine/palette.h"
#include "machine/screen.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static const char *out_path;
static const char *keys;

static void put_rgb(std::vector<unsigned char> &rgb, int y, int x, int colour) {
    uint32_t value = ega_palette[colour & 15];
    size_t at = (static_cast<size_t>(y) * SCREEN_WIDTH + x) * 3;
    rgb[at] = static_cast<unsigned char>(value >> 16);
    rgb[at + 1] = static_cast<unsigned char>(value >> 8);
    rgb[at + 2] = static_cast<unsigned char>(value);
}

// Writes the screen as it stands; runs at exit, so a run that ends in set-up is
// written too.
static void write_screen() {
    std::vector<unsigned char> rgb(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 3);
    for (int y = 0; y < SCREEN_HEIGHT; y++) {
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            if (video_mode == MODE_GRAPHICS) {
                put_rgb(rgb, y, x, framebuffer[y][x]);
                continue;
            }
            int row = y / CELL_HEIGHT, column = x / CELL_WIDTH;
            unsigned attribute = text_attrs[row][column];
            bool ink = font_8x14[text_chars[row][column]][y % CELL_HEIGHT] & (0x80u >> (x % 8));
            put_rgb(rgb, y, x, ink ? attribute & 15 : (attribute >> 4) & 7);
        }
    }
    FILE *out = std::fopen(out_path, "wb");
    if (out == nullptr || std::fwrite(rgb.data(), 1, rgb.size(), out) != rgb.size() ||
        std::fclose(out) != 0) {
        std::perror(out_path);
        std::_Exit(1);
    }
}

// The keys are typed when the start prompt appears; the run is over once it waits at
// the closing prompt, and its screen is written as it ends.
static void end_at_closing_prompt() {
    std::exit(0);
}

static void type_keys() {
    for (const char *k = keys; *k != '\0'; k++) key_push(*k == 'e' ? 27 : *k);
    at_prompt(19, "Done!", end_at_closing_prompt);
}

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: %s <calendar-seconds> <clock-seconds> <keys> <out.rgb> [words...]\n",
                     argv[0]);
        return 2;
    }
    use_fixed_clocks(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)),
                     static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    keys = argv[3];
    out_path = argv[4];
    go_offscreen();
    std::atexit(write_screen);
    at_prompt(28, "Press a key to begin ...", type_keys);
    return run_program_with(std::vector<std::string>(argv + 5, argv + argc));
}
