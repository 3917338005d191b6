// The search schedule with stubbed clock and keyboard reads (stubbed_schedule.cpp).
#pragma once
#include <cstdint>

// What the stubbed clock reads, in whole seconds.
extern uint32_t stub_seconds;
// run_search, reading stub_seconds for the clock and seeing no key.
void run_search_with_stub_reads();
