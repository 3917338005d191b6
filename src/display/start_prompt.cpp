// The start prompt: up to 20 seconds for a key, Escape declining the search.
#include "display/start_prompt.h"

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

#include <cstdint>

static const int ESCAPE = 27;
static const uint32_t START_TIMEOUT = 20;
// Pause between two polls of the idle wait: short enough that the timeout ends on
// time, and the wait wakes at once for a key anyway.
static const int IDLE_POLL_MILLISECONDS = 20;

int wait_for_start() {
    print_centred("Press a key to begin ...", 24, 7);
    uint32_t t0 = clock_seconds();
    for (;;) {
        if (key_ready()) {
            if (read_key() == ESCAPE) return 0;
            break;
        }
        uint32_t t = clock_seconds();
        if (t >= t0 + START_TIMEOUT) break;
        wait_for_input(IDLE_POLL_MILLISECONDS);
    }
    print_centred("                           ", 24, 0);
    print_centred("Press Escape to stop.", 24, 7);
    return 1;
}
