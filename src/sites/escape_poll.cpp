// The Escape poll: takes at most one waiting key and says whether it was Escape.
#include "sites/escape_poll.h"

#include "platform/keyboard.h"

int escape_pressed;

static const int ESCAPE = 27;

int poll_escape() {
    if (!key_ready()) return 0;
    return read_key() == ESCAPE ? 1 : 0;
}
