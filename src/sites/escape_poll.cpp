// The Escape poll: takes at most one waiting key and says whether it was Escape.
#include "sites/escape_poll.h"

#include "platform/keyboard.h"
#include "pace/pace.h"

int escape_pressed;

static const int ESCAPE = 27;

int poll_escape() {
    if (!key_ready()) return 0;
    int code = read_key();
    pace_key(code); // + and - set the pace of the search
    return code == ESCAPE ? 1 : 0;
}
