// The page's entry: the web build's one source of its own. The page (web/
// quorvane-page.js) calls page_run for each run it shows, on the same instance: the
// first when the program has loaded, and again for each Run again, in place. A run
// returns its status here on every way it ends, and the run sequence begins each
// one as the program starts (start_run), so a run in place is the run a fresh page
// makes. Nothing here ends the process: a page has no process to end.
#include "host/terminal.h"
#include "machine/screen.h"
#include "run/run_sequence.h"
#include "sites/layouts.h"

#include <cstdlib>
#include <cstring>
#include <emscripten.h>
#include <malloc.h>

// One whole run with these words (argv[0] the program's name, as a command line has
// it) in this environment: the page's settings from its address's fragment, each
// "NAME=VALUE" to set or "NAME" to unset (a page has no environment of its own, and
// each run reads it anew). Returns the run's exit status. What the run showed last
// stays on the canvas.
extern "C" EMSCRIPTEN_KEEPALIVE int page_run(int argc, char **argv, int envc, char **envp) {
    for (int i = 0; i < envc; i++) {
        char *equals = std::strchr(envp[i], '=');
        if (equals == nullptr) {
            unsetenv(envp[i]);
            continue;
        }
        *equals = '\0';
        setenv(envp[i], equals + 1, 1);
    }
    terminal_init();
    int status = run_program(argc, argv);
    screen_present();
    return status;
}

// The seed of the last run set up (the low 16 bits of its calendar second), which
// the page shows when the run is done.
extern "C" EMSCRIPTEN_KEEPALIVE int page_seed() {
    return run_seed;
}

// The heap's figures, for whoever watches the page's memory across runs: its high-
// water mark (the most the allocator ever took from the linear memory) and the bytes
// in use now.
extern "C" EMSCRIPTEN_KEEPALIVE int page_heap_high_water() {
    return static_cast<int>(mallinfo().usmblks);
}
extern "C" EMSCRIPTEN_KEEPALIVE int page_heap_in_use() {
    return static_cast<int>(mallinfo().uordblks);
}
