// Entry point: the terminal is taken over (and given back on every way out) before
// the run begins. The run returns its status on every way it ends; the process ends
// here, with it, and the exit handlers (the terminal given back, a recording closed)
// run then.
#include "host/terminal.h"
#include "run/run_sequence.h"

#include <cstdlib>

int main(int argc, char **argv) {
    terminal_init();
    std::exit(run_program(argc, argv));
}
