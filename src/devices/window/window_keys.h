// What one event of the graphics window means: codes for the program's key queue,
// and what the window itself has to do. Pure translation, no window needed, so it
// can be checked against a table of events.
#pragma once
#include "machine/code_page.h"

union SDL_Event;

// What the window does with an event, apart from any keys it delivers.
enum window_action {
    WINDOW_NOTHING,
    WINDOW_SAVE_SCREENSHOT,   // F12
    WINDOW_TOGGLE_RECORDING,  // Shift+F12
    WINDOW_PACE_FASTER,       // Ctrl+F12
    WINDOW_PACE_SLOWER,       // Ctrl+F11
    WINDOW_TOGGLE_FULLSCREEN, // Alt+Enter, Alt+keypad Enter
    WINDOW_REDRAW,            // exposed, resized or moved to another display: show it again
    WINDOW_RENDERER_LOST,     // the renderer lost its textures: make them anew
    WINDOW_CLOSED             // closed by the user (close button, Alt+F4 through the desktop)
};

// One key for the queue: a character code, or a key without a character (delivered
// as 0 and then its scan code).
struct window_key {
    unsigned char code;
    bool scan; // code is a scan code
};

// A text event carries at most 31 bytes of UTF-8, so never more characters than this.
constexpr int WINDOW_MAX_KEYS = 32;

struct window_event_result {
    window_action action;
    int key_count;
    window_key keys[WINDOW_MAX_KEYS];
};

// Translates one event. Characters come from text events only (so the keyboard layout,
// Shift and AltGr count and no key arrives twice); key-down events give Escape, Enter,
// Backspace, Tab, Ctrl+letter (1 to 26) and the keys without a character. The window's
// own keys (F12, Shift+F12, Ctrl+F12, Ctrl+F11, Alt+Enter) give nothing for the program.
void translate_window_event(const SDL_Event *event, window_event_result *result);
