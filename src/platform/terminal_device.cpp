// Graphics mode drawn in the user's terminal, for when no window can be opened. The
// 80 x 25 cells of the screen model map onto the terminal's top-left 80 x 25 cells, on
// the alternate screen: written text as text, everything else as a pattern of dots
// (cell_render.h). Input keeps coming through the keyboard's reading of standard input,
// so this device has no input of its own.
//
// Choices, all read when the device opens:
//  - It opens only when standard input and output are both terminals and TERM is set
//    and not "dumb": without escape sequences there is no way to draw, so the off-screen
//    device takes graphics mode instead.
//  - The character set is UTF-8 when the first set of LC_ALL, LC_CTYPE and LANG names
//    it (the program's own locale is left alone); otherwise plain ASCII patterns.
//  - QUORVANE_CELLS picks the pattern: braille (the default, 2 x 4 dots a cell),
//    sextants, quadrants, halfblocks or ascii.
//  - Colours: 24-bit EGA colours when COLORTERM is truecolor or 24bit, the 16 ANSI
//    colours otherwise, none when NO_COLOR is set. With colour the background is black,
//    as on the graphics screen.
//
// Pacing: a frame is drawn at most every FRAME_MS when the screen model changes, and
// at once when the program is about to wait for a key. Each frame renders the 2000
// cells, compares them with what the terminal shows, and rewrites only the cells that
// differ, in one buffered write. A resize (seen through the flag that SIGWINCH sets) or
// a return from a suspend clears the terminal and draws everything anew.
#include "platform/cell_render.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/pace.h"
#include "platform/screen.h"
#include "platform/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Entered: alternate screen, cursor hidden. Left: cursor shown, colours reset, main
// screen. Written by the terminal on every way out and back in while the device is open.
static const char ENTER_SEQUENCE[] = "\033[?1049h\033[?25l";
static const char LEAVE_SEQUENCE[] = "\033[?25h\033[0m\033[?1049l";

// Shortest time between two frames that are not urgent: about 30 frames a second.
static const uint64_t FRAME_MS = 33;

static bool utf8;
static cell_style style;
static colour_depth depth;

// What the terminal shows in each of the 80 x 25 cells, as last written.
static cell_look shown[TEXT_ROWS][TEXT_COLS];
// The terminal must be cleared and everything drawn anew at the next frame.
static bool redraw_all;
// The terminal is too small: it shows the request to enlarge it instead of the screen.
static bool showing_request;
// Where the terminal's cursor stands (row, column from 0), -1 when unknown.
static int at_row = -1, at_col = -1;
// Foreground colour last selected, -1 when unknown.
static int at_colour = -1;
static uint64_t last_frame_ms;
// The frame being built; kept between frames so its storage is reused.
static std::string frame;

// Brings the terminal's cursor to (row, column) by the shortest way: along the row
// over a few blank cells by writing blanks, further along by a cursor-forward, and
// anywhere else by addressing the cell.
static void frame_move(int row, int column) {
    if (row == at_row && column == at_col) return;
    if (row == at_row && column > at_col && at_col >= 0) {
        int gap = column - at_col;
        bool blank = gap <= 4;
        for (int c = at_col; blank && c < column; c++) blank = shown[row][c].glyph == ' ';
        if (blank) {
            frame.append(static_cast<size_t>(gap), ' ');
        } else {
            char sequence[32];
            std::snprintf(sequence, sizeof sequence, "\033[%dC", gap);
            frame += sequence;
        }
    } else {
        char sequence[32];
        std::snprintf(sequence, sizeof sequence, "\033[%d;%dH", row + 1, column + 1);
        frame += sequence;
    }
    at_row = row;
    at_col = column;
}

// Clears the whole terminal, black where there is colour; nothing is shown after it.
static void frame_clear() {
    if (depth == COLOURS_TRUE) frame += "\033[0;48;2;0;0;0m";
    if (depth == COLOURS_16) frame += "\033[0;40m";
    frame += "\033[2J";
    for (auto &row : shown)
        for (auto &cell : row) cell = {' ', 0};
    at_row = at_col = -1;
    at_colour = -1;
}

static void frame_cell(int row, int column, cell_look look) {
    frame_move(row, column);
    if (look.glyph != ' ' && look.colour != at_colour && depth != COLOURS_NONE) {
        char sequence[32];
        colour_sgr(look.colour, depth, sequence);
        frame += sequence;
        at_colour = look.colour;
    }
    char bytes[4];
    frame.append(bytes, static_cast<size_t>(utf8_encode(look.glyph, bytes)));
    at_col++;
    shown[row][column] = look;
}

static void frame_send() {
    if (!frame.empty()) term_write(frame.data(), frame.size());
    term_flush();
    frame.clear();
}

