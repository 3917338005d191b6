// In-process runs of the program for test tools and tests (in_process_run.h).
#include "in_process_run.h"

#include "test_sources.h"

#include "devices/device_choice.h"
#include "keyboard/keyboard.h"
#include "machine/clock.h"
#include "machine/device.h"
#include "machine/screen.h"
#include "run/run_sequence.h"

#include <cstring>

// Runs the whole program inside a test process by replacing entries of its source table: the clock
// and the calendar become functions over the globals here, and the keyboard poll becomes a watcher
// of the screen. use_fixed_clocks clears the clock hooks, so a caller sets them after it.
// at_prompt copies the table then in force, so clocks already installed stay.
uint32_t manual_seconds;
uint32_t readings_per_second;
uint32_t manual_calendar;
void (*on_clock_reading)(uint32_t reading);
uint32_t clock_readings;
uint32_t (*clock_at)(uint32_t reading);

namespace {

uint32_t manual_clock() {
    uint32_t reading = manual_seconds;
    // Counted before the hooks run, so both get 1 at the first reading. The advance comes after
    // the value is taken: with readings_per_second at 50, reading 50 still returns the old second.
    clock_readings++;
    if (clock_at != nullptr) reading = clock_at(clock_readings);
    if (on_clock_reading != nullptr) on_clock_reading(clock_readings);
    if (readings_per_second != 0 && clock_readings % readings_per_second == 0) manual_seconds++;
    return reading;
}

uint32_t manual_calendar_clock() {
    return manual_calendar;
}

int prompt_column;
const char *prompt_text;
void (*prompt_action)();

void watch_for_prompt() {
    if (prompt_action == nullptr || video_mode != MODE_GRAPHICS) return;
    if (std::memcmp(&text_chars[24][prompt_column], prompt_text, std::strlen(prompt_text)) != 0)
        return;
    void (*action)() = prompt_action;
    // Cleared before the call, so the action runs once and may itself call at_prompt for a later
    // prompt.
    prompt_action = nullptr;
    action();
}

} // namespace

void go_offscreen() {
    offscreen_only = true;
    keyboard_ignore_stdin();
}

void use_chosen_devices() {
    offscreen_only = false;
    device_chooser = choose_device;
}

void use_fixed_clocks(uint32_t calendar, uint32_t seconds) {
    manual_calendar = calendar;
    manual_seconds = seconds;
    readings_per_second = 0;
    on_clock_reading = nullptr;
    clock_readings = 0;
    clock_at = nullptr;
    source_table fixed = sources;
    fixed.calendar = manual_calendar_clock;
    fixed.clock = manual_clock;
    swap_sources(fixed);
}

int run_program_with(std::vector<std::string> words) {
    std::vector<std::vector<char>> storage;
    std::vector<char *> argv;
    words.insert(words.begin(), "quorvane");
    // The range takes in the terminating zero, so each buffer is a writable C string.
    for (const std::string &w : words) storage.emplace_back(w.c_str(), w.c_str() + w.size() + 1);
    for (auto &w : storage) argv.push_back(w.data());
    argv.push_back(nullptr);
    return run_program(static_cast<int>(words.size()), argv.data());
}

void at_prompt(int column, const char *text, void (*action)()) {
    prompt_column = column;
    // Only the pointer is kept: the text must live until the prompt has been seen.
    prompt_text = text;
    prompt_action = action;
    source_table watching = sources;
    watching.keyboard_poll = watch_for_prompt;
    swap_sources(watching);
}
