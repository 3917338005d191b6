// Asking the terminal what it can show: the questions, the parsing of the answers, and
// the wait for them. What is done with the answers is the terminal device's choice
// (terminal_device.cpp).
#include "devices/terminal/terminal_query.h"

#include "devices/device_choice.h"
#include "devices/terminal/cell_render.h"
#include "host/terminal.h"
#include "keyboard/keyboard.h"
#include "machine/clock.h"
#include "machine/device.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The kitty graphics query (a 1 x 1 image that is only checked, never kept), the cell
// size in pixels, and last the device attributes; then, of a sixel terminal, the
// largest sixel image and the attributes again.
constexpr char KITTY_QUESTION[] = "\033_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\033\\";
constexpr char OTHER_QUESTIONS[] = "\033[16t\033[c";
constexpr char SIXEL_SIZE_QUESTION[] = "\033[?2;1;0S\033[c";

bool asked;                // the questions were sent
bool size_asked;           // the sixel size question too
bool settled;              // the device has taken the answers: no more questions
uint64_t asked_ms;         // when the last of them were sent
terminal_answers answered; // what came so far

// Sends questions whose answers end with the device attributes, and owes them.
void ask(const char *questions) {
    term_puts(questions);
    term_flush();
    asked_ms = clock_milliseconds();
    terminal_answers_owed(static_cast<int>(QUERY_DEADLINE_MS));
    keyboard_expect_replies_until(asked_ms + QUERY_DEADLINE_MS + LATE_ANSWER_MS);
}

// The numbers of a CSI answer's parameters, from position start up to its final byte.
int read_numbers(const unsigned char *sequence, int start, int end, int *numbers, int capacity) {
    int count = 0, value = -1;
    for (int i = start; i < end; i++) {
        unsigned char byte = sequence[i];
        if (byte >= '0' && byte <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (byte - '0');
            if (value > 100000) value = 100000;
        } else if (byte == ';') {
            if (count < capacity) numbers[count++] = value < 0 ? 0 : value;
            value = -1;
        } else {
            return -1;
        }
    }
    if (count < capacity) numbers[count++] = value < 0 ? 0 : value;
    return count;
}

// Whether the largest sixel image is worth asking now: a sixel terminal that is not
// kitty, whose cells' size in pixels is known (no image without it), while the device
// is still to choose its look.
bool sixel_size_wanted() {
    int width, height;
    return answered.sixel && !answered.kitty && !size_asked && !settled && terminal_is_ours() &&
           terminal_cell_pixels(answered, &width, &height);
}

void on_answer(const unsigned char *sequence, int length) {
    parse_terminal_answer(&answered, sequence, length);
    if (!answered.attributes) return;
    if (sixel_size_wanted()) {
        size_asked = true;
        answered.attributes = false; // the attributes asked again end the wait
        ask(SIXEL_SIZE_QUESTION);
        return;
    }
    keyboard_expect_replies_until(0);
    terminal_answers_owed(0);
}

// An answer still owed at the end of the program would be read by the shell as typed
// text: it is waited for, up to the deadline, and swallowed.
void swallow_at_exit() {
    if (!asked || answered.attributes) return;
    settled = true; // nothing more is asked on the way out
    terminal_query_wait();
}

} // namespace

bool inside_multiplexer(const char *term, const char *tmux, const char *sty) {
    auto set = [](const char *value) { return value != nullptr && *value != '\0'; };
    return set(tmux) || set(sty) ||
           (term != nullptr &&
            (std::strncmp(term, "screen", 6) == 0 || std::strncmp(term, "tmux", 4) == 0));
}

bool inside_gnu_screen(const char *term, const char *tmux, const char *sty) {
    auto set = [](const char *value) { return value != nullptr && *value != '\0'; };
    return set(sty) || (!set(tmux) && term != nullptr && std::strncmp(term, "screen", 6) == 0);
}

