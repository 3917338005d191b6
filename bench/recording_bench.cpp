// The cost of recording, per frame: a tour redrawn in the tour window (the frame of a
// display update) and the elapsed time changing on the panel (the frame of a second),
// each diffed, encoded and written to a file; and, beside them, the check made at every
// attempt of the search when nothing changed. Compare with an iteration of the search
// (search_bench) to see what recording adds, and the pace's count at full speed.
#include "in_process_run.h"

#include "capture/recording.h"
#include "keyboard/keyboard.h"
#include "machine/device.h"
#include "machine/screen.h"
#include "pace/pace.h"
#include "run/run_sequence.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string directory;

void start_recording(benchmark::State &state) {
    connect_run_hooks(); // the recorder takes the pictures as the program's run has it take them
    go_offscreen();
    if (video_mode != MODE_GRAPHICS) set_video_mode(MODE_GRAPHICS);
    char pattern[] = "/tmp/quorvane-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) state.SkipWithError("no temporary directory");
    directory = pattern;
    if (!recording_start_file((directory + "/bench.gif").c_str()))
        state.SkipWithError("recording not started");
}

void stop_recording() {
    recording_stop();
    unlink((directory + "/bench.gif").c_str());
    rmdir(directory.c_str());
}

// Straight lines between a few hundred points of the tour window, as a tour is drawn.
void draw_lines(int seed, int colour) {
    for (int k = 0; k < 240; k++) {
        int r0 = (k * 37 + seed * 11) % 322, c0 = (k * 53 + seed * 7) % 385;
        int r1 = (k * 71 + seed * 13) % 322, c1 = (k * 29 + seed * 5) % 385;
        int steps = std::abs(r1 - r0) > std::abs(c1 - c0) ? std::abs(r1 - r0) : std::abs(c1 - c0);
        for (int s = 0; s <= steps; s++)
            plot_pixel(r0 + (r1 - r0) * s / (steps + 1), c0 + (c1 - c0) * s / (steps + 1), colour);
    }
}

void BM_RecordTourFrame(benchmark::State &state) {
    start_recording(state);
    int seed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        draw_lines(seed, 0); // erase the tour before, draw the next
        draw_lines(++seed, 14);
        state.ResumeTiming();
        screen_present();
    }
    state.counters["frames"] = recording_frames();
    stop_recording();
}
BENCHMARK(BM_RecordTourFrame);

void BM_RecordSecondFrame(benchmark::State &state) {
    start_recording(state);
    int second = 0;
    for (auto _ : state) {
        state.PauseTiming();
        set_cursor(8, 60);
        print_attr(std::to_string(second++ % 100000).c_str(), 7);
        state.ResumeTiming();
        screen_present();
    }
    state.counters["frames"] = recording_frames();
    stop_recording();
}
BENCHMARK(BM_RecordSecondFrame);

// The check at the end of an attempt that changed nothing on the screen.
void BM_RecordingAttemptUnchanged(benchmark::State &state) {
    start_recording(state);
    for (auto _ : state) pace_attempt();
    stop_recording();
}
BENCHMARK(BM_RecordingAttemptUnchanged);

// The same at full speed without a recording: what the hook costs every search.
void BM_PaceAttemptFullSpeed(benchmark::State &state) {
    unsetenv("QUORVANE_PACE");
    pace_setup(false);
    pace_attempt(); // the first attempt notes the start, then the hook is off
    for (auto _ : state) pace_attempt();
    benchmark::DoNotOptimize(pace.attempts);
}
BENCHMARK(BM_PaceAttemptFullSpeed);

} // namespace
