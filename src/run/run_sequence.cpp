// The run sequence: set-up in text mode, the first screen in graphics mode, the
// start prompt, the search, the closing prompt and the return to text mode.
#include "run/run_sequence.h"

#include "display/start_prompt.h"
#include "display/statistics_panel.h"
#include "display/tour_drawing.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/terminal_query.h"
#include "run/command_line.h"
#include "search/nearest_neighbour.h"
#include "search/search_schedule.h"
#include "search/tour_store.h"
#include "sites/distance_matrix.h"
#include "sites/layouts.h"
#include "sites/normalisation.h"

#include <cstdlib>

void start_run(int argc, char **argv) {
    if (!parse_command_line(argc, argv)) std::exit(0);
    seed_random(static_cast<uint16_t>(calendar_seconds() & 0xFFFFu));
    make_layout();
    load_coords();
    normalise_coords();
    // The terminal's answers come back while the distances are built.
    terminal_query_start();
    build_distance_matrix();
    if (escape_pressed) {
        clear_row();
        out_printf("Escape pressed.\n");
        std::exit(23);
    }
    double length = nearest_neighbour_tour(0);
    initial_distance = length;
    best_start_length = length;
    current_distance = length;
    copy_tour(shown_next, trial_next);
    copy_tour(tour_next, trial_next);
    current_time = clock_seconds();
    start_time = current_time;
}

void show_first_screen() {
    set_video_mode(MODE_GRAPHICS);
    show_panel();
    show_elapsed();
    show_distances(1);
    draw_tour(1);
}

void search_when_started() {
    if (!wait_for_start()) return;
    start_time = clock_seconds();
    last_update_time = current_time = last_elapsed_time = start_time;
    total_steps = 1;
    steps_since_update = 1;
    run_search();
}

int run_program(int argc, char **argv) {
    start_run(argc, argv);
    show_first_screen();
    search_when_started();
    print_centred("Done!  Press a key to clear the screen ...", 24, 7);
    read_key();
    restore_text_mode(0);
    return 0;
}
