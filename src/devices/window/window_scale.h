// The arithmetic of showing the 640 x 350 screen in a window of any size: the
// picture has the 4:3 shape of the monitor it was made for (its pixels are 35:48,
// taller than wide). It is enlarged by whole factors with nearest-neighbour sampling
// into an intermediate picture, which is then scaled smoothly into the largest 4:3
// area of the window, centred, with black bars on the other sides.
#pragma once

// Width and height of the shown picture: the screen at 4:3.
constexpr int SHOWN_WIDTH = 640;
constexpr int SHOWN_HEIGHT = 480;
// Largest whole factor of the intermediate picture on either axis.
constexpr int MAX_SCALE_FACTOR = 6;
// Room left on the desktop around a window of the default size (frame, panels).
constexpr int DESKTOP_MARGIN = 64;

struct window_rect {
    int x, y, w, h;
};

struct window_layout {
    // The intermediate picture is 640 * factor_x by 350 * factor_y pixels.
    int factor_x, factor_y;
    // Where the picture goes in the window's output, in pixels; empty when the window
    // has no area.
    window_rect dest;
};

// The layout for an output of the given size in pixels. The factors are the smallest
// that make the intermediate picture at least as large as the destination on each
// axis (so the smooth step only ever shrinks, by less than one factor), capped at
// MAX_SCALE_FACTOR and at the renderer's largest texture (0: no limit).
window_layout choose_window_layout(int output_w, int output_h, int max_texture_w,
                                   int max_texture_h);

// The window's size when it opens, for a desktop whose usable area is the given size:
// the largest whole multiple of 640 x 480 that leaves DESKTOP_MARGIN free on both
// axes, and never less than 640 x 480.
void choose_default_window_size(int usable_w, int usable_h, int *w, int *h);
