// Graphics devices: where graphics mode 0x10 is shown. One is chosen each time the
// program enters graphics mode, in this order: a window, the user's terminal, and
// off-screen (nothing shown). Every device shows the one screen model of screen.h.
#pragma once

struct graphics_device {
    const char *name;
    // Starts showing graphics mode; false when this device cannot (try the next one).
    bool (*open)();
    // Stops showing it: back to text mode.
    void (*close)();
    // Shows what changed in the screen model. urgent: the program is about to wait for
    // a key, so show it now; otherwise the device keeps its own pace and may skip.
    void (*present)(bool urgent);
    // Moves pending input events into the key queue; nullptr when the device has no
    // input of its own.
    void (*pump)();
    // Blocks up to the given milliseconds for an input event of the device's own and
    // moves it into the key queue; nullptr when the device has no input of its own.
    // It returns early, too, when key_input_fd() (keyboard.h) has bytes to read: the
    // user may type in the terminal while a window is shown.
    void (*wait)(int milliseconds);
};

// Where graphics mode goes, from QUORVANE_SCREEN (nullptr when unset; any case):
// "auto" (or unset, or empty) and "window" take a window whenever one can be opened,
// else the terminal; "terminal" takes the terminal even on a desktop, where a kitty or
// sixel terminal then shows the picture itself. Anything else is auto, with *unknown
// set (the caller says so in one line).
enum screen_choice { SCREEN_AUTO, SCREEN_WINDOW, SCREEN_TERMINAL };
screen_choice screen_choice_from(const char *value, bool *unknown);

// The window device, when a display is named (DISPLAY or WAYLAND_DISPLAY) and the
// window module loads (window_loader.cpp); nullptr otherwise. The module is loaded
// once and kept; a display named but no module to be had is said once, in one line
// on standard error.
const graphics_device *load_window_device();
extern const graphics_device terminal_graphics_device;
extern const graphics_device offscreen_device;
#ifdef __EMSCRIPTEN__
// The web page's canvas (canvas_device.cpp). A page has no terminal: the canvas shows
// text mode as well, so in the web build it is the active device in either mode.
extern const graphics_device canvas_device;
#endif

// The device showing graphics mode; nullptr in text mode (the web build: the canvas
// in either mode).
extern const graphics_device *active_device;
// When set, graphics mode always goes off-screen (in-process tests).
extern bool offscreen_only;
