// The cost of one display update of the search (erase the shown tour, draw the new
// one with the panel's distances, and show the result at once) on whichever device
// graphics mode goes to: the window when a display is named, the terminal when
// standard input and output are one, off-screen otherwise. The device's name is the
// benchmark's label. bench/device_figures.py runs it through each device in turn.
#include "in_process_run.h"

#include "devices/device_choice.h"
#include "display/statistics_panel.h"
#include "display/tour_drawing.h"
#include "machine/device.h"
#include "machine/screen.h"
#include "run/run_sequence.h"
#include "search/nearest_neighbour.h"
#include "search/search_schedule.h"
#include "search/tour_store.h"
#include "settings/run_settings.h"
#include "sites/distance_matrix.h"
#include "sites/layouts.h"
#include "sites/normalisation.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Two different tours of the same 240 sites, shown in turn, so that every update
// erases and draws every segment.
uint16_t tours[2][MAX_SITES];

void setup_screen() {
    if (prepare_run('R', 240, 7) != RUN_GOES_ON) std::abort(); // a fault, never a result
    for (uint16_t i = 0; i < 2; i++) {
        best_start_length = nearest_neighbour_tour(static_cast<uint16_t>(i * 119));
        copy_tour(tours[i], trial_next);
    }
    copy_tour(tour_next, tours[0]);
    copy_tour(shown_next, tours[0]);
    use_chosen_devices();
    set_video_mode(MODE_GRAPHICS);
    show_panel();
    show_distances(1);
    draw_tour(1);
    screen_present();
}

void BM_display_update(benchmark::State &state) {
    setup_screen();
    state.SetLabel(active_device->name);
    int next = 1;
    for (auto _ : state) {
        copy_tour(tour_next, tours[next]);
        current_distance = tour_length(TOUR_NEXT);
        show_distances(1);
        draw_tour(0);
        draw_tour(1);
        copy_tour(shown_next, tour_next);
        screen_present();
        next = 1 - next;
    }
    set_video_mode(MODE_TEXT);
}
BENCHMARK(BM_display_update)->Unit(benchmark::kMicrosecond);

} // namespace
