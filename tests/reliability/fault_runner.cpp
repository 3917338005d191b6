// The program with a hand on its keyboard polls, for the reliability tests: it runs
// exactly as the program does, and in addition tells a test harness each moment of
// the run it reaches and, at a chosen poll of a chosen moment, stops there until the
// harness has done what it wants to the process (a signal, a resize, a closed window,
// a lost display) and says go on. So a fault lands in a moment that lasts a
// millisecond as surely as in one that lasts twenty seconds.
//
// QUORVANE_FAULT=MOMENT:POLL:WRITE_FD:READ_FD
//   MOMENT  build (the distances), drawing (the first tour), prompt (the start
//           prompt), search, closing (the closing prompt)
//   POLL    which poll of that moment to stop at, counted from 1 (0: never stop)
//   The harness reads "moment NAME" lines (the first poll of each moment) and then
//   "paused NAME" from WRITE_FD, and writes one byte to READ_FD to go on.
#include "test_sources.h"

#include "host/terminal.h"
#include "keyboard/keyboard.h"
#include "machine/screen.h"
#include "run/run_sequence.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const char *target_moment = "";
long target_poll;
int write_fd = -1, read_fd = -1;
const char *current = "";
long polls_in_current;

bool row_24_holds(int column, const char *text) {
    return std::memcmp(&text_chars[24][column], text, std::strlen(text)) == 0;
}

// Which moment of the run a poll belongs to, from what the screen shows.
const char *moment_now() {
    if (video_mode == MODE_TEXT) return "build";
    if (row_24_holds(19, "Done!")) return "closing";
    if (row_24_holds(29, "Press Escape to stop.")) return "search";
    if (row_24_holds(28, "Press a key to begin ...")) return "prompt";
    return "drawing";
}

void tell(const char *what, const char *moment) {
    char line[64];
    int length = std::snprintf(line, sizeof line, "%s %s\n", what, moment);
    if (write(write_fd, line, static_cast<size_t>(length)) < 0) {
        // The harness has gone: nothing to tell.
    }
}

void on_poll() {
    const char *moment = moment_now();
    if (std::strcmp(moment, current) != 0) {
        current = moment;
        polls_in_current = 0;
        tell("moment", moment);
    }
    if (++polls_in_current != target_poll || std::strcmp(moment, target_moment) != 0) return;
    // Whatever the harness is about to do must find the program's output written.
    term_flush();
    tell("paused", moment);
    char go;
    while (read(read_fd, &go, 1) < 0 && errno == EINTR) {
    }
}

} // namespace

int main(int argc, char **argv) {
    static char setting[128];
    const char *fault = std::getenv("QUORVANE_FAULT");
    if (fault == nullptr || std::strlen(fault) >= sizeof setting) {
        std::fprintf(stderr, "fault_runner: QUORVANE_FAULT=MOMENT:POLL:WRITE_FD:READ_FD\n");
        return 2;
    }
    std::strcpy(setting, fault);
    char *fields[4] = {};
    char *rest = setting;
    for (char *&field : fields) {
        field = rest;
        char *colon = rest != nullptr ? std::strchr(rest, ':') : nullptr;
        if (colon != nullptr) *colon = '\0';
        rest = colon != nullptr ? colon + 1 : nullptr;
    }
    if (fields[3] == nullptr) {
        std::fprintf(stderr, "fault_runner: QUORVANE_FAULT needs four fields\n");
        return 2;
    }
    target_moment = fields[0];
    target_poll = std::atol(fields[1]);
    write_fd = std::atoi(fields[2]);
    read_fd = std::atoi(fields[3]);
    source_table faulting = sources;
    faulting.keyboard_poll = on_poll;
    swap_sources(faulting);

    terminal_init();
    std::exit(run_program(argc, argv));
}
