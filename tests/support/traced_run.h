// Whole runs on the test device for the pace and recording tests: the candidate of
// every iteration, the waits the pace asked for, and the screen as the program left
// graphics mode. The pace's clock is a fake one that only waits (and, if asked, each
// clock reading) move on; the search's own clock is the manual one.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct traced_run {
    int status = -1;
    std::vector<uint64_t> candidates; // a hash of trial_next at each clock reading
    std::vector<uint16_t> tour;       // tour_next at the end
    uint32_t readings = 0;
    uint32_t steps = 0; // total_steps + steps_since_update at the end
    int phase = 0;
    std::vector<uint64_t> waits;            // nanoseconds, in order
    std::vector<unsigned char> last_screen; // framebuffer as graphics mode was left
};

// Nanoseconds the fake pace clock moves on at each reading of the search's clock.
extern uint64_t pace_ns_per_reading;
// Called at each clock reading (after the start key is pushed at reading 2).
extern std::function<void(uint32_t reading)> at_reading;
// Called at each wait the pace asks for, with the number of waits so far.
extern std::function<void(size_t wait)> at_wait;

// When set, the run's device waits for keys of its own, as a window does, so a source
// of keys stays alive (a paused search waits on it); it types a key at the closing
// prompt. Cleared by restore_real_sources.
extern bool keeper_waits;

// Runs the program with the words ("N:30", ...), the calendar 4242 and a start key.
// Environment variables are the caller's to set. readings_per_second as the test device.
traced_run run_traced(std::vector<std::string> words, uint32_t readings_per_second = 50);
// Puts the pace and recording sources back to the real ones.
void restore_real_sources();
