// Storage of the run settings, at their defaults until the command line is read.
#include "settings/run_settings.h"

uint16_t num_sites = DEFAULT_SITES;
char layout = DEFAULT_LAYOUT;

void reset_run_settings() {
    num_sites = DEFAULT_SITES;
    layout = DEFAULT_LAYOUT;
}
