// The program's search: the schedule's loop over the fast forms.
#include "schedule/search_loop.h"

void run_search() {
    search_loop<fast_form>();
}
