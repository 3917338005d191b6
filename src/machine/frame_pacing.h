// The pace at which pictures are shown by whatever shows them at its own pace (the
// window, the page's canvas, the terminal device) or takes them (the recorder): a
// picture that is not urgent waits for a gap since the last one, and a costly picture
// widens the gap to a multiple of its cost, so that showing pictures takes at most a
// share of the time and the search runs as fast on a device as off-screen.
// Header-only: the window module links nothing of the program.
#pragma once
#include <cstdint>

// Shortest gap between two pictures that are not urgent: about 60 a second for a
// window, the page and a recording's frames; about 30 for a terminal, which has the
// whole picture to encode and send each time.
constexpr uint64_t FRAME_GAP_MS = 16;
constexpr uint64_t TERMINAL_FRAME_GAP_MS = 33;
// A picture is followed by a gap of at least this many times what it cost to show
// (a software renderer can take 10 ms a picture, a large kitty image several to
// compress), so pictures take no more than about a tenth of the time.
constexpr uint64_t FRAME_COST_SHARE = 10;

struct frame_pacing {
    uint64_t gap_ms;      // FRAME_GAP_MS or TERMINAL_FRAME_GAP_MS
    uint64_t since_ms;    // the gap counts from here (0: at once)
    uint64_t interval_ms; // the gap to the next picture that is not urgent
};

// A pacing that shows its first picture at once.
constexpr frame_pacing frame_pacing_of(uint64_t gap_ms) {
    return {gap_ms, 0, gap_ms};
}

// Whether a picture that is not urgent may be shown now.
inline bool frame_due(const frame_pacing &pacing, uint64_t now_ms) {
    return now_ms - pacing.since_ms >= pacing.interval_ms;
}

// A picture was shown at a cost of cost_ms; the next waits from since_ms.
inline void frame_shown(frame_pacing &pacing, uint64_t since_ms, uint64_t cost_ms) {
    pacing.since_ms = since_ms;
    uint64_t widened = cost_ms * FRAME_COST_SHARE;
    pacing.interval_ms = widened > pacing.gap_ms ? widened : pacing.gap_ms;
}
