// Computes the screen of a run at its start prompt in-process, off-screen, and writes
// it as a PNG the way the window's screenshot key does, so the window test can compare
// what a user saved with what the program draws.
//
// usage: quorvane_framedump <calendar-seconds> <words...> <out.png>
#include "display/start_prompt.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/keyboard.h"
#include "platform/screenshot.h"
#include "run/run_sequence.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

static uint32_t calendar_time;

static uint32_t fixed_calendar() {
    return calendar_time;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <calendar-seconds> <words...> <out.png>\n", argv[0]);
        return 2;
    }
    calendar_time = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    calendar_source = fixed_calendar;
    offscreen_only = true;
    keyboard_ignore_stdin();
    std::vector<char *> words;
    static char name[] = "quorvane";
    words.push_back(name);
    for (int i = 2; i < argc - 1; i++) words.push_back(argv[i]);
    words.push_back(nullptr);
    start_run(static_cast<int>(words.size()) - 1, words.data());
    show_first_screen();
    // Escape at the prompt leaves the prompt on the screen and changes nothing else.
    key_push(27);
    wait_for_start();
    FILE *out = std::fopen(argv[argc - 1], "wb");
    if (out == nullptr || !write_framebuffer_png(out, framebuffer) || std::fclose(out) != 0) {
        std::perror(argv[argc - 1]);
        return 1;
    }
    return 0;
}
