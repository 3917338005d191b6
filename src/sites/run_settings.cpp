// Storage of the run settings, at their defaults until the command line is read.
#include "sites/run_settings.h"

uint16_t num_sites = DEFAULT_SITES;
char layout = DEFAULT_LAYOUT;
uint16_t display_interval = DEFAULT_DISPLAY_INTERVAL;
