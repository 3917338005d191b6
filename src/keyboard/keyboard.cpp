// Keyboard services: the one queue of DOS key codes and the sources that fill it.
//
// Sources: standard input (a terminal in raw mode, or the bytes of a pipe or file,
// both through the key decoder), the graphics device's own events (a window's key
// presses), and tests (key_push). The program polls key_ready between steps of
// work, millions of times a second during a search, so key_ready answers from the
// queue and looks at the sources at most once a millisecond; reading the clock for
// that is a read of the coarse clock in the vDSO, not a system call, and during a
// search it is the reading the search has just made for its seconds. read_key and
// wait_for_input block in poll() or in the device's own wait, never in a spin. The
// terminal's answers to questions (terminal_query.h) come in among the keys; the
// decoder hands them to terminal_reply_hook instead.
#include "keyboard/keyboard.h"

#include "host/terminal.h"
#include "keyboard/key_decoder.h"
#include "machine/clock.h"
#include "machine/device.h"
#include "machine/screen.h"
#include "machine/sources.h"
#include "settings/figures.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int QUEUE_CAPACITY = 1024;
// Marks a code in the queue that came from a pipe or a file on standard input: nobody
// typed it (key_last_typed).
constexpr int KEY_NOT_TYPED = 0x100;
// The longest a blocked wait lasts before a device with input but no wait of its own
// is pumped again.
constexpr int DEVICE_WAIT_SLICE_MS = 10;
// The longest one blocking poll lasts; the wait then looks round and goes on.
constexpr int BLOCK_SLICE_MS = 1000;
// While the terminal is the shell's, how often a wait looks whether it is the
// program's again (a fg that sends no SIGCONT).
constexpr int AWAY_SLICE_MS = 100;

// The queue and what goes with it: every value keyboard_reset starts afresh (keys = {}).
struct key_queue_state {
    // First what key_ready reads on every call, together.
    int count;                 // codes waiting
    bool quit_requested;       // a source asked the program to stop (a window closed)
    uint64_t last_refill_ms;   // when key_ready last looked at the sources
    int head;                  // where the first waiting code stands in codes
    bool last_typed;           // the code read_key returned last came from a person
    uint64_t replies_until;    // keyboard_expect_replies_until
    int codes[QUEUE_CAPACITY]; // key codes in the order typed, from head on
    key_decoder decoder;       // bytes of standard input to key codes (set up by decoder_init)
};
key_queue_state keys{};

// What the sources are, for the whole process: standard input once at its end stays
// there, and the terminal is taken once. No reset touches these.
struct key_input_state {
    bool started;             // the decoder is set up and the terminal taken
    bool stdin_ignored;       // keyboard_ignore_stdin: standard input is not a source
    bool stdin_finished;      // end of file, closed or failed: never read again
    bool typeahead_taken;     // the bytes waiting before the first read have been read
    int terminal_events_seen; // terminal_events as last acted on
};
key_input_state intake{};

void push_marked(int code) {
    if (keys.count == QUEUE_CAPACITY) return; // full: the newest key is lost
    keys.codes[(keys.head + keys.count) % QUEUE_CAPACITY] = code;
    keys.count++;
}

// Bytes of standard input are typed only when it is a terminal.
void decoded(int code, void *) {
    push_marked((code & 0xFF) | (stdin_is_tty() ? 0 : KEY_NOT_TYPED));
}

void replied(const unsigned char *sequence, int length, void *) {
    if (terminal_reply_hook != nullptr) terminal_reply_hook(sequence, length);
}

void decoder_init() {
    key_decoder_init(&keys.decoder, decoded, nullptr);
    keys.decoder.reply = replied;
}

void start() {
    if (intake.started) return;
    intake.started = true;
#ifdef __EMSCRIPTEN__
    // A page has no standard input to type into (reading it would open the browser's
    // prompt dialog): its keys come from the canvas device.
    intake.stdin_ignored = true;
#endif
    decoder_init();
    if (!intake.stdin_ignored) terminal_init();
}