// The one-line request shown while the terminal is smaller than the screen.
static void frame_request(int rows, int columns) {
    char text[128];
    int length =
        std::snprintf(text, sizeof text, "Please enlarge the terminal to %d x %d (it is %d x %d).",
                      TEXT_COLS, TEXT_ROWS, columns, rows);
    if (length > columns) length = columns;
    frame_clear();
    frame += "\033[1;1H";
    if (depth == COLOURS_TRUE) frame += "\033[38;2;170;170;170m";
    if (depth == COLOURS_16) frame += "\033[37m";
    frame.append(text, static_cast<size_t>(length));
    at_row = at_col = -1;
    at_colour = -1;
}

// The pace in the terminal's title, while the search is paced: the user's title is
// saved on the terminal's own stack (CSI 22;0t) before the first change and given back
// (CSI 23;0t) with the main screen on every way out; after a suspend it is saved and
// set anew. Unpaced, the title is never touched.
static const char SAVE_TITLE[] = "\033[22;0t";
static const char RESTORE_TITLE[] = "\033[23;0t";
static bool title_saved;

static void terminal_graphics_title() {
    if (!title_saved && pace_rate() <= 0) return;
    char title[96];
    pace_title(title, sizeof title);
    std::string set_title = std::string("\033]0;") + title + "\007";
    if (!title_saved) term_puts(SAVE_TITLE);
    title_saved = true;
    term_puts(set_title.c_str());
    term_flush();
    std::string leave = std::string(LEAVE_SEQUENCE) + RESTORE_TITLE;
    std::string resume = std::string(ENTER_SEQUENCE) + SAVE_TITLE + set_title;
    terminal_set_leave_sequence(leave.c_str(), resume.c_str());
}

static bool terminal_open() {
    if (!stdin_is_tty() || !stdout_is_tty()) return false;
    const char *term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
    utf8 = locale_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    style = cell_style_from(std::getenv("QUORVANE_CELLS"), utf8);
    depth = colour_depth_from(std::getenv("COLORTERM"), std::getenv("NO_COLOR"));
    // After a return from a suspend the alternate screen is entered anew (and blank):
    // the resumed flag then has the next frame draw everything again.
    terminal_set_leave_sequence(LEAVE_SEQUENCE, ENTER_SEQUENCE);
    title_saved = false;
    pace_title_listener = terminal_graphics_title;
    terminal_graphics_title();
    terminal_resized = 0;
    terminal_resumed = 0;
    frame.clear();
    frame += ENTER_SEQUENCE;
    frame_clear();
    frame_send();
    // Cleared and blank: the first frame draws what the model holds.
    showing_request = false;
    redraw_all = false;
    last_frame_ms = 0;
    return true;
}

static void terminal_close() {
    term_puts(LEAVE_SEQUENCE);
    if (title_saved) term_puts(RESTORE_TITLE);
    title_saved = false;
    pace_title_listener = nullptr;
    terminal_set_leave_sequence("", "");
    term_flush();
}

// Takes the terminal's flags: true when it must be cleared and drawn anew (resized,
// or given back and taken again after a suspend).
static bool take_terminal_flags() {
    bool taken = false;
    if (terminal_resized) {
        terminal_resized = 0;
        taken = true;
    }
    if (terminal_resumed) {
        terminal_resumed = 0;
        taken = true;
    }
    return taken;
}

// Draws one frame at the terminal's present size.
static void draw_frame() {
    int rows, columns;
    terminal_size(&rows, &columns);
    framebuffer_dirty = false;
    if (rows < TEXT_ROWS || columns < TEXT_COLS) {
        if (redraw_all || !showing_request) frame_request(rows, columns);
        showing_request = true;
        redraw_all = false;
        frame_send();
        return;
    }
    if (redraw_all || showing_request) frame_clear();
    showing_request = false;
    redraw_all = false;
    for (int row = 0; row < TEXT_ROWS; row++)
        for (int column = 0; column < TEXT_COLS; column++) {
            cell_look look = render_cell(row, column, style);
            if (!(look == shown[row][column])) frame_cell(row, column, look);
        }
    frame_send();
}

static void terminal_present(bool urgent) {
    uint64_t now = clock_milliseconds();
    if (!urgent && now - last_frame_ms < FRAME_MS) return;
    // The flags are taken before the size is asked, so a resize that comes after is
    // seen anew; one that comes while the frame is drawn has it drawn again at once
    // (a few times at most: a window being dragged sends a stream of them).
    if (take_terminal_flags()) redraw_all = true;
    if (!redraw_all && !framebuffer_dirty) return;
    last_frame_ms = now;
    draw_frame();
    for (int again = 0; again < 3 && take_terminal_flags(); again++) {
        redraw_all = true;
        draw_frame();
    }
}

const graphics_device terminal_graphics_device = {"terminal",       terminal_open, terminal_close,
                                                  terminal_present, nullptr,       nullptr};
