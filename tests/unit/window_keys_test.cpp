// The graphics window's events as the program sees them: which DOS codes reach the key
// queue and which events are the window's own. Events are built by hand, as SDL
// delivers them; no window is needed.
#include "devices/window/window_keys.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds SDL events in memory, runs them through translate_window_event and checks the codes and
// the window action that come back. The builders return an event by value, and codes_of flattens
// the translated result into one list of numbers, which the first two tests compare with tables.
// The last test sends the code page's characters through the same path as text and expects their
// own codes in order. The helpers share no state, so the tests can run in any order.
SDL_Event key_down(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod = KMOD_NONE,
                   bool repeat = false) {
    SDL_Event event;
    // SDL_Event is a union, so the whole of it is cleared: whichever member the translation reads,
    // a field the builder does not set is zero and not stack garbage.
    std::memset(&event, 0, sizeof event);
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    // Repeats matter to both tables: a held Escape or Right still gives its code, while a held
    // F12, Ctrl+F11 or Alt+Enter must do nothing.
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = sym;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = mod;
    return event;
}

SDL_Event key_up(SDL_Keycode sym, SDL_Scancode scancode) {
    SDL_Event event = key_down(sym, scancode);
    // Type and state are changed together so that the event agrees with itself; the rest stays as
    // for a first press without modifiers.
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    return event;
}

SDL_Event text(const char *utf8) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_TEXTINPUT;
    // At most 31 bytes are copied, and the zeroed last byte ends the string. Longer text would be
    // cut silently, perhaps inside a character, so callers must keep it short.
    std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
    return event;
}

SDL_Event window_event(Uint8 what) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_WINDOWEVENT;
    // Only the kind of window event is set. The data fields stay zero, so the resized case carries
    // no new size.
    event.window.event = what;
    return event;
}

SDL_Event of_type(Uint32 type) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    // Enough for events that are told apart by their type alone, such as SDL_QUIT or a render
    // reset.
    event.type = type;
    return event;
}

// The codes the program reads, in order: a key without a character is 0 and its scan code.
std::vector<int> codes_of(const SDL_Event &event, window_action *action = nullptr) {
    // Nothing is filled in here before the call, so key_count and action are read just as
    // translate_window_event leaves them, also for events that give no key.
    window_event_result result;
    translate_window_event(&event, &result);
    if (action != nullptr) *action = result.action;
    std::vector<int> codes;
    for (int i = 0; i < result.key_count; i++) {
        // The 0 keeps scan codes apart from characters: F1 becomes {0, 59}, where a bare 59 would
        // be a semicolon.
        if (result.keys[i].scan) codes.push_back(0);
        codes.push_back(result.keys[i].code);
    }
    return codes;
}

// One row: a label for failure messages, the event, and the codes expected from it. An empty list
// means that the event must give no key.
struct key_case {
    const char *what;
    SDL_Event event;
    std::vector<int> codes;
};

using V = std::vector<int>;

