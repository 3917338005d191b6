// The search schedule built a second time, with its clock and keyboard reads replaced
// by trivial inline stubs (the clock stands still, no key is ever waiting): the
// benchmarks set its whole search beside the real one to show what the reads cost.
#include "platform/clock.h"
#include "search/nearest_neighbour.h"
#include "search/reinsertion.h"
#include "search/reversal.h"
#include "search/search_display.h"
#include "search/search_schedule.h"
#include "search/tour_store.h"
#include "sites/escape_poll.h"
#include "sites/layouts.h"
#include "sites/run_settings.h"

#include "stubbed_schedule.h"

uint32_t stub_seconds;

namespace {
inline uint32_t stub_clock_seconds() {
    return stub_seconds;
}
inline int stub_poll_escape() {
    return 0;
}
} // namespace

#define clock_seconds stub_clock_seconds
#define poll_escape stub_poll_escape
#define run_search run_search_with_stub_reads
#include "search/search_schedule.cpp"