bool stdin_live() {
    return !intake.stdin_ignored && !intake.stdin_finished;
}

// Whether standard input is a terminal that is not the program's now (given back,
// in the background): a read would stop the program, or fail.
bool stdin_away() {
    return stdin_is_tty() && !terminal_is_ours();
}

bool device_has_input() {
    return active_device != nullptr &&
           (active_device->wait != nullptr || active_device->pump != nullptr);
}

// Whether any source could still deliver a key.
bool sources_alive() {
    return stdin_live() || device_has_input();
}

void finish_stdin() {
    intake.stdin_finished = true;
    key_decoder_end(&keys.decoder);
}

// Reads what standard input holds now, without waiting: first what the terminal sent
// on the way to a suspend (its owed answers), as if it came now.
void read_stdin(uint64_t now_ms) {
    if (!stdin_live() || stdin_away()) return;
    for (int round = 0; round < 8; round++) {
        // A byte gives at most two codes (three after a waiting Escape). Bytes there is
        // no room for stay in the pipe or terminal until there is: none is lost.
        size_t wanted = static_cast<size_t>(std::max(0, (QUEUE_CAPACITY - keys.count - 1) / 2));
        unsigned char bytes[512];
        wanted = std::min(wanted, sizeof bytes);
        if (wanted == 0) return;
        if (size_t early = terminal_take_early_input(bytes, wanted); early > 0) {
            key_decoder_feed(&keys.decoder, bytes, early, now_ms);
            continue;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&input, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (ready > 0 && (input.revents & POLLNVAL))) {
            finish_stdin(); // closed, or not something to read from
            return;
        }
        if (ready == 0) return;
        ssize_t got = read(STDIN_FILENO, bytes, wanted);
        if (got > 0) {
            key_decoder_feed(&keys.decoder, bytes, static_cast<size_t>(got), now_ms);
            // Keys typed before the program looked were typed long ago: an Escape at
            // their end is the Escape key, not the start of a sequence still coming.
            if (!intake.typeahead_taken && static_cast<size_t>(got) < wanted) {
                intake.typeahead_taken = true;
                key_decoder_resolve_escape(&keys.decoder);
            }
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        finish_stdin(); // end of file, a hung-up terminal, or an error
        return;
    }
}

// The screen must be shown anew after the terminal was resized or given back and
// taken again; the device acts on the flags when it presents. The count, not the
// flags, says whether something happened since the last look: the flags are cleared
// by the device, and also when a device opens, so one set again may look unchanged.
void notice_terminal_events() {
    int events = terminal_events;
    if (events == intake.terminal_events_seen) return;
    intake.terminal_events_seen = events;
    screen_present();
}

// Looks at every source once, without waiting.
void refill(uint64_t now_ms) {
    keys.decoder.replies_expected = now_ms < keys.replies_until;
    read_stdin(now_ms);
    key_decoder_tick(&keys.decoder, now_ms);
    if (active_device != nullptr && active_device->pump != nullptr) active_device->pump();
    notice_terminal_events();
    screen_tick();
}

// Waits up to the given milliseconds for some source, then looks at them all. A
// waiting Escape shortens the wait to its timeout.
void block(int milliseconds) {
    uint64_t now = clock_milliseconds();
    if (key_decoder_pending(&keys.decoder)) {
        uint64_t deadline = key_decoder_deadline(&keys.decoder);
        milliseconds = deadline > now ? static_cast<int>(std::min<uint64_t>(
                                            deadline - now, static_cast<uint64_t>(milliseconds)))
                                      : 0;
    }
    if (active_device != nullptr && active_device->wait != nullptr) {
        // It watches standard input too (key_input_fd), so it can wait the whole time.
        active_device->wait(milliseconds);
    } else if (stdin_live() && stdin_away()) {
        poll(nullptr, 0, std::min(milliseconds, AWAY_SLICE_MS)); // then looked at again
    } else if (stdin_live()) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        poll(&input, 1, milliseconds);
    } else if (device_has_input()) {
        poll(nullptr, 0, std::min(milliseconds, DEVICE_WAIT_SLICE_MS)); // then pumped
    } else {
        poll(nullptr, 0, milliseconds);
    }
    refill(clock_milliseconds());
}

