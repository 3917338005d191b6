// Scaling arithmetic of the graphics window.
#include "devices/window/window_scale.h"

#include "machine/screen.h"

// The smallest factor for which size * factor covers wanted, within the caps.
static int cover_factor(int size, int wanted, int max_texture) {
    int factor = (wanted + size - 1) / size;
    if (factor > MAX_SCALE_FACTOR) factor = MAX_SCALE_FACTOR;
    if (max_texture > 0)
        while (factor > 1 && size * factor > max_texture) factor--;
    return factor < 1 ? 1 : factor;
}

window_layout choose_window_layout(int output_w, int output_h, int max_texture_w,
                                   int max_texture_h) {
    window_layout layout{};
    if (output_w < 0) output_w = 0;
    if (output_h < 0) output_h = 0;
    int w, h;
    if (output_w * 3 <= output_h * 4) {
        // Narrower than 4:3: full width, bars above and below.
        w = output_w;
        h = (output_w * 3 + 2) / 4;
    } else {
        // Wider: full height, bars left and right.
        h = output_h;
        w = (output_h * 4 + 1) / 3;
    }
    if (w == 0 || h == 0) w = h = 0;
    layout.dest = {(output_w - w) / 2, (output_h - h) / 2, w, h};
    layout.factor_x = cover_factor(SCREEN_WIDTH, w, max_texture_w);
    layout.factor_y = cover_factor(SCREEN_HEIGHT, h, max_texture_h);
    return layout;
}

void choose_default_window_size(int usable_w, int usable_h, int *w, int *h) {
    int across = (usable_w - DESKTOP_MARGIN) / SHOWN_WIDTH;
    int down = (usable_h - DESKTOP_MARGIN) / SHOWN_HEIGHT;
    int factor = across < down ? across : down;
    if (factor < 1) factor = 1;
    *w = SHOWN_WIDTH * factor;
    *h = SHOWN_HEIGHT * factor;
}
