// The choice of device for each mode (device_choice.h) and the off-screen device.
#include "devices/device_choice.h"

#include "host/terminal.h"
#include "host/warnings.h"
#include "machine/screen.h"

#include <cstdlib>
#include <strings.h>

// Tries the candidates in order of preference and returns the first whose open succeeds, so the
// caller gets a device already open; off-screen, whose open cannot fail, ends every graphics path.
bool offscreen_only;

screen_choice screen_choice_from(const char *value, bool *unknown) {
    *unknown = false;
    if (value == nullptr || *value == '\0' || strcasecmp(value, "auto") == 0) return SCREEN_AUTO;
    if (strcasecmp(value, "window") == 0) return SCREEN_WINDOW;
    if (strcasecmp(value, "terminal") == 0) return SCREEN_TERMINAL;
    *unknown = true;
    return SCREEN_AUTO;
}

#ifdef __EMSCRIPTEN__
const graphics_device *choose_device(int mode) {
    if (!offscreen_only && canvas_device.open()) return &canvas_device;
    if (mode != MODE_GRAPHICS) return nullptr;
    offscreen_device.open();
    return &offscreen_device;
}
#else
const graphics_device *choose_device(int mode) {
    if (mode != MODE_GRAPHICS) return nullptr;
    if (!offscreen_only) {
        const char *value = std::getenv("QUORVANE_SCREEN");
        bool unknown;
        screen_choice choice = screen_choice_from(value, &unknown);
        static bool complained;
        if (unknown && !complained) {
            complained = true;
            warn("QUORVANE_SCREEN=%s: not one of auto, window, terminal; choosing as auto", value);
        }
        // The window module (and SDL with it) is not even loaded when the terminal is
        // asked for.
        const graphics_device *window = choice == SCREEN_TERMINAL ? nullptr : load_window_device();
        if (window != nullptr && window->open()) return window;
        if (terminal_graphics_device.open()) return &terminal_graphics_device;
        // A person at a terminal (standard error is one) hears why nothing is drawn;
        // a script whose standard error goes to a file or a pipe hears nothing new.
        static bool explained;
        const char *reason = terminal_unusable();
        if (reason != nullptr && !explained && stderr_is_tty()) {
            explained = true;
            warn("%s", reason);
        }
    }
    offscreen_device.open();
    return &offscreen_device;
}
#endif

static bool offscreen_open() {
    return true;
}
static void offscreen_close() {}
static void offscreen_present(bool) {
    // Nothing is drawn, but the change counts as presented, as in canvas_device's show_now.
    framebuffer_dirty = false;
}

// The nulls are the pump and wait slots: no events arrive here.
const graphics_device offscreen_device = {"off-screen",      offscreen_open, offscreen_close,
                                          offscreen_present, nullptr,        nullptr};