int queue_take() {
    int code = keys.codes[keys.head];
    keys.head = (keys.head + 1) % QUEUE_CAPACITY;
    keys.count--;
    return code;
}

} // namespace

void (*terminal_reply_hook)(const unsigned char *sequence, int length);

void keyboard_expect_replies_until(uint64_t milliseconds) {
    keys.replies_until = milliseconds;
    keys.decoder.replies_expected = clock_milliseconds() < keys.replies_until;
}

bool keyboard_take_input(int milliseconds) {
    start();
    if (!stdin_live() || QUEUE_CAPACITY - keys.count < 3) return false;
    block(milliseconds);
    return true;
}

int key_ready() {
    if (sources.keyboard_poll != nullptr) sources.keyboard_poll();
    start();
    if (keys.quit_requested || keys.count > 0) return 1;
    // The search's own clock reading of this iteration, when it made one. A reading
    // that lags the last refill means no millisecond has passed since.
    uint64_t now = clock_recent_coarse_milliseconds();
    if (now <= keys.last_refill_ms) return 0;
    keys.last_refill_ms = now;
    refill(clock_milliseconds());
    return keys.quit_requested || keys.count > 0 ? 1 : 0;
}

int read_key() {
    if (sources.keyboard_poll != nullptr) sources.keyboard_poll();
    start();
    if (!keys.quit_requested && keys.count == 0) {
        refill(clock_milliseconds());
        if (!keys.quit_requested && keys.count == 0) {
            screen_present(); // the user sees the screen before the program waits
            while (!keys.quit_requested && keys.count == 0) {
                if (!sources_alive()) return ESCAPE_KEY; // nothing can ever come: stop
                block(BLOCK_SLICE_MS);
            }
        }
    }
    if (keys.quit_requested) {
        keys.last_typed = true;
        return ESCAPE_KEY;
    }
    int code = queue_take();
    keys.last_typed = (code & KEY_NOT_TYPED) == 0;
    return code & 0xFF;
}

bool key_last_typed() {
    return keys.last_typed;
}

int key_peek(bool *typed) {
    if (keys.quit_requested) {
        *typed = true;
        return ESCAPE_KEY;
    }
    if (keys.count == 0) return -1;
    int code = keys.codes[keys.head];
    *typed = (code & KEY_NOT_TYPED) == 0;
    return code & 0xFF;
}

bool key_sources_alive() {
    start();
    return keys.quit_requested || keys.count > 0 || sources_alive();
}

void wait_for_input(int milliseconds) {
    start();
    if (framebuffer_dirty) screen_present();
    uint64_t deadline = clock_milliseconds() + static_cast<uint64_t>(std::max(milliseconds, 0));
    while (!keys.quit_requested && keys.count == 0) {
        uint64_t now = clock_milliseconds();
        if (now >= deadline) return;
        int remaining = static_cast<int>(std::min<uint64_t>(deadline - now, BLOCK_SLICE_MS));
        if (sources_alive()) {
            block(remaining);
        } else {
            poll(nullptr, 0, remaining); // nothing to wait for: the caller's time passes
        }
    }
}

void wait_for_input_nanoseconds(uint64_t nanoseconds) {
    wait_for_input(static_cast<int>(nanoseconds / 1000000u));
}

int key_input_fd() {
    return stdin_live() && !stdin_away() ? STDIN_FILENO : -1;
}

void key_push(int code) {
    push_marked(code & 0xFF);
}

void key_push_scan(int scan_code) {
    if (QUEUE_CAPACITY - keys.count < 2) return; // never half a key
    key_push(0);
    key_push(scan_code);
}

void key_request_quit() {
    keys.quit_requested = true;
}

void keyboard_ignore_stdin() {
    intake.stdin_ignored = true;
}

void keyboard_reset() {
    keys = {};
    decoder_init();
}
