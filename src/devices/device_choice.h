// Which device shows the screen: the choice made each time the program enters a
// mode, the devices it chooses among, and the off-screen device that shows nothing.
// The screen model (machine/screen.cpp) knows none of them by name: it asks
// device_chooser (machine/device.h), which the run points at choose_device
// (connect_run_hooks, run/run_sequence.h).
#pragma once
#include "machine/device.h"

// Where graphics mode goes, from QUORVANE_SCREEN (nullptr when unset; any case):
// "auto" (or unset, or empty) and "window" take a window whenever one can be opened,
// else the terminal; "terminal" takes the terminal even on a desktop, where a kitty or
// sixel terminal then shows the picture itself. Anything else is auto, with *unknown
// set (the caller says so in one line).
enum screen_choice { SCREEN_AUTO, SCREEN_WINDOW, SCREEN_TERMINAL };
screen_choice screen_choice_from(const char *value, bool *unknown);

// The device for a mode, opened: in graphics mode a window, the user's terminal, or
// off-screen, in that order (QUORVANE_SCREEN may leave the window out); in text mode
// none (nullptr: the screen writes to the terminal itself), but for the web page,
// whose canvas shows text mode as well.
const graphics_device *choose_device(int mode);

// Asks ahead what a device will want to know when graphics mode opens, so that the
// answers come back while the run does other work (the distances): the terminal's
// questions (terminal_query_start, terminal/terminal_query.cpp, which defines this),
// when graphics mode may go to it. Safe to call more than once; the device asks
// itself when nobody asked before.
void ask_devices_ahead();

// When set, graphics mode always goes off-screen (in-process tests and tools), and
// the terminal is not asked what it can show.
extern bool offscreen_only;

// Graphics mode held in the model and shown nowhere.
extern const graphics_device offscreen_device;
#ifdef __EMSCRIPTEN__
// The web page's canvas (page/canvas_device.cpp). A page has no terminal: the canvas
// shows text mode as well, so in the web build it is the active device in either mode.
extern const graphics_device canvas_device;
#else
// The window device, when a display is named (DISPLAY or WAYLAND_DISPLAY) and the
// window module loads (window_loader.cpp); nullptr otherwise. The module is loaded
// once and kept; a display named but no module to be had is said once, in one line
// on standard error.
const graphics_device *load_window_device();
#endif
// The user's terminal (terminal/terminal_device.cpp); the web build has none to show
// it on and never links it.
extern const graphics_device terminal_graphics_device;
// Why graphics mode cannot be drawn in the terminal, as one line for the user (standard
// input or output not a terminal, TERM unset or dumb); nullptr when it can.
const char *terminal_unusable();