TEST(WindowKeys, EventsGiveTheirDosCodes) {
    // The NumLock bit decides what a keypad digit gives on key-down. Keypad 8 gives {0, 72}
    // without it and nothing with it, as the digit then comes as text; Shift turns both cases
    // round.
    const Uint16 num = KMOD_NUM;
    const key_case cases[] = {
        // Characters come from text, in code page 437.
        {"a", text("a"), V{'a'}},
        {"Shift+a gives A as text", text("A"), V{'A'}},
        {"AltGr+q on a German layout", text("@"), V{'@'}},
        {"space", text(" "), V{' '}},
        {"tilde", text("~"), V{'~'}},
        {"e acute", text("\xC3\xA9"), V{130}},
        {"German sharp s", text("\xC3\x9F"), V{225}},
        {"pound sign", text("\xC2\xA3"), V{156}},
        {"no-break space", text("\xC2\xA0"), V{255}},
        {"box drawing", text("\xE2\x95\x94"), V{201}},
        {"several at once", text("o\xC3\xBC!"), V{'o', 129, '!'}},
        {"euro sign has no code", text("\xE2\x82\xAC"), V{}},
        {"emoji has no code", text("\xF0\x9F\x98\x80"), V{}},
        {"broken UTF-8 is dropped", text("\xC3x\xFF"), V{'x'}},
        // Keys with a code of their own.
        {"Escape", key_down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), V{27}},
        {"Enter", key_down(SDLK_RETURN, SDL_SCANCODE_RETURN), V{13}},
        {"keypad Enter", key_down(SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, num), V{13}},
        {"Backspace", key_down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), V{8}},
        {"Tab", key_down(SDLK_TAB, SDL_SCANCODE_TAB), V{9}},
        {"Escape held repeats", key_down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, true), V{27}},
        {"Ctrl+a", key_down(SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL), V{1}},
        {"Ctrl+z", key_down(SDLK_z, SDL_SCANCODE_Z, KMOD_RCTRL), V{26}},
        // Keys without a character: 0, then the scan code.
        {"F1", key_down(SDLK_F1, SDL_SCANCODE_F1), V{0, 59}},
        {"F10", key_down(SDLK_F10, SDL_SCANCODE_F10), V{0, 68}},
        {"F11", key_down(SDLK_F11, SDL_SCANCODE_F11), V{0, 133}},
        {"Up", key_down(SDLK_UP, SDL_SCANCODE_UP), V{0, 72}},
        {"Down", key_down(SDLK_DOWN, SDL_SCANCODE_DOWN), V{0, 80}},
        {"Left", key_down(SDLK_LEFT, SDL_SCANCODE_LEFT), V{0, 75}},
        {"Right", key_down(SDLK_RIGHT, SDL_SCANCODE_RIGHT), V{0, 77}},
        {"Home", key_down(SDLK_HOME, SDL_SCANCODE_HOME), V{0, 71}},
        {"End", key_down(SDLK_END, SDL_SCANCODE_END), V{0, 79}},
        {"PgUp", key_down(SDLK_PAGEUP, SDL_SCANCODE_PAGEUP), V{0, 73}},
        {"PgDn", key_down(SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN), V{0, 81}},
        {"Ins", key_down(SDLK_INSERT, SDL_SCANCODE_INSERT), V{0, 82}},
        {"Del", key_down(SDLK_DELETE, SDL_SCANCODE_DELETE), V{0, 83}},
        {"Right held repeats", key_down(SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, true), V{0, 77}},
        // The keypad with NumLock off is the cursor block.
        {"keypad 8, NumLock off", key_down(SDLK_KP_8, SDL_SCANCODE_KP_8), V{0, 72}},
        {"keypad 2, NumLock off", key_down(SDLK_KP_2, SDL_SCANCODE_KP_2), V{0, 80}},
        {"keypad 4, NumLock off", key_down(SDLK_KP_4, SDL_SCANCODE_KP_4), V{0, 75}},
        {"keypad 6, NumLock off", key_down(SDLK_KP_6, SDL_SCANCODE_KP_6), V{0, 77}},
        {"keypad 7, NumLock off", key_down(SDLK_KP_7, SDL_SCANCODE_KP_7), V{0, 71}},
        {"keypad 1, NumLock off", key_down(SDLK_KP_1, SDL_SCANCODE_KP_1), V{0, 79}},
        {"keypad 9, NumLock off", key_down(SDLK_KP_9, SDL_SCANCODE_KP_9), V{0, 73}},
        {"keypad 3, NumLock off", key_down(SDLK_KP_3, SDL_SCANCODE_KP_3), V{0, 81}},
        {"keypad 0, NumLock off", key_down(SDLK_KP_0, SDL_SCANCODE_KP_0), V{0, 82}},
        {"keypad ., NumLock off", key_down(SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD), V{0, 83}},
        {"keypad 8, NumLock on, Shift", key_down(SDLK_KP_8, SDL_SCANCODE_KP_8, num | KMOD_LSHIFT),
         V{0, 72}},
        // Keys whose character comes as text give nothing on key-down: never twice.
        {"a key-down", key_down(SDLK_a, SDL_SCANCODE_A), V{}},
        {"Shift+a key-down", key_down(SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT), V{}},
        {"AltGr+q key-down", key_down(SDLK_q, SDL_SCANCODE_Q, KMOD_MODE), V{}},
        {"AltGr as Ctrl+Alt", key_down(SDLK_q, SDL_SCANCODE_Q, KMOD_LCTRL | KMOD_RALT), V{}},
        {"keypad 8, NumLock on", key_down(SDLK_KP_8, SDL_SCANCODE_KP_8, num), V{}},
        {"keypad 8, NumLock off, Shift", key_down(SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_LSHIFT), V{}},
        {"keypad 5, NumLock off", key_down(SDLK_KP_5, SDL_SCANCODE_KP_5), V{}},
        {"keypad minus", key_down(SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS), V{}},
        {"keypad star", key_down(SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY), V{}},
        {"Shift alone", key_down(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), V{}},
        {"key released", key_up(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), V{}},
    };
    for (const key_case &c : cases) {
        // Left unset because codes_of writes it through the pointer. The check of the codes must
        // therefore come before the check of the action.
        window_action action;
        EXPECT_EQ(codes_of(c.event, &action), c.codes) << c.what;
        // A key that reaches the program must not also trigger something in the window, so this
        // holds for every row.
        EXPECT_EQ(action, WINDOW_NOTHING) << c.what;
    }
}

