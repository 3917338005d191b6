// The run sequence: set-up in text mode, the first screen in graphics mode, the
// start prompt, the search, the closing prompt and the return to text mode.
#include "run/run_sequence.h"

#include "capture/recording.h"
#include "devices/device_choice.h"
#include "display/start_prompt.h"
#include "display/statistics_panel.h"
#include "display/tour_drawing.h"
#include "keyboard/escape_poll.h"
#include "keyboard/keyboard.h"
#include "machine/clock.h"
#include "machine/device.h"
#include "machine/screen.h"
#include "pace/pace.h"
#include "run/command_line.h"
#include "run/tour_file.h"
#include "schedule/search_loop.h"
#include "search/nearest_neighbour.h"
#include "search/search_schedule.h"
#include "search/tour_bound.h"
#include "search/tour_store.h"
#include "settings/exit_status.h"
#include "settings/figures.h"
#include "settings/run_settings.h"
#include "sites/distance_matrix.h"
#include "sites/layouts.h"
#include "sites/normalisation.h"
#include "sites/site_file.h"

#include <cstdlib>

void reset_run() {
    reset_run_settings();
    reset_sites();
    reset_site_file();
    reset_distance_matrix();
    reset_tour_store();
    reset_constructions();
    reset_search_schedule();
    escape_pressed = 0;
}

// A file's sites, once the layout letter has passed as for a layout: its count stands
// for N:, and no draw is made, so the search's draws follow the seed as after a grid.
static int place_file_sites(const char *path) {
    if (int status = check_layout_letter(); status != RUN_GOES_ON) return status;
    if (int status = load_site_file(path); status != RUN_GOES_ON) return status;
    if (int status = load_file_coords(); status != RUN_GOES_ON) return status;
    normalise_file_coords();
    return RUN_GOES_ON;
}

static int place_layout_sites() {
    if (int status = make_layout(); status != RUN_GOES_ON) return status;
    if (int status = load_coords(); status != RUN_GOES_ON) return status;
    return normalise_coords();
}

int prepare_run(char layout_letter, uint16_t count, uint16_t seed, const char *sites_path) {
    reset_run();
    layout = layout_letter;
    num_sites = count;
    seed_random(seed);
    int placed = sites_path != nullptr ? place_file_sites(sites_path) : place_layout_sites();
    if (placed != RUN_GOES_ON) return placed;
    // The devices' answers (the terminal's) come back while the distances are built.
    ask_devices_ahead();
    if (int status = build_distance_matrix(); status != RUN_GOES_ON) return status;
    if (escape_pressed) {
        clear_row();
        out_printf("Escape pressed.\n");
        return EXIT_ESCAPE_DURING_DIST;
    }
    double length = nearest_neighbour_tour(0);
    initial_distance = length;
    best_start_length = length;
    current_distance = length;
    copy_tour(shown_next, trial_next);
    copy_tour(tour_next, trial_next);
    current_time = clock_seconds();
    start_time = current_time;
    return RUN_GOES_ON;
}

int start_run(int argc, char **argv) {
    // A run from its command line begins as the program itself does: nothing shown or
    // decided about standard output yet, no key waiting, the calendar not yet started
    // at QUORVANE_SEED and no time paused. So a run begun again in place (the page's
    // Run again) is the run a fresh start makes.
    reset_screen();
    keyboard_reset();
    reset_calendar();
    reset_clock_pause();
    // The words set the settings from their defaults; prepare_run resets the rest.
    if (int status = parse_command_line(argc, argv); status != RUN_GOES_ON) return status;
    const char *sites_path = std::getenv("QUORVANE_SITES");
    if (sites_path != nullptr && *sites_path == '\0') sites_path = nullptr;
    return prepare_run(layout, num_sites, static_cast<uint16_t>(calendar_seconds() & 0xFFFFu),
                       sites_path);
}

void show_first_screen() {
    set_video_mode(MODE_GRAPHICS);
    show_panel();
    show_elapsed();
    show_distances(1);
    draw_tour(1);
}

bool search_when_started() {
    if (!wait_for_start()) return false;
    start_search_clock();
    run_search();
    return true;
}

void judge_final_tour(bool searched) {
    // Worked out only where it is seen or asked for: scripted runs pay nothing.
    const char *tour_path = std::getenv("QUORVANE_TOUR");
    bool write = searched && tour_path != nullptr && *tour_path != '\0';
    bool titled = pace_title_listener != nullptr;
    if (!write && !titled) return;
    tour_assessment assessment;
    assess_tour(&assessment);
    if (titled) {
        char words[96];
        describe_assessment(assessment, words, sizeof words);
        pace_done_words(words);
    }
    if (write) write_tour_files(tour_path, assessment);
}

static void follow_graphics_mode(graphics_mode_event event) {
    if (event == GRAPHICS_MODE_ENTERING) recording_setup();
    if (event == GRAPHICS_MODE_SHOWN)
        pace_setup(active_device != nullptr && active_device != &offscreen_device);
    if (event == GRAPHICS_MODE_LEAVING) recording_stop();
}

void connect_run_hooks() {
    device_chooser = choose_device;
    graphics_mode_hook = follow_graphics_mode;
    presentation_hook = recording_present;
    poll_key_hook = pace_key;
    pace_phase_hook = describe_search_phase;
}

int run_program(int argc, char **argv) {
    connect_run_hooks();
    if (int status = start_run(argc, argv); status != RUN_GOES_ON) return status;
    show_first_screen();
    judge_final_tour(search_when_started());
    pace_done(run_seed);
    print_centred("Done!  Press a key to clear the screen ...", PROMPT_ROW, PROMPT_ATTRIBUTE);
    read_key();
    restore_text_mode(0);
    return EXIT_NORMAL;
}
