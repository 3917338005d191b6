// Swapping the program's sources for a test's (test_sources.h).
#include "test_sources.h"

source_table swap_sources(source_table replacement) {
    replacement.clock_is_real = replacement.clock == REAL_SOURCES.clock;
    replacement.recording_clock_signal_safe =
        replacement.recording_clock == REAL_SOURCES.recording_clock;
    source_table previous = sources;
    sources = replacement;
    return previous;
}
