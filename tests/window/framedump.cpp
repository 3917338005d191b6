// Computes the screen of a run at its start prompt in-process, off-screen, and writes
// it as a PNG the way the window's screenshot key does, so the window test can compare
// what a user saved with what the program draws.
//
// usage: quorvane_framedump <calendar-seconds> <words...> <out.png>
#include "devices/window/screenshot.h"
#include "in_process_run.h"
#include "machine/screen.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

static const char *out_path;

// At the start prompt's first poll: the screen as the window shows it there.
static void dump_at_prompt() {
    FILE *out = std::fopen(out_path, "wb");
    if (out == nullptr || !write_framebuffer_png(out, framebuffer) || std::fclose(out) != 0) {
        std::perror(out_path);
        std::exit(1);
    }
    std::exit(0);
}

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <calendar-seconds> <words...> <out.png>\n", argv[0]);
        return 2;
    }
    use_fixed_clocks(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)), 1000);
    go_offscreen();
    out_path = argv[argc - 1];
    at_prompt(28, "Press a key to begin ...", dump_at_prompt);
    run_program_with(std::vector<std::string>(argv + 2, argv + argc - 1));
    std::fprintf(stderr, "%s: the run ended before its start prompt\n", argv[0]);
    return 1;
}