void parse_terminal_answer(terminal_answers *answers, const unsigned char *sequence, int length) {
    if (length < 3 || sequence[0] != 27) return;
    if (sequence[1] == '_' && sequence[2] == 'G') {
        // ESC _ G key=value,... ; message
        const char *body = reinterpret_cast<const char *>(sequence + 3);
        int body_length = length - 3;
        const char *semicolon = static_cast<const char *>(std::memchr(body, ';', body_length));
        if (semicolon == nullptr) return;
        bool ours = false;
        for (const char *key = body; key < semicolon;) {
            const char *comma = static_cast<const char *>(std::memchr(key, ',', semicolon - key));
            const char *end = comma == nullptr ? semicolon : comma;
            if (end - key == 4 && std::memcmp(key, "i=31", 4) == 0) ours = true;
            key = end + 1;
        }
        int message_length = static_cast<int>(body + body_length - (semicolon + 1));
        if (ours) answers->kitty = message_length == 2 && std::memcmp(semicolon + 1, "OK", 2) == 0;
        return;
    }
    if (sequence[1] != '[') return;
    unsigned char final = sequence[length - 1];
    // A VT525-class terminal lists two dozen attributes; the few answers with more are
    // read up to here.
    constexpr int MOST_NUMBERS = 64;
    int numbers[MOST_NUMBERS];
    if (sequence[2] == '?' && final == 'c') {
        int count = read_numbers(sequence, 3, length - 1, numbers, MOST_NUMBERS);
        if (count < 0) return;
        answers->attributes = true;
        for (int i = 1; i < count; i++)
            if (numbers[i] == 4) answers->sixel = true;
    } else if (sequence[2] == '?' && final == 'S') {
        // XTSMGRAPHICS: ? 2 ; 0 (success) ; width ; height S
        int count = read_numbers(sequence, 3, length - 1, numbers, MOST_NUMBERS);
        if (count == 4 && numbers[0] == 2 && numbers[1] == 0) {
            answers->graphics_width = numbers[2];
            answers->graphics_height = numbers[3];
        }
    } else if (final == 't') {
        // 6 ; height ; width t
        int count = read_numbers(sequence, 2, length - 1, numbers, MOST_NUMBERS);
        if (count == 3 && numbers[0] == 6 && numbers[1] > 0 && numbers[2] > 0) {
            answers->cell_height = numbers[1];
            answers->cell_width = numbers[2];
        }
    }
}

void terminal_query_start() {
    if (asked || offscreen_only || !stdin_is_tty() || !stdout_is_tty()) return;
    // Not from the background, where the shell reads the answers.
    if (!term_takes_escapes() || !terminal_is_ours()) return;
    const char *term = std::getenv("TERM");
    const char *cells = std::getenv("QUORVANE_CELLS");
    if (cells != nullptr && *cells != '\0' && strcasecmp(cells, "auto") != 0 &&
        strcasecmp(cells, "kitty") != 0 && strcasecmp(cells, "sixel") != 0)
        return;
    // Keys typed before the question cannot be an answer: they are taken first, so that
    // an Escape among them counts at once.
    keyboard_take_input(0);
    asked = true;
    answered = terminal_answers{};
    terminal_reply_hook = on_answer;
    if (!inside_multiplexer(term, std::getenv("TMUX"), std::getenv("STY")))
        term_puts(KITTY_QUESTION);
    ask(OTHER_QUESTIONS);
    // Runs before the terminal is given back (exit order: run/run_sequence.h).
    std::atexit(swallow_at_exit);
}

void ask_devices_ahead() {
    terminal_query_start();
}

const terminal_answers &terminal_query_wait() {
    if (!asked) return answered;
    // Past the deadline, what is there is taken once more without waiting: after a
    // suspend, the answers read on the way to it (which may ask the sixel size anew).
    for (;;) {
        if (answered.attributes) break;
        uint64_t now = clock_milliseconds();
        bool past = now >= asked_ms + QUERY_DEADLINE_MS;
        int wait = past ? 0 : static_cast<int>(asked_ms + QUERY_DEADLINE_MS - now);
        if (!keyboard_take_input(wait)) break;
        if (past && clock_milliseconds() >= asked_ms + QUERY_DEADLINE_MS) break;
    }
    settled = true;
    return answered;
}

terminal_look choose_terminal_look(const char *quorvane_cells, const terminal_answers &answers,
                                   bool cell_size_known, const char **complaint) {
    *complaint = nullptr;
    if (quorvane_cells == nullptr || *quorvane_cells == '\0' ||
        strcasecmp(quorvane_cells, "auto") == 0) {
        if (!cell_size_known) return LOOK_CELLS;
        if (answers.kitty) return LOOK_KITTY;
        if (answers.sixel) return LOOK_SIXEL;
        return LOOK_CELLS;
    }
    bool kitty = strcasecmp(quorvane_cells, "kitty") == 0;
    if (kitty || strcasecmp(quorvane_cells, "sixel") == 0) {
        if (cell_size_known) return kitty ? LOOK_KITTY : LOOK_SIXEL;
        *complaint = "the terminal did not say the size of its cells in pixels";
        return LOOK_CELLS;
    }
    cell_style style;
    if (cell_style_named(quorvane_cells, &style)) return LOOK_CELLS;
    *complaint = "not one of auto, kitty, sixel, braille, sextants, quadrants, halfblocks, ascii";
    return LOOK_CELLS;
}

bool terminal_cell_pixels(const terminal_answers &answers, int *width, int *height) {
    if (answers.cell_width > 0 && answers.cell_height > 0) {
        *width = answers.cell_width;
        *height = answers.cell_height;
        return true;
    }
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0 ||
        size.ws_xpixel < size.ws_col || size.ws_ypixel < size.ws_row)
        return false;
    // Some terminals count their border in: the whole division leaves it out.
    *width = size.ws_xpixel / size.ws_col;
    *height = size.ws_ypixel / size.ws_row;
    return true;
}
