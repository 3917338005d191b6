// Whole runs traced for the pace and recording tests (see traced_run.h).
#include "traced_run.h"

#include "test_device.h"
#include "test_sources.h"

#include "capture/recording.h"
#include "keyboard/keyboard.h"
#include "machine/device.h"
#include "machine/screen.h"
#include "pace/pace.h"
#include "search/search_schedule.h"
#include "search/tour_store.h"
#include "sites/layouts.h"

#include <cstring>
#include <utility>

// Runs the program with fake pace sources and gathers what it does into one traced_run, reached
// through current while run_traced is at work. The clock hook adds a hash of each candidate, the
// fake wait adds its length, and the device copies the framebuffer when it is closed. A test sets
// the hooks before run_traced and calls restore_real_sources after it, since the fake wait stays
// installed and needs current.
uint64_t pace_ns_per_reading;
std::function<void(uint32_t reading)> at_reading;
std::function<void(size_t wait)> at_wait;
bool keeper_waits;

namespace {

uint64_t fake_ns;
traced_run *current;
uint64_t fake_pace_clock() {
    return fake_ns;
}

void fake_pace_wait(uint64_t nanoseconds) {
    current->waits.push_back(nanoseconds);
    fake_ns += nanoseconds;
    if (at_wait) at_wait(current->waits.size());
}

uint64_t hash_of(const uint16_t *row) {
    uint64_t h = 1469598103934665603u;
    // Multiplying by an odd number is reversible modulo 2^64, so two rows that differ at a single
    // site always get different hashes.
    for (unsigned s = 0; s < num_sites; s++) h = (h ^ row[s]) * 1099511628211u;
    return h;
}

void on_reading(uint32_t reading) {
    fake_ns += pace_ns_per_reading;
    if (reading == 2) key_push(' ');
    // The first hash belongs to reading 3, so candidates[i] is the tour tried at reading i + 3.
    if (reading >= 3) current->candidates.push_back(hash_of(trial_next));
    if (at_reading) at_reading(reading);
}

// Off-screen, but it keeps the last graphics screen when graphics mode is left.
bool keeper_open() {
    return true;
}
void keeper_close() {
    current->last_screen.assign(&framebuffer[0][0], &framebuffer[0][0] + sizeof framebuffer);
}
void keeper_present(bool) {
    framebuffer_dirty = false;
}
const graphics_device keeper = {"keeper",       keeper_open, keeper_close,
                                keeper_present, nullptr,     nullptr};

// A key at the closing prompt, the only wait that needs one.
void keeper_wait(int) {
    // Other waits return without a key, so a paused search stays paused until the test pushes one.
    if (grid_text(24).find("Done!") != std::string::npos) key_push('y');
}
const graphics_device waiting_keeper = {"keeper",       keeper_open, keeper_close,
                                        keeper_present, nullptr,     keeper_wait};

void use_keeper(uint32_t reading) {
    on_reading(reading);
    // The device is put in place directly, so keeper_open is not called here.
    if (reading == 2) active_device = keeper_waits ? &waiting_keeper : &keeper;
}

} // namespace

traced_run run_traced(std::vector<std::string> words, uint32_t per_second) {
    traced_run run;
    current = &run;
    reset_test_device();
    // These settings follow the reset, which sets the calendar to 12345 and readings_per_second to
    // 0.
    manual_calendar = 4242;
    readings_per_second = per_second;
    fake_ns = 1000000000;
    source_table traced = sources;
    traced.pace_clock = fake_pace_clock;
    traced.pace_wait = fake_pace_wait;
    swap_sources(traced);
    on_clock_reading = use_keeper;
    run.status = run_program_with(std::move(words));
    on_clock_reading = nullptr;
    run.tour.assign(tour_next, tour_next + num_sites);
    run.readings = clock_readings;
    run.steps = total_steps + steps_since_update;
    run.phase = phase;
    current = nullptr;
    return run;
}

void restore_real_sources() {
    keeper_waits = false;
    at_reading = nullptr;
    at_wait = nullptr;
    pace_ns_per_reading = 0;
    // The copy starts from the table in force, so the manual clocks stay in place and only the
    // pace entries change.
    source_table real_pace = sources;
    real_pace.pace_clock = REAL_SOURCES.pace_clock;
    real_pace.pace_wait = REAL_SOURCES.pace_wait;
    swap_sources(real_pace);
}
