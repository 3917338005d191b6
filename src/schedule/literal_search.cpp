// The search over the literal forms of the construction and the moves, on its own so
// that the program, which never runs it, does not carry it.
#include "schedule/search_loop.h"

void run_literal_search() {
    search_loop<literal_form>();
}
