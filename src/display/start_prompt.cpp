// The start prompt: up to 20 seconds for a key, Escape declining the search.
#include "display/start_prompt.h"

#include "keyboard/keyboard.h"
#include "machine/clock.h"
#include "machine/screen.h"
#include "settings/figures.h"

#include <cstdint>

// Pause between two looks at a clock that tells only whole seconds (a replaced
// source): short enough that the timeout ends on time. The system's clock says when
// its next second comes, and the wait sleeps until then; a key wakes it at once.
static const int IDLE_POLL_MILLISECONDS = 20;

int wait_for_start() {
    print_centred("Press a key to begin ...", PROMPT_ROW, PROMPT_ATTRIBUTE);
    uint32_t t0 = clock_seconds();
    for (;;) {
        if (key_ready()) {
            if (read_key() == ESCAPE_KEY) return 0;
            break;
        }
        uint32_t t = clock_seconds();
        if (t >= t0 + START_TIMEOUT) break;
        int to_next_second = clock_milliseconds_to_next_second();
        wait_for_input(to_next_second < 0 ? IDLE_POLL_MILLISECONDS : to_next_second);
    }
    print_centred("                           ", PROMPT_ROW, 0);
    print_centred("Press Escape to stop.", PROMPT_ROW, PROMPT_ATTRIBUTE);
    return 1;
}
