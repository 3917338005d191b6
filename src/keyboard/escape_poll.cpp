// The Escape poll: takes at most one waiting key and says whether it was Escape.
#include "keyboard/escape_poll.h"

#include "keyboard/keyboard.h"
#include "settings/figures.h"

int escape_pressed;
void (*poll_key_hook)(int code);

int poll_escape() {
    if (!key_ready()) return 0;
    int code = read_key();
    if (poll_key_hook != nullptr) poll_key_hook(code);
    return code == ESCAPE_KEY ? 1 : 0;
}