// It has no field for codes, since each of these events must give none.
struct action_case {
    const char *what;
    SDL_Event event;
    window_action action;
};

TEST(WindowKeys, WindowsOwnEventsGiveNoKeys) {
    // Modifiers choose between neighbouring meanings: Ctrl wins over Shift on F12, and F11 is the
    // window's only with Ctrl, being {0, 133} in the other table without it.
    const action_case cases[] = {
        {"F12", key_down(SDLK_F12, SDL_SCANCODE_F12), WINDOW_SAVE_SCREENSHOT},
        {"Shift+F12", key_down(SDLK_F12, SDL_SCANCODE_F12, KMOD_LSHIFT), WINDOW_TOGGLE_RECORDING},
        {"Ctrl+F12", key_down(SDLK_F12, SDL_SCANCODE_F12, KMOD_RCTRL), WINDOW_PACE_FASTER},
        {"Ctrl+Shift+F12", key_down(SDLK_F12, SDL_SCANCODE_F12, KMOD_LCTRL | KMOD_LSHIFT),
         WINDOW_PACE_FASTER},
        {"Ctrl+F11", key_down(SDLK_F11, SDL_SCANCODE_F11, KMOD_LCTRL), WINDOW_PACE_SLOWER},
        {"Ctrl+F11 held", key_down(SDLK_F11, SDL_SCANCODE_F11, KMOD_LCTRL, true), WINDOW_NOTHING},
        {"F12 held", key_down(SDLK_F12, SDL_SCANCODE_F12, 0, true), WINDOW_NOTHING},
        {"Alt+Enter", key_down(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT),
         WINDOW_TOGGLE_FULLSCREEN},
        {"Alt+keypad Enter", key_down(SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_RALT | KMOD_NUM),
         WINDOW_TOGGLE_FULLSCREEN},
        {"Alt+Enter held", key_down(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, true),
         WINDOW_NOTHING},
        {"close button", window_event(SDL_WINDOWEVENT_CLOSE), WINDOW_CLOSED},
        {"quit", of_type(SDL_QUIT), WINDOW_CLOSED},
        {"exposed", window_event(SDL_WINDOWEVENT_EXPOSED), WINDOW_REDRAW},
        {"resized", window_event(SDL_WINDOWEVENT_SIZE_CHANGED), WINDOW_REDRAW},
        {"targets reset", of_type(SDL_RENDER_TARGETS_RESET), WINDOW_REDRAW},
        {"device reset", of_type(SDL_RENDER_DEVICE_RESET), WINDOW_RENDERER_LOST},
        {"focus gained", window_event(SDL_WINDOWEVENT_FOCUS_GAINED), WINDOW_NOTHING},
        {"mouse button", of_type(SDL_MOUSEBUTTONDOWN), WINDOW_NOTHING},
    };
    for (const action_case &c : cases) {
        window_action action;
        // Held keys are covered too: a repeated Alt+Enter must not slip through as code 13.
        EXPECT_EQ(codes_of(c.event, &action), V{}) << c.what;
        EXPECT_EQ(action, c.action) << c.what;
    }
}

// Every character of code page 437 from space up can be typed, and comes back as itself.
TEST(WindowKeys, EveryPrintableCodePageCharacterRoundTrips) {
    // Unicode of 128..255 written out independently of the translation table.
    const char *high =
        "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
        "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\xC2\xA0";
    std::string all;
    for (int c = 32; c < 127; c++) all += static_cast<char>(c);
    // The position in the string gives the code: the first character stands for 128 and the
    // no-break space at the end for 255. Changing the order breaks the comparison.
    all += high;
    std::vector<int> got;
    // A text event holds at most 31 bytes: feed the characters a few at a time.
    for (size_t i = 0; i < all.size();) {
        size_t end = i;
        // The limit is tested before a character is added, and the character is then taken whole.
        // A piece of 23 bytes can still gain a three-byte character, which makes 26 and stays
        // under 31.
        while (end < all.size() && end - i < 24) {
            // Steps over the first byte; the inner loop then takes the continuation bytes, those
            // of the form 10xxxxxx, so no character is split between two events.
            end++;
            while (end < all.size() && (static_cast<unsigned char>(all[end]) & 0xC0) == 0x80) end++;
        }
        std::vector<int> part = codes_of(text(all.substr(i, end - i).c_str()));
        got.insert(got.end(), part.begin(), part.end());
        i = end;
    }
    std::vector<int> expected;
    // 127 is skipped here as it is in the input, which leaves 95 codes below 128 and 128 above,
    // 223 in all.
    for (int c = 32; c < 256; c++)
        if (c != 127) expected.push_back(c);
    // Comparing whole lists catches a character that is lost, doubled or out of place as well as a
    // wrong code.
    EXPECT_EQ(got, expected);
}

} // namespace
