// Translation of the graphics window's events into DOS key codes and window actions.
#include "devices/window/window_keys.h"

#include "keyboard/scan_codes.h"
#include "settings/figures.h"

#include <SDL.h>

// Decodes one UTF-8 character at *text and moves past it; -1 for a malformed one
// (its first byte is skipped).
static long next_code_point(const unsigned char **text) {
    const unsigned char *p = *text;
    unsigned char lead = *p++;
    int extra;
    long code;
    if (lead < 0x80) {
        extra = 0;
        code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        code = lead & 0x07;
    } else {
        *text = p;
        return -1;
    }
    for (int i = 0; i < extra; i++) {
        if ((p[i] & 0xC0) != 0x80) {
            *text = *text + 1;
            return -1;
        }
        code = (code << 6) | (p[i] & 0x3F);
    }
    *text = p + extra;
    return code;
}

static void add_key(window_event_result *result, int code, bool scan) {
    if (result->key_count >= WINDOW_MAX_KEYS) return;
    result->keys[result->key_count].code = static_cast<unsigned char>(code);
    result->keys[result->key_count].scan = scan;
    result->key_count++;
}

// Scan codes of the keypad's keys with NumLock off (the cursor block's); 0 for none.
static int keypad_scan_code(SDL_Scancode key) {
    switch (key) {
    case SDL_SCANCODE_KP_7:
        return SCAN_HOME;
    case SDL_SCANCODE_KP_8:
        return SCAN_UP;
    case SDL_SCANCODE_KP_9:
        return SCAN_PAGE_UP;
    case SDL_SCANCODE_KP_4:
        return SCAN_LEFT;
    case SDL_SCANCODE_KP_6:
        return SCAN_RIGHT;
    case SDL_SCANCODE_KP_1:
        return SCAN_END;
    case SDL_SCANCODE_KP_2:
        return SCAN_DOWN;
    case SDL_SCANCODE_KP_3:
        return SCAN_PAGE_DOWN;
    case SDL_SCANCODE_KP_0:
        return SCAN_INSERT;
    case SDL_SCANCODE_KP_PERIOD:
        return SCAN_DELETE;
    default:
        return 0;
    }
}

// Scan codes of the keys without a character; 0 for the others.
static int scan_code(SDL_Keycode key) {
    if (key >= SDLK_F1 && key <= SDLK_F10) return SCAN_F1 + static_cast<int>(key - SDLK_F1);
    switch (key) {
    case SDLK_F11:
        return SCAN_F11;
    case SDLK_HOME:
        return SCAN_HOME;
    case SDLK_UP:
        return SCAN_UP;
    case SDLK_PAGEUP:
        return SCAN_PAGE_UP;
    case SDLK_LEFT:
        return SCAN_LEFT;
    case SDLK_RIGHT:
        return SCAN_RIGHT;
    case SDLK_END:
        return SCAN_END;
    case SDLK_DOWN:
        return SCAN_DOWN;
    case SDLK_PAGEDOWN:
        return SCAN_PAGE_DOWN;
    case SDLK_INSERT:
        return SCAN_INSERT;
    case SDLK_DELETE:
        return SCAN_DELETE;
    default:
        return 0;
    }
}

// The window's own function keys: F12 a screenshot, Shift+F12 a recording on or off,
// Ctrl+F12 and Ctrl+F11 the pace up and down (as emulators have them). F11 alone is a
// key for the program.
static window_action window_own_key(SDL_Keycode sym, Uint16 mod) {
    if (sym == SDLK_F12 && (mod & KMOD_CTRL)) return WINDOW_PACE_FASTER;
    if (sym == SDLK_F11 && (mod & KMOD_CTRL)) return WINDOW_PACE_SLOWER;
    if (sym == SDLK_F12 && (mod & KMOD_SHIFT)) return WINDOW_TOGGLE_RECORDING;
    if (sym == SDLK_F12) return WINDOW_SAVE_SCREENSHOT;
    return WINDOW_NOTHING;
}

static void translate_key_down(const SDL_KeyboardEvent &key, window_event_result *result) {
    SDL_Keycode sym = key.keysym.sym;
    Uint16 mod = key.keysym.mod;
    bool enter =
        sym == SDLK_RETURN || sym == SDLK_KP_ENTER || key.keysym.scancode == SDL_SCANCODE_KP_ENTER;
    // The window's own keys; held down they do not repeat their action.
    window_action own = window_own_key(sym, mod);
    if (own != WINDOW_NOTHING) {
        if (!key.repeat) result->action = own;
        return;
    }
    if (enter && (mod & KMOD_ALT)) {
        if (!key.repeat) result->action = WINDOW_TOGGLE_FULLSCREEN;
        return;
    }
    if (enter) return add_key(result, 13, false);
    // The keypad: with NumLock in effect (NumLock on, or off with Shift held) its digits
    // come as text; otherwise it is the cursor block.
    int keypad = keypad_scan_code(key.keysym.scancode);
    if (keypad != 0) {
        bool num_lock = ((mod & KMOD_NUM) != 0) != ((mod & KMOD_SHIFT) != 0);
        if (!num_lock) add_key(result, keypad, true);
        return;
    }
    switch (sym) {
    case SDLK_ESCAPE:
        return add_key(result, ESCAPE_KEY, false);
    case SDLK_BACKSPACE:
        return add_key(result, 8, false);
    case SDLK_TAB:
        return add_key(result, 9, false);
    default:
        break;
    }
    // Ctrl+letter gives its control code, as at the DOS console. No text event comes
    // for it (control characters are never text). With Alt held as well it is AltGr on
    // some systems, whose text comes as a text event.
    if (sym >= SDLK_a && sym <= SDLK_z && (mod & KMOD_CTRL) && !(mod & (KMOD_ALT | KMOD_MODE)))
        return add_key(result, 1 + static_cast<int>(sym - SDLK_a), false);
    int scan = scan_code(sym);
    if (scan != 0) add_key(result, scan, true);
}

static void translate_text(const char *text, window_event_result *result) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + SDL_strlen(text);
    while (p < end) {
        long code_point = next_code_point(&p);
        int code = code_point < 0 ? -1 : cp437_from_unicode(static_cast<uint32_t>(code_point));
        if (code >= 0) add_key(result, code, false);
    }
}

void translate_window_event(const SDL_Event *event, window_event_result *result) {
    result->action = WINDOW_NOTHING;
    result->key_count = 0;
    switch (event->type) {
    case SDL_KEYDOWN:
        translate_key_down(event->key, result);
        break;
    case SDL_TEXTINPUT:
        translate_text(event->text.text, result);
        break;
    case SDL_QUIT:
        result->action = WINDOW_CLOSED;
        break;
    case SDL_WINDOWEVENT:
        switch (event->window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            result->action = WINDOW_CLOSED;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            result->action = WINDOW_REDRAW;
            break;
        default:
            break;
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
        result->action = WINDOW_REDRAW;
        break;
    case SDL_RENDER_DEVICE_RESET:
        result->action = WINDOW_RENDERER_LOST;
        break;
    default:
        break;
    }
}
