// The handshake between the program and its window module (quorvane-window.so), the
// one piece of the program that needs SDL2 and libpng. The module is opened at run
// time only when a display is named, so a run on a terminal or a pipe never loads
// those libraries, and a machine without them still runs the program.
//
// The module links nothing of the program: everything with state that it reads or
// feeds (the framebuffer, the key queue, the clock) it reaches through the table the
// program hands to its one entry point. The constant tables it needs (code page 437,
// the palette) it carries in its own copy.
#pragma once
#include "machine/device.h"
#include "machine/screen.h"

#include <cstddef>
#include <cstdint>

// Raised whenever the table below changes shape or meaning, so a module of another
// build is refused rather than misread.
constexpr int WINDOW_MODULE_VERSION = 4;

// The module's file name, looked for beside the executable (the build tree) and in
// ../lib/quorvane/ from it (an installed or unpacked package).
#define WINDOW_MODULE_FILE "quorvane-window.so"
// Its entry point: window_module_entry.
#define WINDOW_MODULE_ENTRY "quorvane_window_module"

struct window_host {
    int version;                                // WINDOW_MODULE_VERSION of the program
    size_t size;                                // sizeof(window_host) of the program
    unsigned char (*framebuffer)[SCREEN_WIDTH]; // the screen model's framebuffer rows
    bool *framebuffer_dirty;                    // set on change; the device clears it
    uint64_t (*clock_milliseconds)();           // the program's monotonic clock
    void (*key_push)(int code);                 // a character code into the key queue
    void (*key_push_scan)(int scan_code);       // a key without a character
    void (*key_request_quit)();                 // the window was closed
    int (*key_input_fd)();      // where else keys come from (-1: nowhere), for the wait
    void (*pace_faster)();      // Ctrl+F12
    void (*pace_slower)();      // Ctrl+F11
    void (*recording_toggle)(); // Shift+F12
    void (*pace_title)(char *buffer, size_t size); // the title with the pace
    void (**pace_title_listener)();                // set to the window's while it is open
    // A line for standard error ("quorvane: " and the text), held back while the
    // terminal shows graphics mode: a window that cannot open says why through it.
    void (*warn)(const char *format, ...);
};

// Returns the window device, which keeps the table for the rest of the run; nullptr
// when the table is not the one this module was built for.
extern "C" typedef const graphics_device *window_module_entry(const window_host *host);
